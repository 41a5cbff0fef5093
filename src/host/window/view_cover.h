// A cover laid over the web view in its overlay, painted in the view's own background colour,
// with a centred column for the host's own words (the start sign's "not drawn" words, the page
// given up on).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace korvex::host::window {

struct ViewCover {
  GtkWidget* cover;  // the event box to add to the overlay
  GtkWidget* column;  // a vertical box centred in it, for the lines
  bool dark;          // whether the view's background is dark (light words go on it)
};

// Adds `css_rule` to the widget's own style.
void style_widget(GtkWidget* widget, const std::string& css_rule);

// A cover in `view`'s background colour with its empty column added to it.
ViewCover make_view_cover(WebKitWebView* view);

}  // namespace korvex::host::window
