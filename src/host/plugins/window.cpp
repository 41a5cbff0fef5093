/*
 * Answers the window and webview plug-ins' commands for the one main window by asking GTK, GDK and
 * WebKit directly. Sizes and positions come from GTK in logical units and are multiplied by the
 * window's scale factor, so callers see physical pixels. WindowPlugin::run checks the label and
 * the window, then tries the state, geometry and monitor queries in turn, and returns the first
 * one that recognizes the command. emit_focus_changes ties a focus callback to the window's
 * lifetime through the object's data.
 */
#include "host/plugins/window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include "host/window/dark_preference.h"

namespace korvex::host::plugins {
namespace {

// Kept at least 1, so the multiplications never zero a size and the division in monitor_from_point
// never divides by zero.
int scale_of(GtkWindow* w) { return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(w))); }

json size_json(int width, int height) { return json{{"width", width}, {"height", height}}; }
json position_json(int x, int y) { return json{{"x", x}, {"y", y}}; }

// Returns null for a null monitor. Geometry and work area are multiplied by the monitor's own
// scale, not the window's: a 1920x1080 monitor at scale 2 reports 3840x2160.
json monitor_json(GdkMonitor* monitor) {
  if (!monitor) return nullptr;
  GdkRectangle g{}, work{};
  gdk_monitor_get_geometry(monitor, &g);
  gdk_monitor_get_workarea(monitor, &work);
  const int s = std::max(1, gdk_monitor_get_scale_factor(monitor));
  const char* model = gdk_monitor_get_model(monitor);
  return json{{"name", model ? json(model) : json(nullptr)},
              {"size", size_json(g.width * s, g.height * s)},
              {"position", position_json(g.x * s, g.y * s)},
              {"workArea", {{"position", position_json(work.x * s, work.y * s)},
                            {"size", size_json(work.width * s, work.height * s)}}},
              {"scaleFactor", s}};
}

// Before the window is realized there is no GdkWindow, so the state is 0 and every flag read from
// it is false.
GdkWindowState state_of(GtkWindow* w) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  return gdk ? gdk_window_get_state(gdk) : static_cast<GdkWindowState>(0);
}

// The window's title, scale factor, sizes and positions (physical pixels), and the pointer's
// position; none for another command.
std::optional<json> geometry_query(GtkWindow* w, std::string_view c) {
  // `gdk` is null before realization; the frame extents and origin then stay zeroed, so
  // outer_size, outer_position and inner_position report 0.
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  const int s = scale_of(w);
  // A window with no title answers with an empty string, not null.
  if (c == "title") return json(gtk_window_get_title(w) ? gtk_window_get_title(w) : "");
  if (c == "scale_factor") return s;
  if (c == "inner_size") {
    int width = 0, height = 0;
    gtk_window_get_size(w, &width, &height);
    return size_json(width * s, height * s);
  }
  if (c == "outer_size" || c == "outer_position") {
    GdkRectangle frame{};
    if (gdk) gdk_window_get_frame_extents(gdk, &frame);
    return c == "outer_size" ? size_json(frame.width * s, frame.height * s) : position_json(frame.x * s, frame.y * s);
  }
  if (c == "inner_position") {
    int x = 0, y = 0;
    if (gdk) gdk_window_get_origin(gdk, &x, &y);
    return position_json(x * s, y * s);
  }
  // Uses the display's default seat, so the pointer position is absolute. It is scaled by the
  // window's factor, not the factor of the monitor under the pointer.
  if (c == "cursor_position") {
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(w)));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    int x = 0, y = 0;
    if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
    return position_json(x * s, y * s);
  }
  return std::nullopt;
}

