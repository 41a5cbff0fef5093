// A quiet sign that the program is starting: a small spinner in the middle of the window, over the
// web view, shown only when the first screen is not drawn within a moment (a loaded machine, a
// first start) and gone as soon as it is. Until then the window shows the start background
// (start_theme.h), so it is never blank white and never silent for long. The page's load is not
// the moment: the front end draws its first screen after its scripts have run, which under load
// can be seconds after the load has finished; the page says when (Bridge::on_first_screen_drawn).
//
// The sign also ends when the page will not draw:
// - the page's load fails: the view shows WebKit's page for the failed load, which names it;
// - the load has finished and the page has not drawn its first screen within a bounded time (a
//   script error before its root is on the page, a module that failed to load): in place of the
//   spinner the window says so in the page's language (Chinese, the interface's, until the page
//   has said), with the page's own first script error when the web process extension told one
//   (src/web_process/page_errors.cpp). Should the page draw after all, that goes too.
#pragma once

#include <chrono>
#include <functional>
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace korvex::host::window {

// The moment the first page may take before the sign shows.
inline constexpr std::chrono::milliseconds kStartSignDelay{800};
// How long after its load has finished the page may take to draw its first screen before the
// window says it did not (the front end waits up to 3 s for hand-offs before its first render;
// a loaded machine takes several times longer).
inline constexpr std::chrono::milliseconds kFirstScreenWait{20000};

// The page's language as it declared it ("zh-CN"), empty until it has.
using PageLanguage = std::function<std::string()>;

// Puts the sign over `view` (created by create_web_view, inside its overlay): it shows after
// `delay` unless end_start_sign() came first. `on_dark` draws it light for a dark start background.
// Call before the first page loads.
void show_start_sign(WebKitWebView* view, bool on_dark, std::chrono::milliseconds delay = kStartSignDelay,
                     std::chrono::milliseconds first_screen_wait = kFirstScreenWait, PageLanguage page_language = {});

// The first screen is drawn: the sign goes (or never shows), and so does a word that the page did
// not draw. Nothing when there is none.
void end_start_sign(WebKitWebView* view);

enum class StartSignState {
  kNone,      // no sign (never put there, or ended)
  kWaiting,   // put there, not shown yet
  kShown,     // the spinner is on screen
  kNotDrawn,  // the window says the page did not draw
};

// Where the sign is now (tests).
StartSignState start_sign_state(WebKitWebView* view);

// Whether the sign is on screen now (tests).
bool start_sign_visible(WebKitWebView* view);

// The window's words when the page did not draw, lines joined by "\n"; empty otherwise (tests).
std::string start_sign_words(WebKitWebView* view);

// The words for a page that did not draw, in `page_language`, with the page's own error when known.
struct NotDrawnWords {
  std::string headline;
  std::string detail;
};
NotDrawnWords not_drawn_words(const std::string& page_language, const std::string& page_error);

}  // namespace korvex::host::window
