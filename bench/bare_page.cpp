// The floor for the start and memory benchmarks: a window of our host layer, at the program's
// size, whose web view shows one line of static text and nothing else (no bridge, no assets,
// no front end). Ends when its window is closed or on SIGTERM.
//   bench_bare_page

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "host/config/context.h"
#include "host/window/web_view.h"

int main(int argc, char** argv) {
  gdk_set_allowed_backends("x11,*");
  if (!gtk_init_check(&argc, &argv)) return 1;

  // Data and cache folders of its own under HOME, as the program keeps them.
  const char* home = g_get_home_dir();
  const std::string data = std::string(home) + "/.local/share/bench-bare-page";
  const std::string cache = std::string(home) + "/.cache/bench-bare-page";
  WebKitWebsiteDataManager* manager = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
      WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(),
      nullptr));
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  WebKitSettings* settings = korvex::host::config::create_web_view_settings();
  WebKitUserContentManager* content = webkit_user_content_manager_new();

  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, "bare page");
  gtk_window_set_default_size(window, 1280, 800);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  WebKitWebView* view = korvex::host::window::create_web_view(window, context, settings, content, false);
  // The window with its view, as the program shows it: showing the window alone leaves the view
  // (and the page) unmapped, and only the window's empty background is ever drawn.
  gtk_widget_show_all(GTK_WIDGET(window));
  korvex::host::window::present_window(window, nullptr);
  webkit_web_view_load_html(view, "<!doctype html><p style=\"font:32px sans-serif\">KorVEX</p>", "about:blank");
  gtk_main();
  return 0;
}
