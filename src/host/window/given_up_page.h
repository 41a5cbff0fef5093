// The window's words when the view no longer loads the app page again (its web process ended
// again and again right after loading it, or kept stopping to answer): over the whole view, on
// the window's background, what happened and what the user can do, in the page's language.
// Nothing of the page takes input any more; the words stay until the window goes.
#pragma once

#include <string>

#include "host/watchdog/page_watchdog.h"

typedef struct _WebKitWebView WebKitWebView;

namespace korvex::host::window {

struct GivenUpWords {
  std::string headline;
  std::string detail;
};

// The words for `why`, in `page_language` (Chinese for any Chinese tag and when none is known).
GivenUpWords given_up_words(const std::string& page_language, watchdog::PageGivenUp why);

// Puts the words over `view` (created by create_web_view, inside its overlay).
void show_given_up_page(WebKitWebView* view, const GivenUpWords& words);

// The words shown over `view`, lines joined by "\n"; empty when none are (tests).
std::string given_up_page_words(WebKitWebView* view);

}  // namespace korvex::host::window
