// Keeps the view on the app origin and hands other addresses to the system's handler.
//
// Every navigation is decided before its request is sent. WebKitGTK does not say which frame a
// navigation is for, so the rules hold for every frame (its answer to a document does say whether
// it is the main frame's, see below):
// - Navigations to the app origin load, unless a server redirected there; its documents are
//   refused when they arrive in any frame but the main frame.
// - Web addresses (http, https) load only from the frame origins the front end names (the site
//   service's storefront previews, framed by the page editor), and not for a user's link or a
//   form. Anything else never loads: a user's click hands the address to the opener; a script, a
//   frame or a form gets nothing (no request, no form body leaves).
//   Should the main frame head for a frame origin, its document is refused when it arrives.
// - mailto:, tel: and korvex-launcher: addresses go to the opener on a user's click; the page stays.
// - Only the user's own click reaches the desktop: WebKit's word that a navigation comes from a
//   user gesture, and at most one address for each real input event, for the frame that received
//   it (user_gesture.h, input_watch.h).
// - about:, data: and blob: load (empty frames, the page's own downloads); should the main frame
//   land on one, the app page is loaded again.
// - Redirects are refused, but for one to a frame origin.
// - New windows never open: window.open() and target="_blank" from a user's click hand web, mail,
//   telephone and launcher addresses to the opener (one for each gesture, as above).
// - A script in the app's top frame turns clicks on target="_blank" links to web, mail and
//   telephone addresses into "plugin:shell|open" calls.
// - Frames end the web process at most twice per run (frame_guard.h): a frame's load that a server
//   redirects to a file: address makes WebKit end the process, and no hook can refuse that
//   redirect first. The web process extension (src/web_process) tells the view when WebKit refuses
//   a page a local file; an end after that, or any second end, while frame loads are under way,
//   refuses their origins (the second, every frame origin) in frames from then on, and each
//   refused navigation to them is told to the page with the reason (the page editor's preview
//   says so). Any end with a site's frame in the page (a crash, the kernel ending a process out of
//   memory, the watchdog ending a page that stopped answering) holds that site back in frames
//   until the user asks for it again (load_frame_site_again()), told to the page in the same way.
//   What follows an end of the web process (the app page loaded again, or given up) and the end
//   of a web process that stops answering are the watchdog's (host/watchdog): the policy tells it
//   whether a site's frame is in the page, and lays each end on those sites (page_frames()).
// - Everything else (file:, other hosts of the app scheme, unknown schemes) is refused.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/navigation/frame_guard.h"
#include "host/plugins/opener.h"
#include "host/watchdog/page_watchdog.h"
#include "velmor/base/result.h"

typedef struct _WebKitWebView WebKitWebView;

namespace korvex::host::navigation {

enum class Decision {
  Load,            // let it load
  OpenExternally,  // refuse here and hand it to the opener
  Refuse,          // refuse (and log)
};

// What a navigation policy decision knows about the navigation.
struct NavigationRequest {
  std::string_view uri;
  bool user_gesture = false;  // started by a user's click or key press
  bool redirect = false;      // a server redirected an earlier request here
  bool form = false;          // a form submission
  bool link = false;          // a click on a link (by the user or by a script's click())
};

// Web origins ("https://host[:port]") whose documents may load in frames.
using FrameOrigins = std::vector<std::string>;

// An address (or an origin) as the host's log lines quote it: shortened, and on one line
// (velmor::one_line), so that no address can end a line and start another.
std::string logged_address(std::string_view uri);

// The origin of a web address ("https://example.com:8443"), empty for anything else.
std::string web_origin(std::string_view uri);

// Told the origin and site of each navigation refused because frames' loads from there ended the
// web process before, or the page stopped answering with them in it, and why. `site` is empty when
// the whole origin is refused (frame_guard.h).
using FrameRefusalListener =
    std::function<void(const std::string& origin, const std::string& site, FrameRefusalReason reason)>;
// The page's event for such a refusal; payload {"origin": "<scheme>://<host>[:<port>]",
// "reason": reason_name()}, and "site" when the refusal holds for that site only.
inline constexpr std::string_view kFrameOriginRefusedEvent = "frame-origin-refused";

// The frame origins the front end names in its "korvex-host.json" ({"frameOrigins": [...]}, web
// addresses); entries that are no web address are left out, and so is a file that is not JSON.
FrameOrigins frame_origins_from(std::string_view host_settings_json);

// The decision for a navigation of some frame.
Decision decide_navigation(const NavigationRequest& request, const FrameOrigins& frame_origins = {});
// The decision for the main frame's own document (checked again at its response and commit).
Decision decide_main_frame(std::string_view uri);
// The decision for the document of a frame inside the page, when it arrives: never the app's.
Decision decide_frame_document(std::string_view uri);
// The decision for a request to open a new window.
Decision decide_new_window(const NavigationRequest& request);

// Hands `uri` to the opener after the checks of the shell's "open" (web, mail and telephone
// addresses) or, for korvex-launcher:, the same length cap.
velmor::Status open_externally(plugins::Opener& opener, std::string_view uri);

// The script added to the app's top frame for target="_blank" links.
std::string link_interceptor_script();

// Attaches the policy to `view` (signals and the link script). `opener` must outlive the view;
// `app_page` is the page loaded again when the main frame leaves the app or its process ends.
void attach_navigation_policy(WebKitWebView* view, plugins::Opener& opener, std::string app_page,
                              FrameOrigins frame_origins = {}, FrameRefusalListener on_frame_refused = {});

// The frames in the page of `view` (with the policy attached), as the page's watchdog asks of them.
watchdog::PageFrames page_frames(WebKitWebView* view);

// The user asks for the pages of `uri`'s site in frames again (the page editor's 加载预览): a site
// held back since the page stopped answering or its process ended with the site in it loads again.
// Fails, in the page's words, for a site refused for the run.
velmor::Status load_frame_site_again(WebKitWebView* view, std::string_view uri);

}  // namespace korvex::host::navigation
