// Keeps the main frame on the app origin and hands other addresses to the system's handler.
//
// - Navigations to the app origin load. Web addresses (http, https) may load in frames; in the
//   main frame their response is refused and the address goes to the opener.
// - mailto:, tel: and korvex-launcher: addresses in the main frame go to the opener; the page stays.
// - New-window requests never open a window; web, mail, telephone and launcher addresses go to
//   the opener.
// - A script in the app's top frame turns clicks on target="_blank" links to web, mail and
//   telephone addresses into "plugin:shell|open" calls.
// - Everything else (file:, other hosts of the app scheme, unknown schemes) is refused.
#pragma once

#include <string>
#include <string_view>

#include "host/plugins/opener.h"

typedef struct _WebKitWebView WebKitWebView;

namespace korvex::host::navigation {

enum class Decision {
  Load,            // let it load
  OpenExternally,  // refuse here and hand it to the opener
  Refuse,          // refuse silently
};

// The decision for a navigation of some frame (the main frame is checked again at its response).
Decision decide_navigation(std::string_view uri);
// The decision for the main frame's own document.
Decision decide_main_frame(std::string_view uri);
// The decision for a request to open a new window.
Decision decide_new_window(std::string_view uri);

// The script added to the app's top frame for target="_blank" links.
std::string link_interceptor_script();

// Attaches the policy to `view` (signals and the link script). `opener` must outlive the view.
void attach_navigation_policy(WebKitWebView* view, plugins::Opener& opener);

}  // namespace korvex::host::navigation
