// A window of the host layer as the program makes it (the renderer it chooses, the main window of
// the application context, its start background and sign, the web view with the page's dialogs
// answered by the host), whose page asks confirm() over a background of the given colour once it is
// drawn, with a block of kBlock's colour in its middle, under the dialog. Outside WebDriver: the
// dialog is the host's own GTK dialog, as users meet it.
//   script_dialog_window <page background, e.g. #14181D>
// Prints "dialog 0x<X window id>" once GTK has painted the dialog (so what the X server shows is
// what was painted). Then it moves the dialog off the block and back, as a user drags it, and once
// the window manager has last moved it away and the main window has had the exposures, prints
// "moved 0x<main window's X id> <x> <y> <width> <height>": the part of the main window the dialog
// (with its frame) covered, which must show the block again while the page still waits for the
// answer. A line "answer" on standard input then answers it (cancel): the page turns the block
// kBlockAnswered's colour. Prints "answered" when the dialog is closed. Ends on SIGTERM.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

#include "host/config/context.h"
#include "host/config/context_data.h"
#include "host/window/script_dialogs.h"
#include "host/window/start_sign.h"
#include "host/window/start_theme.h"
#include "host/window/web_renderer.h"
#include "host/window/web_view.h"

// Last: the X11 headers under it define macros that clash with the names above.
#include <gdk/gdkx.h>

namespace korvex::context {
std::string_view fixture_asset_blob();
}

namespace {

// The block in the page's middle, under the dialog, and its colour once the page has the answer.
constexpr char kBlock[] = "#3C8A5A";
constexpr char kBlockAnswered[] = "#8A3C5A";

// The dialog's moves: off the block, back over it, and off again, each after a user's pause (the
// page's confirm() waits meanwhile, 12 s in all: WebKit lets go of what it drew after about 10 s).
// The pause is the user's, not a wait for something to have happened: a host that draws the page
// laid bare again shows the block after any pause.
struct Moves {
  GtkWindow* main = nullptr;
  GdkRectangle covered{};  // the dialog's frame over the block, in the main window's coordinates
  gint home_x = 0;         // the dialog's place over the block
  gint home_y = 0;
  gint from_x = 0;  // where the move under way started
  gint from_y = 0;
  bool moving = false;
  int done = 0;
};
constexpr int kMoves = 3;
constexpr guint kPauseMs = 4000;

gboolean tell_moved(gpointer data) {
  auto* moves = static_cast<Moves*>(data);
  GtkWidget* main = GTK_WIDGET(moves->main);
  gdk_display_sync(gtk_widget_get_display(main));
  std::printf("moved 0x%lx %d %d %d %d\n", gdk_x11_window_get_xid(gtk_widget_get_window(main)), moves->covered.x,
              moves->covered.y, moves->covered.width, moves->covered.height);
  std::fflush(stdout);
  delete moves;
  return G_SOURCE_REMOVE;
}

void move_next(GtkWidget* dialog, Moves* moves) {
  g_object_set_data(G_OBJECT(dialog), "moves", moves);
  g_timeout_add(kPauseMs, +[](gpointer data) -> gboolean {
    auto* dialog = static_cast<GtkWidget*>(data);
    auto* moves = static_cast<Moves*>(g_object_get_data(G_OBJECT(dialog), "moves"));
    gtk_window_get_position(GTK_WINDOW(dialog), &moves->from_x, &moves->from_y);
    moves->moving = true;
    const bool away = moves->done % 2 == 0;
    gtk_window_move(GTK_WINDOW(dialog), away ? 0 : moves->home_x, away ? 0 : moves->home_y);
    return G_SOURCE_REMOVE;
  }, dialog);
}

// Moves the painted dialog as a user who drags it does. The window manager's configure at the new
// place comes after the exposures of the main window that the move made, and GTK draws an
// exposure as it handles it: once the last configure is handled (and the idle work of higher
// priority done), the main window shows what its redraw gave.
void move_about(GtkWidget* dialog) {
  auto* moves = new Moves{gtk_window_get_transient_for(GTK_WINDOW(dialog))};
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gtk_widget_get_window(dialog), &frame);
  gint main_x = 0;
  gint main_y = 0;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(moves->main)), &main_x, &main_y);
  moves->covered = {frame.x - main_x, frame.y - main_y, frame.width, frame.height};
  gtk_window_get_position(GTK_WINDOW(dialog), &moves->home_x, &moves->home_y);
  g_signal_connect(dialog, "configure-event", G_CALLBACK(+[](GtkWidget* widget, GdkEventConfigure*, gpointer data) -> gboolean {
                     auto* moves = static_cast<Moves*>(data);
                     gint x = 0;
                     gint y = 0;
                     gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
                     if (!moves->moving || (x == moves->from_x && y == moves->from_y)) return FALSE;
                     moves->moving = false;
                     if (++moves->done < kMoves) {
                       move_next(widget, moves);
                       return FALSE;
                     }
                     g_signal_handlers_disconnect_by_data(widget, data);
                     g_idle_add_full(G_PRIORITY_LOW, tell_moved, moves, nullptr);
                     return FALSE;
                   }),
                   moves);
  move_next(dialog, moves);
}

// Once a page dialog has been painted: its X window's id on standard output, then the move.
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
                                                     move_about(w);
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

// A line "answer" on standard input answers the dialog as Escape does (cancel).
void answer_when_asked(GtkWidget* dialog) {
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch_full(input, G_PRIORITY_DEFAULT, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), +[](GIOChannel* channel, GIOCondition, gpointer data) -> gboolean {
    gchar* line = nullptr;
    if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) return G_SOURCE_REMOVE;
    const bool answer = g_str_has_prefix(line, "answer");
    g_free(line);
    if (!answer) return G_SOURCE_CONTINUE;
    gtk_dialog_response(GTK_DIALOG(data), GTK_RESPONSE_CANCEL);
    return G_SOURCE_REMOVE;
  }, g_object_ref(dialog), g_object_unref);
  g_io_channel_unref(input);
}

}  // namespace

int main(int argc, char** argv) {
  korvex::host::window::choose_web_renderer();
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
                                 answer_when_asked(widget);
                               }
                               return TRUE;
                             },
                             nullptr, nullptr);
  const std::string page = "<html lang='zh-CN'><body style='margin:0;height:100vh;background:" + background +
                           "'><p style='color:#888;margin:24px'>登录</p><div style='position:fixed;left:50%;top:50%;"
                           "width:560px;height:320px;transform:translate(-50%,-50%);background:" +
                           kBlock + "' id='block'></div><script>"
                           "addEventListener('load', () => requestAnimationFrame(() => requestAnimationFrame(() => {"
                           "  confirm('是否保存密码到本设备？');"
                           "  document.getElementById('block').style.background = '" + kBlockAnswered + "';"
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
