// The input watch: a script in every frame of the view, in a script world of its own, that tells
// the view of each real input event there (a press of a pointer button or key, a touch) and the
// origin of the frame it came to. No page's script reaches that world, and no script can make an
// event trusted: these are the user's own inputs, the gestures that may open an address
// (user_gesture.h).
#pragma once

#include <functional>
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace korvex::host::navigation {

// The script added to every frame.
std::string input_watch_script();

// Told the origin of the frame where a real input event came ("null" for an opaque one).
using InputListener = std::function<void(std::string origin)>;

// Adds the script to every frame of `view` and tells `on_input` of each input it reports, for as
// long as the view's content manager lives.
void watch_input(WebKitWebView* view, InputListener on_input);

}  // namespace korvex::host::navigation
