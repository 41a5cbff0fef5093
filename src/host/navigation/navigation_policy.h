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
// - When the web process ends, the app page is loaded again at the address it was on, with what
//   the page kept in its history entry (the screen it showed).
// - Frames end the web process at most twice per run (frame_guard.h): a frame's load that a server
//   redirects to a file: address makes WebKit end the process, and no hook can refuse that
//   redirect first. The web process extension (src/web_process) tells the view when WebKit refuses
//   a page a local file; an end after that, or any second end, while frame loads are under way,
//   refuses their origins (the second, every frame origin) in frames from then on, and each
//   refused navigation to them is told to the page with the reason (the page editor's preview
//   says so).
// - A web process that stops answering (WebKit's word, then 10 s more, or more than 25 s of the
//   last 60 s in slices, unanswered_time.h) is ended and the page loaded again; the sites of the
//   frames in the page at that moment are refused for the run, and a page with no frame that
//   keeps stopping is not loaded again after its second such end.
// - A web process that ends of itself again and again (more than twice within ten minutes) has
//   the app page loaded again twice, not more; then the window says why (on_given_up).
// - Everything else (file:, other hosts of the app scheme, unknown schemes) is refused.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/navigation/frame_guard.h"
#include "host/plugins/opener.h"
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

// Why the view no longer loads the app page again.
enum class PageGivenUp {
  kEndedRepeatedly,  // its web process ended again and again right after loads
  kStoppedAnswering,  // it stopped answering again and again with no frame in it
};
// Told once, when the view gives up loading the app page (the window then says why).
using PageGivenUpListener = std::function<void(PageGivenUp why)>;

// A dialog of the page (alert(), confirm()) waits for the user from now on, and has been answered.
// The web process waits with it and does not answer meanwhile: it is not ended for that while the
// dialog is open, nor before the whole wait has passed again after its answer.
void page_dialog_opened(WebKitWebView* view);
void page_dialog_closed(WebKitWebView* view);

// Attaches the policy to `view` (signals and the link script). `opener` must outlive the view;
// `app_page` is the page loaded again when the main frame leaves the app or its process ends.
void attach_navigation_policy(WebKitWebView* view, plugins::Opener& opener, std::string app_page,
                              FrameOrigins frame_origins = {}, FrameRefusalListener on_frame_refused = {},
                              PageGivenUpListener on_given_up = {});

}  // namespace korvex::host::navigation