// The window's flags (focused, maximized, ...) and the desktop's theme; none for another
// command.
std::optional<json> state_query(GtkWindow* w, std::string_view c) {
  GtkWidget* widget = GTK_WIDGET(w);
  const GdkWindowState state = state_of(w);
  if (c == "is_focused") return static_cast<bool>(gtk_window_is_active(w));
  if (c == "is_maximized") return static_cast<bool>(gtk_window_is_maximized(w));
  if (c == "is_minimized") return (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  if (c == "is_fullscreen") return (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  if (c == "is_always_on_top") return (state & GDK_WINDOW_STATE_ABOVE) != 0;
  // Maximizable follows resizable, just as toggle_maximize refuses a window of fixed size.
  if (c == "is_resizable" || c == "is_maximizable") return static_cast<bool>(gtk_window_get_resizable(w));
  if (c == "is_minimizable") return true;
  if (c == "is_closable") return static_cast<bool>(gtk_window_get_deletable(w));
  if (c == "is_decorated") return static_cast<bool>(gtk_window_get_decorated(w));
  if (c == "is_visible") return static_cast<bool>(gtk_widget_get_visible(widget));
  if (c == "is_enabled") return static_cast<bool>(gtk_widget_get_sensitive(widget));
  if (c == "theme") return window::desktop_prefers_dark() ? "dark" : "light";
  return std::nullopt;
}

// The monitor of the window, the primary one, or all of them; none for another command.
std::optional<json> monitor_query(GtkWindow* w, std::string_view c) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
  if (c == "current_monitor") {
    // Without a GdkWindow the primary monitor is used, which can be null and then gives a null
    // answer.
    return monitor_json(gdk ? gdk_display_get_monitor_at_window(display, gdk) : gdk_display_get_primary_monitor(display));
  }
  if (c == "primary_monitor") {
    GdkMonitor* m = gdk_display_get_primary_monitor(display);
    // Falls back to the first monitor when the display names no primary one.
    if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
    return monitor_json(m);
  }
  if (c == "available_monitors") {
    json out = json::array();
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) out.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    return out;
  }
  return std::nullopt;
}

// The monitor holding the point of the arguments `x` and `y` (physical pixels); null when none
// does.
PluginResult monitor_from_point(GtkWindow* w, const PluginCall& call) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
  Args args(call.command, call.args);
  const json x = call.args.value("x", json()), y = call.args.value("y", json());
  // `value` yields null both for an absent key and for an explicit null, so both are reported as
  // missing.
  if (!x.is_number()) return velmor::fail(x.is_null() ? args.missing("x") : args.wrong_type("x", x, "a number"));
  if (!y.is_number()) return velmor::fail(y.is_null() ? args.missing("y") : args.wrong_type("y", y, "a number"));
  // The point is in physical pixels; GDK's monitor geometry is logical.
  // Clamped first: a double beyond int's range has no int value.
  const int s = scale_of(w);
  // The value is truncated toward zero, then divided: x = 3000.7 at scale 2 gives 3000 / 2 = 1500
  // logical.
  auto logical = [s](double v) { return static_cast<int>(std::clamp(v, -1e9, 1e9)) / s; };
  const int px = logical(x.get<double>()), py = logical(y.get<double>());
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    GdkRectangle g{};
    gdk_monitor_get_geometry(m, &g);
    // The test is half-open, so a point on a shared edge belongs to the monitor to its right or
    // below. When monitors overlap, the lowest index wins.
    if (px >= g.x && px < g.x + g.width && py >= g.y && py < g.y + g.height) return monitor_json(m);
  }
  return json(nullptr);
}

// Maximizes the window, or restores a maximized one; a window of fixed size stays as it is.
void toggle_maximize(GtkWindow* w) {
  // A window that is not resizable is left as it is, and the command still succeeds.
  if (!gtk_window_get_resizable(w)) return;
  if (gtk_window_is_maximized(w)) gtk_window_unmaximize(w);
  else gtk_window_maximize(w);
}

// Checks the optional `label` argument: only the main window exists.
std::optional<std::string> wrong_label(const PluginCall& call) {
  const json label = call.args.value("label", json());
  // Passes when the label is absent or equals kMainLabel; any other value fails, including one
  // that is not a string.
  if (label.is_null() || (label.is_string() && label.get<std::string>() == kMainLabel)) return std::nullopt;
  return std::string("window not found");
}

}  // namespace

