#include "host/window/still_page.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace korvex::host::window {
namespace {

constexpr char kStillKey[] = "korvex-still-page";
// Every how many pixels (across and down) a picture is looked at for WebKit's drawing.
constexpr int kGridStep = 16;

struct Still {
  cairo_surface_t* picture = nullptr;
  gulong draw_handler = 0;
  int holds = 0;
};

void paint_background(WebKitWebView* view, cairo_t* cr) {
  GdkRGBA background{};
  webkit_web_view_get_background_color(view, &background);
  gdk_cairo_set_source_rgba(cr, &background);
  cairo_paint(cr);
}

// Whether WebKit drew into `picture` (transparent until then): anywhere on a grid of points.
bool drawn_into(cairo_surface_t* picture) {
  cairo_surface_flush(picture);
  const unsigned char* data = cairo_image_surface_get_data(picture);
  const int stride = cairo_image_surface_get_stride(picture);
  const int width = cairo_image_surface_get_width(picture);
  const int height = cairo_image_surface_get_height(picture);
  for (int y = 0; y < height; y += kGridStep) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; x += kGridStep) {
      if ((row[x] >> 24) != 0) return true;
    }
  }
  return false;
}

// What the view shows now, at the screen's scale, over its background colour; null when WebKit
// draws nothing into a picture (its DMABuf renderer draws onto the window alone).
cairo_surface_t* take_picture(WebKitWebView* view) {
  GtkWidget* widget = GTK_WIDGET(view);
  if (!gtk_widget_is_drawable(widget)) return nullptr;
  const int scale = std::max(1, gtk_widget_get_scale_factor(widget));
  const int width = std::max(1, gtk_widget_get_allocated_width(widget));
  const int height = std::max(1, gtk_widget_get_allocated_height(widget));
  cairo_surface_t* drawn = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width * scale, height * scale);
  cairo_surface_set_device_scale(drawn, scale, scale);
  cairo_t* cr = cairo_create(drawn);
  gtk_widget_draw(widget, cr);
  cairo_destroy(cr);
  if (!drawn_into(drawn)) {
    cairo_surface_destroy(drawn);
    return nullptr;
  }
  cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width * scale, height * scale);
  cairo_surface_set_device_scale(picture, scale, scale);
  cr = cairo_create(picture);
  paint_background(view, cr);
  cairo_set_source_surface(cr, drawn, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(drawn);
  return picture;
}

// Runs before WebKit's own drawing and stops it.
gboolean draw_from_picture(GtkWidget* widget, cairo_t* cr, gpointer data) {
  auto* still = static_cast<Still*>(data);
  paint_background(WEBKIT_WEB_VIEW(widget), cr);
  cairo_set_source_surface(cr, still->picture, 0, 0);
  cairo_paint(cr);
  return TRUE;
}

void free_still(gpointer data) {
  auto* still = static_cast<Still*>(data);
  cairo_surface_destroy(still->picture);
  delete still;
}

}  // namespace

void hold_still_page(WebKitWebView* view) {
  if (auto* still = static_cast<Still*>(g_object_get_data(G_OBJECT(view), kStillKey))) {
    ++still->holds;
    return;
  }
  cairo_surface_t* picture = take_picture(view);
  if (picture == nullptr) return;  // left to WebKit
  auto* still = new Still{picture, 0, 1};
  still->draw_handler = g_signal_connect(view, "draw", G_CALLBACK(draw_from_picture), still);
  g_object_set_data_full(G_OBJECT(view), kStillKey, still, free_still);
}

void release_still_page(WebKitWebView* view) {
  auto* still = static_cast<Still*>(g_object_get_data(G_OBJECT(view), kStillKey));
  if (still == nullptr || --still->holds > 0) return;
  g_signal_handler_disconnect(view, still->draw_handler);
  g_object_set_data(G_OBJECT(view), kStillKey, nullptr);  // frees it
  gtk_widget_queue_draw(GTK_WIDGET(view));
}

}  // namespace korvex::host::window
