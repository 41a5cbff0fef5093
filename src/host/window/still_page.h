// The view while its page waits for the host: the page's alert() or confirm() holds its web
// process until the host's dialog is answered, and meanwhile WebKit cannot draw the view anew. A
// part of the view that another window laid bare (the dialog moved, a window passing over) stayed
// unpainted until the answer, and after some seconds WebKit let go of what it had drawn, so that
// a redraw held the main loop half a second waiting for the page. The page cannot change before
// the answer: until then the host draws the view from a picture of it taken when the wait began.
#pragma once

typedef struct _WebKitWebView WebKitWebView;

namespace korvex::host::window {

// Takes a picture of what `view` shows now; from here on the view is drawn from it, and WebKit is
// not asked. Holds nest: the picture of the first hold stays until the last release.
void hold_still_page(WebKitWebView* view);

// The page runs again: WebKit draws the view again, at once.
void release_still_page(WebKitWebView* view);

}  // namespace korvex::host::window
