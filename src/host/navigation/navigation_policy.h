// Keeps the view on the app origin and hands other addresses to the system's handler.
//
// Every navigation is decided before its request is sent. WebKitGTK does not say which frame a
// navigation is for, so the rules hold for every frame (its answer to a document does say whether
// it is the main frame's, see below):
// - Navigations to the app origin load, unless a server redirected there; its documents are
//   refused when they arrive in any frame but the main frame.
// - Web addresses (http, https) load only from the frame origins the front end names (the site
//   service's storefront previews, framed by the page editor), and not for a link or a form.
//   Anything else never loads: a user's click (a link, a gesture) hands the address to the
//   opener; a script, a frame or a form gets nothing (no request, no form body leaves).
//   Should the main frame head for a frame origin, its document is refused when it arrives.
// - mailto:, tel: and korvex-launcher: addresses go to the opener; the page stays.
// - about:, data: and blob: load (empty frames, the page's own downloads); should the main frame
//   land on one, the app page is loaded again.
// - Redirects are refused, but for one to a frame origin.
// - New windows never open: window.open() and target="_blank" from a user's click hand web, mail,
//   telephone and launcher addresses to the opener.
// - A script in the app's top frame turns clicks on target="_blank" links to web, mail and
//   telephone addresses into "plugin:shell|open" calls.
// - When the web process ends, the app page is loaded again at the address it was on, with what
//   the page kept in its history entry (the screen it showed). Should a frame's load have been
//   redirected to a file: address just before (WebKit ends the process for that, and there is
//   no earlier hook to refuse the redirect), the web process extension (src/web_process) has told
//   which frame documents were in flight; nothing of their origins loads in a frame from then on
//   (a page that framed a new address of its origin each time would end every process), and each
//   refused navigation to them is told to the page (the page editor's preview says so).
// - Everything else (file:, other hosts of the app scheme, unknown schemes) is refused.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/plugins/opener.h"
#include "velmor/base/result.h"

typedef struct _GVariant GVariant;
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
  bool link = false;          // a click on a link
};

// Web origins ("https://host[:port]") whose documents may load in frames.
using FrameOrigins = std::vector<std::string>;

// The origin of a web address ("https://example.com:8443"), empty for anything else.
std::string web_origin(std::string_view uri);

// The origins of the frame documents in the web process extension's report (frame_reports.h):
// each once, in order; entries that are too many, too long or no web address are left out.
std::vector<std::string> suspect_origins(GVariant* report);

// Told the origin of each navigation refused because a frame's load from there ended the web
// process before.
using FrameRefusalListener = std::function<void(const std::string& origin)>;
// The page's event for such a refusal; payload {"origin": "<scheme>://<host>[:<port>]"}.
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

}  // namespace korvex::host::navigation
