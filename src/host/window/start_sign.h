// A quiet sign that the program is starting: a small spinner in the middle of the window, over the
// web view, shown only when the first screen is not drawn within a moment (a loaded machine, a
// first start) and gone as soon as it is. Until then the window shows the start background
// (start_theme.h), so it is never blank white and never silent for long. The page's load is not
// the moment: the front end draws its first screen after its scripts have run, which under load
// can be seconds after the load has finished; the page says when (Bridge::on_first_screen_drawn).
#pragma once

#include <chrono>

typedef struct _WebKitWebView WebKitWebView;

namespace korvex::host::window {

// The moment the first page may take before the sign shows.
inline constexpr std::chrono::milliseconds kStartSignDelay{800};

// Puts the sign over `view` (created by create_web_view, inside its overlay): it shows after
// `delay` unless end_start_sign() came first. `on_dark` draws it light for a dark start background.
// Call before the first page loads.
void show_start_sign(WebKitWebView* view, bool on_dark, std::chrono::milliseconds delay = kStartSignDelay);

// The first screen is drawn: the sign goes (or never shows). Nothing when there is none.
void end_start_sign(WebKitWebView* view);

// Whether the sign is on screen now (tests).
bool start_sign_visible(WebKitWebView* view);

}  // namespace korvex::host::window
