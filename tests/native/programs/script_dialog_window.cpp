// A window of the host layer as the program makes it (the main window of the application context,
// its start background and sign, the web view with the page's dialogs answered by the host), whose
// page asks confirm() over a background of the given colour once it is drawn. Outside WebDriver:
// the dialog is the host's own GTK dialog, as users meet it.
//   script_dialog_window <page background, e.g. #14181D>
// Prints "dialog 0x<X window id>" once GTK has painted the dialog (so what the X server shows is
// what was painted), and "answered" when the dialog is closed. Ends on SIGTERM.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

#include "host/config/context.h"
#include "host/config/context_data.h"
#include "host/window/script_dialogs.h"
#include "host/window/start_sign.h"
#include "host/window/start_theme.h"
#include "host/window/web_view.h"

// Last: the X11 headers under it define macros that clash with the names above.
#include <gdk/gdkx.h>

namespace korvex::context {
std::string_view fixture_asset_blob();
}

namespace {

// Once a page dialog has been painted: its X window's id on standard output.
void tell_when_painted(GtkWidget* dialog) {
  g_signal_connect_after(dialog, "draw", G_CALLBACK(+[](GtkWidget* widget, cairo_t*, gpointer) -> gboolean {
                           GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
                           if (g_object_get_data(G_OBJECT(widget), "told") != nullptr || clock == nullptr) return FALSE;
                           g_object_set_data(G_OBJECT(widget), "told", widget);
                           // After this frame's paint the X server has what GTK drew.
                           g_signal_connect_object(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock* c, gpointer data) {
                                                     auto* w = static_cast<GtkWidget*>(data);
                                                     gdk_display_sync(gtk_widget_get_display(w));
                                                     std::printf("dialog 0x%lx\n", gdk_x11_window_get_xid(gtk_widget_get_window(w)));
                                                     std::fflush(stdout);
                                                     g_signal_handlers_disconnect_by_data(c, data);
                                                   }),
                                                   widget, GConnectFlags{});
                           return FALSE;
                         }),
                         nullptr);
  g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) {
                     std::printf("answered\n");
                     std::fflush(stdout);
                   }),
                   nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(&argc, &argv)) return 1;
  const std::string background = argc > 1 ? argv[1] : "#14181D";
  auto context = korvex::host::config::build_context(korvex::host::config::kAppConfig, korvex::host::config::kMainCapability,
                                                     korvex::context::fixture_asset_blob());
  if (!context) {
    std::fprintf(stderr, "context: %s\n", context.error().joined().c_str());
    return 1;
  }
  namespace hw = korvex::host::window;
  GtkWindow* window = korvex::host::config::create_main_window(*context);
  WebKitWebContext* web_context = webkit_web_context_new_ephemeral();
  WebKitSettings* settings = korvex::host::config::create_web_view_settings();
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitWebView* view = hw::create_web_view(window, web_context, settings, content, false);
  hw::answer_script_dialogs(view, [] { return std::string("zh-CN"); });
  // The start as the program makes it: a dark page is the login page, a light one the signed-in
  // application in the light theme.
  const bool login = background == "#14181D";
  const hw::StartLook look{!login, login ? hw::StartTheme::kDark : hw::StartTheme::kLight};
  hw::paint_start_background(window, view, look);
  hw::show_start_sign(view, hw::start_background_is_dark(look));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  // Every page dialog the host opens tells when it is painted.
  g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0,
                             +[](GSignalInvocationHint*, guint, const GValue* values, gpointer) -> gboolean {
                               auto* widget = GTK_WIDGET(g_value_get_object(&values[0]));
                               if (GTK_IS_MESSAGE_DIALOG(widget) && g_object_get_data(G_OBJECT(widget), "watched") == nullptr) {
                                 g_object_set_data(G_OBJECT(widget), "watched", widget);
                                 tell_when_painted(widget);
                               }
                               return TRUE;
                             },
                             nullptr, nullptr);
  const std::string page = "<html lang='zh-CN'><body style='margin:0;height:100vh;background:" + background +
                           "'><p style='color:#888;margin:24px'>登录</p><script>"
                           "addEventListener('load', () => requestAnimationFrame(() => requestAnimationFrame(() => {"
                           "  confirm('是否保存密码到本设备？');"
                           "})));</script></body></html>";
  // No bridge here to say the first screen is drawn: the page is, once loaded.
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer) {
                     if (event == WEBKIT_LOAD_FINISHED) hw::end_start_sign(v);
                   }),
                   nullptr);
  webkit_web_view_load_html(view, page.c_str(), nullptr);
  // Shown as the program's start shows it, once fitted (shell/window_fit.cpp).
  gtk_widget_show_all(GTK_WIDGET(window));
  gtk_main();
  g_object_unref(content);
  g_object_unref(settings);
  return 0;
}
