// Which of WebKit's two renderers the process's web views use. On an X11 display without a GPU
// render node, WebKit's DMABuf renderer hands the view frames in shared memory, and under GTK 3 a
// part of the view that another window laid bare (a dialog moved or closed, a tooltip gone) is
// drawn again only with the page's next frame: while the page is still, above all while its
// confirm() waits for the host's dialog, the part stays in the window's bare colour. WebKit's other
// renderer draws it at once.
#pragma once

namespace korvex::host::window {

// Asks WebKit for its other renderer (WEBKIT_DISABLE_DMABUF_RENDERER=1) when the display GTK will
// open is an X11 one and the machine has no render node; a value already set is kept. Call before
// GTK opens the display and before any other thread runs: it changes the environment.
void choose_web_renderer();

}  // namespace korvex::host::window