PluginResult WindowPlugin::run(const PluginCall& call) {
  const std::string_view c = call.command;
  // Answered before the label and the window are checked, so it works even without a window.
  if (c == "get_all_windows") return json::array({kMainLabel});
  if (auto wrong = wrong_label(call)) return velmor::fail(*wrong);
  if (!window_) return velmor::fail("window not found");
  // The three query functions recognize disjoint command names, so their order only decides which
  // locals are computed before a match.
  if (auto answer = state_query(window_, c)) return std::move(*answer);
  if (auto answer = geometry_query(window_, c)) return std::move(*answer);
  if (auto answer = monitor_query(window_, c)) return std::move(*answer);
  if (c == "monitor_from_point") return monitor_from_point(window_, call);
  if (c == "internal_toggle_maximize") {
    toggle_maximize(window_);
    return nullptr;
  }
  return velmor::fail(unknown_command(call));
}

PluginResult WebviewPlugin::run(const PluginCall& call) {
  const std::string_view c = call.command;
  // Needs neither view nor window, so it is answered before those checks.
  if (c == "get_all_webviews") return json::array({json{{"label", kMainLabel}, {"windowLabel", kMainLabel}}});
  // Skips the label check. The url argument is read before the callback's presence is checked, so
  // a bad argument is reported even when no callback was given.
  if (c == "load_frame_site_again") {
    Args args(c, call.args);
    VELMOR_TRY(auto url, args.text("url"));
    if (!load_frame_site_again_) return velmor::fail("webview not found");
    VELMOR_TRY_STATUS(load_frame_site_again_(url));
    return nullptr;
  }
  if (auto wrong = wrong_label(call)) return velmor::fail(*wrong);
  if (!view_ || !window_) return velmor::fail("webview not found");
  GtkWidget* widget = GTK_WIDGET(view_);
  const int s = scale_of(window_);
  if (c == "webview_position" || c == "webview_size") {
    GtkAllocation a{};
    gtk_widget_get_allocation(widget, &a);
    int x = 0, y = 0;
    // Position is the view's top-left corner translated into the window's coordinates, so it is
    // relative to the window, not the screen.
    gtk_widget_translate_coordinates(widget, GTK_WIDGET(window_), 0, 0, &x, &y);
    return c == "webview_size" ? size_json(a.width * s, a.height * s) : position_json(x * s, y * s);
  }
  // Outside Debug builds this does nothing and still returns null.
  if (c == "internal_toggle_devtools") {
#if KORVEX_DEBUG_BUILD
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
    // The inspector has a web view only while it is loaded and open, so the command closes an open
    // inspector and shows a closed one.
    if (webkit_web_inspector_get_web_view(inspector)) webkit_web_inspector_close(inspector);
    else webkit_web_inspector_show(inspector);
#endif
    return nullptr;
  }
  return velmor::fail(unknown_command(call));
}

void emit_focus_changes(GtkWindow* window, EmitFunction emit) {
  // One heap copy is shared by both signal connections. It is freed by the data destructor
  // registered below when the window is finalized.
  auto* holder = new EmitFunction(std::move(emit));
  // Unary + turns the captureless lambda into a plain function pointer that G_CALLBACK can cast.
  // `event->in` is nonzero for focus-in, so the payload is true on gain and false on loss.
  // Returning FALSE lets the event propagate to other handlers.
  auto on_focus = +[](GtkWidget*, GdkEventFocus* event, gpointer data) -> gboolean {
    (*static_cast<EmitFunction*>(data))(std::string(kFocusEvent), json(event->in != 0));
    return FALSE;
  };
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus), holder);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus), holder);
  g_object_set_data_full(G_OBJECT(window), "korvex-focus-emitter", holder,
                         [](gpointer p) { delete static_cast<EmitFunction*>(p); });
}

}  // namespace korvex::host::plugins
