/*
 * Builds a cover for the web view: an event box painted in the view's current background colour,
 * holding a centred vertical column for lines, and says whether that colour is dark. style_widget
 * attaches a one-off CSS rule to a single widget.
 */
#include "host/window/view_cover.h"

namespace korvex::host::window {

void style_widget(GtkWidget* widget, const std::string& css_rule) {
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, css_rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The style context keeps its own reference to the provider, so dropping ours here leaves the
  // rule in force.
  g_object_unref(css);
}

ViewCover make_view_cover(WebKitWebView* view) {
  GdkRGBA background{};
  webkit_web_view_get_background_color(view, &background);
  // Weighted brightness, alpha ignored: the dark start background #14181D gives about 0.299*0.078
  // + 0.587*0.094 + 0.114*0.114 ≈ 0.09, below 0.5, so dark.
  const bool dark = 0.299 * background.red + 0.587 * background.green + 0.114 * background.blue < 0.5;
  gchar* background_css = gdk_rgba_to_string(&background);
  GtkWidget* cover = gtk_event_box_new();
  style_widget(cover, std::string("* { background-color: ") + background_css + "; }");
  g_free(background_css);
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_widget_set_halign(column, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(column, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_start(column, 32);
  gtk_widget_set_margin_end(column, 32);
  gtk_container_add(GTK_CONTAINER(cover), column);
  return ViewCover{cover, column, dark};
}

}  // namespace korvex::host::window
