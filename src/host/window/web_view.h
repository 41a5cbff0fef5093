// The main window's web view: created with the bridge's content manager, and the page's
// window.close() closing the window. (Its dialogs and context menu: script_dialogs.h, context_menu.h.)
#pragma once

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitSettings WebKitSettings;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace korvex::host::window {

// Creates the view inside `window` (which takes it), in an overlay that fills the window. `automation` marks the view as controlled
// by WebDriver (test runs only).
WebKitWebView* create_web_view(GtkWindow* window, WebKitWebContext* context, WebKitSettings* settings,
                               WebKitUserContentManager* content, bool automation);

// Shows the window, restores it from the minimised state and raises it, passing on the
// activation id of the process that asked (empty when none).
void present_window(GtkWindow* window, const char* startup_id);

}  // namespace korvex::host::window
