// Native dialogs over the page in the page's shade: over a dark page (the login page, the dark
// theme) a dialog takes the dark variant of the desktop's GTK theme, instead of standing there as
// a bright light box.
#pragma once

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace korvex::host::window {

// Whether the page the view shows now looks dark: the mean luminance of what the view last drew
// is below mid grey. A view that has drawn nothing yet counts by its background colour.
bool page_looks_dark(WebKitWebView* view);

// Mean relative luminance (0 black .. 1 white) of the view's current drawing.
double page_luminance(WebKitWebView* view);

// Mean relative luminance of what `widget` draws (on black where it draws nothing).
double drawn_luminance(GtkWidget* widget);

// Gives `dialog` and every widget in it the dark variant of the current GTK theme. Call once the
// dialog is built, before it is shown.
void use_dark_variant(GtkWidget* dialog);

// Until GTK first paints `window` (a loaded machine may take a while), the X server fills it with
// the window's own background colour, not the screen theme's: a dark dialog shows no light box
// first. Call before it is shown, after its theme is set.
void fill_with_own_background(GtkWidget* window);

}  // namespace korvex::host::window
