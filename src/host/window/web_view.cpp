/*
 * Makes the web view as the child of a GtkOverlay that fills the window, so host widgets such as
 * the start sign can lie above the page. The page's own request to close reaches the window.
 * present_window shows the window and brings it forward.
 */
#include "host/window/web_view.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace korvex::host::window {
namespace {

void on_view_close(WebKitWebView*, gpointer window) { gtk_window_close(GTK_WINDOW(window)); }

}  // namespace

WebKitWebView* create_web_view(GtkWindow* window, WebKitWebContext* context, WebKitSettings* settings,
                               WebKitUserContentManager* content, bool automation) {
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                            "user-content-manager", content, "is-controlled-by-automation",
                                            automation ? TRUE : FALSE, nullptr));
  // The view fills an overlay that fills the window: the start sign (start_sign.h) goes over it.
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view));
  gtk_container_add(GTK_CONTAINER(window), overlay);
  // A page's window.close() closes the whole window, as the user closing it would.
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), window);
  return view;
}

void present_window(GtkWindow* window, const char* startup_id) {
  // A null or empty startup id is skipped and the window is shown without one.
  if (startup_id != nullptr && startup_id[0] != '\0') gtk_window_set_startup_id(window, startup_id);
  gtk_widget_show(GTK_WIDGET(window));
  gtk_window_deiconify(window);
  gtk_window_present(window);
}

}  // namespace korvex::host::window
