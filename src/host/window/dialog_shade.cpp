#include "host/window/dialog_shade.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace korvex::host::window {
namespace {

// The view is drawn this many times smaller: enough pixels for a mean, little work.
constexpr int kShrink = 8;
// Relative luminance of mid grey (sRGB 118): below it a page counts as dark.
constexpr double kMidGrey = 0.18;

double linear(double channel) {
  return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double luminance(double r, double g, double b) { return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b); }

void add_provider_to_tree(GtkWidget* widget, gpointer provider) {
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(GTK_CONTAINER(widget), add_provider_to_tree, provider);
  }
}

// Draws `widget` shrunk, over `under` when given, and takes the mean luminance of the pixels.
double mean_luminance(GtkWidget* widget, const GdkRGBA* under) {
  const int width = std::max(1, gtk_widget_get_allocated_width(widget) / kShrink);
  const int height = std::max(1, gtk_widget_get_allocated_height(widget) / kShrink);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  if (under != nullptr) {
    gdk_cairo_set_source_rgba(cr, under);
    cairo_paint(cr);
  }
  cairo_scale(cr, 1.0 / kShrink, 1.0 / kShrink);
  if (gtk_widget_is_drawable(widget)) gtk_widget_draw(widget, cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  double sum = 0;
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      const uint32_t pixel = row[x];
      sum += luminance(((pixel >> 16) & 0xFF) / 255.0, ((pixel >> 8) & 0xFF) / 255.0, (pixel & 0xFF) / 255.0);
    }
  }
  cairo_surface_destroy(surface);
  return sum / (static_cast<double>(width) * height);
}

}  // namespace

double drawn_luminance(GtkWidget* widget) { return mean_luminance(widget, nullptr); }

double page_luminance(WebKitWebView* view) {
  // Under everything the view's own background colour, as on screen.
  GdkRGBA background{};
  webkit_web_view_get_background_color(view, &background);
  return mean_luminance(GTK_WIDGET(view), &background);
}

bool page_looks_dark(WebKitWebView* view) { return page_luminance(view) < kMidGrey; }

void use_dark_variant(GtkWidget* dialog) {
  gchar* theme_name = nullptr;
  g_object_get(gtk_widget_get_settings(dialog), "gtk-theme-name", &theme_name, nullptr);
  // GTK_THEME names the theme GTK really draws with, when set ("Name" or "Name:variant").
  std::string name = theme_name ? theme_name : "Adwaita";
  g_free(theme_name);
  if (const char* forced = g_getenv("GTK_THEME"); forced != nullptr && forced[0] != '\0') {
    name = forced;
    name = name.substr(0, name.find(':'));
  }
  GtkCssProvider* dark = gtk_css_provider_get_named(name.c_str(), "dark");
  if (dark == nullptr) return;
  add_provider_to_tree(dialog, dark);
}

void fill_with_own_background(GtkWidget* window) {
  g_signal_connect_after(window, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer) {
                           GtkStyleContext* style = gtk_widget_get_style_context(widget);
                           GdkRGBA* colour = nullptr;
                           gtk_style_context_get(style, gtk_style_context_get_state(style),
                                                 GTK_STYLE_PROPERTY_BACKGROUND_COLOR, &colour, nullptr);
                           // A see-through background has no colour of its own to fill with.
                           if (colour != nullptr && colour->alpha >= 1.0) {
                             G_GNUC_BEGIN_IGNORE_DEPRECATIONS
                             gdk_window_set_background_rgba(gtk_widget_get_window(widget), colour);
                             G_GNUC_END_IGNORE_DEPRECATIONS
                           }
                           gdk_rgba_free(colour);
                         }),
                         nullptr);
}

}  // namespace korvex::host::window
