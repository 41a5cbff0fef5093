/*
 * Fits the main window to its monitor's work area: compute_window_fit does the arithmetic in
 * physical pixels, fit_window_to_monitor reads the window's sizes and monitor, converts between
 * logical and physical pixels and applies the result as GTK hints, resize and move.
 * fit_window_initial realises the window, fits it once, then hangs a FitWatch on the window that
 * the configure, scale-factor and first-map handlers share. Those handlers re-fit only when the
 * monitor key changes, the scale changes, or the window is first mapped with its frame known.
 */
#include "shell/window_fit.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "velmor/base/log.h"

namespace korvex::shell {
namespace {

constexpr std::string_view kWindowFitTag = "[window-fit] ";
constexpr double kPadLogical = 16.0;
constexpr double kMinWidthLogical = 900.0;
constexpr double kMinHeightLogical = 560.0;

// Clamps at 0 instead of wrapping, so a frame larger than the work area yields 0 rather than a
// huge width.
std::uint32_t sat_sub(std::uint32_t a, std::uint32_t b) { return b > a ? 0 : a - b; }

std::uint32_t scaled(double logical, double scale) {
  double v = std::round(logical * scale);  // halves away from zero
  // Catches NaN as well as negatives, since NaN fails every comparison.
  if (!(v >= 0)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(v);
}

// The smaller of nine tenths of the work size and the work size less both margins, less the frame,
// and never 0. Example at scale 1 on 1920 wide with no frame: nine tenths 1728, 1920 - 32 = 1888,
// so 1728.
std::uint32_t available(std::uint32_t work, std::uint32_t margin, std::uint32_t frame) {
  auto nine_tenths = static_cast<std::uint32_t>(static_cast<std::uint64_t>(work) * 9 / 10);
  std::uint32_t inner = sat_sub(std::min(nine_tenths, sat_sub(work, margin)), frame);
  return inner == 0 ? 1 : inner;
}

// GDK reports the work area in logical pixels; multiplying by the integer scale puts it in the
// physical pixels compute_window_fit expects. A scale below 1 counts as 1, which also keeps the
// later divisions by scale from dividing by zero.
MonitorKey key_of(GdkMonitor* monitor) {
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  int scale = gdk_monitor_get_scale_factor(monitor);
  if (scale < 1) scale = 1;
  MonitorKey key;
  key.scale = scale;
  key.work_area = WorkArea{area.x * scale, area.y * scale, static_cast<std::uint32_t>(std::max(0, area.width)) * scale,
                           static_cast<std::uint32_t>(std::max(0, area.height)) * scale};
  return key;
}

// What the re-fit handler remembers between window events (main thread only).
struct FitWatch {
  std::optional<MonitorKey> last_monitor;
  std::optional<std::pair<int, int>> last_position;
};

bool same_monitor(const MonitorKey& a, const MonitorKey& b) {
  // The scales are compared by their bit patterns rather than with ==.
  return a.work_area == b.work_area &&
         std::memcmp(&a.scale, &b.scale, sizeof(double)) == 0;
}

void on_window_event_fit(GtkWindow* window, FitWatch* watch, bool scale_changed) {
  std::optional<MonitorKey> key = current_or_primary_monitor(window);
  // A window with no monitor at all never counts as changed, but it still clears last_monitor, so
  // the next monitor it reaches counts as a change.
  bool changed = key && (!watch->last_monitor || !same_monitor(*watch->last_monitor, *key));
  watch->last_monitor = key;
  if (!scale_changed && !changed) return;
  if (velmor::Status fit = fit_window_to_monitor(window); !fit) velmor::log_line(kWindowFitTag, fit.error().joined());
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
  auto* watch = static_cast<FitWatch*>(data);
  std::pair<int, int> position{event->x, event->y};
  // The first configure only records a position; only a later, different position counts as a
  // move.
  bool moved = watch->last_position && *watch->last_position != position;
  watch->last_position = position;
  if (moved) on_window_event_fit(GTK_WINDOW(widget), watch, false);
  return FALSE;
}

void on_scale_factor(GObject* object, GParamSpec*, gpointer data) {
  on_window_event_fit(GTK_WINDOW(object), static_cast<FitWatch*>(data), true);
}

// Under a reparenting window manager the frame exists only once the window is mapped, so the
// fit before showing counted a frame of 0 and the framed window would be too large and off
// centre. The first map therefore fits once more, now with the frame; without a frame this
// changes nothing.
gboolean on_first_map(GtkWidget* widget, GdkEvent*, gpointer) {
  // Disconnecting itself makes this run on the first map only.
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(&on_first_map), nullptr);
  if (velmor::Status fit = fit_window_to_monitor(GTK_WINDOW(widget)); !fit) {
    velmor::log_line(kWindowFitTag, fit.error().joined());
  }
  return FALSE;
}

}  // namespace

WindowFit compute_window_fit(const WorkArea& work, double scale, std::uint32_t inner_width,
                             std::uint32_t inner_height, std::uint32_t outer_width,
                             std::uint32_t outer_height) {
  const double s = (std::isfinite(scale) && scale > 0) ? scale : 1.0;
  const std::uint32_t pad = scaled(kPadLogical, s);
  // Doubling in 64 bits keeps a huge pad from wrapping before it is clamped.
  const std::uint32_t margin = static_cast<std::uint32_t>(std::min<std::uint64_t>(
      static_cast<std::uint64_t>(pad) * 2, std::numeric_limits<std::uint32_t>::max()));
  const std::uint32_t frame_width = sat_sub(outer_width, inner_width);
  const std::uint32_t frame_height = sat_sub(outer_height, inner_height);

  WindowFit fit;
  // Never grows the window: at 1920 x 1080, scale 1, inner 1600 x 1000, the height becomes
  // min(972, 1000) = 972 and the width stays 1600.
  fit.width = std::max<std::uint32_t>(1, std::min(available(work.width, margin, frame_width), inner_width));
  fit.height = std::max<std::uint32_t>(1, std::min(available(work.height, margin, frame_height), inner_height));
  fit.min_width = std::min(fit.width, scaled(kMinWidthLogical, s));
  fit.min_height = std::min(fit.height, scaled(kMinHeightLogical, s));
  // Summed in 64 bits so frame plus inner cannot wrap; a window that fills or overflows the area
  // sits at its edge. Example: 1920 wide, 1600 inner, no frame gives an offset of 160.
  auto half_gap = [](std::uint32_t size, std::uint32_t frame, std::uint32_t inner) {
    std::uint64_t used = static_cast<std::uint64_t>(frame) + inner;
    return used >= size ? 0u : static_cast<std::uint32_t>((size - used) / 2);
  };
  fit.x = static_cast<std::int32_t>(static_cast<std::int64_t>(work.x) + half_gap(work.width, frame_width, fit.width));
  fit.y = static_cast<std::int32_t>(static_cast<std::int64_t>(work.y) + half_gap(work.height, frame_height, fit.height));
  return fit;
}

std::optional<MonitorKey> current_or_primary_monitor(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  // Before realisation there is no GdkWindow, so only the primary monitor can be found.
  GdkMonitor* current = gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window) : nullptr;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  if (current) return key_of(current);
  if (primary) return key_of(primary);
  return std::nullopt;
}

velmor::Status fit_window_to_monitor(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk_window == nullptr) return velmor::fail("window is not realised");
  if (gdk_window_get_state(gdk_window) & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) {
    return {};
  }
  std::optional<MonitorKey> monitor = current_or_primary_monitor(window);
  if (!monitor) return {};
  // The scale from key_of is a whole number of at least 1, so the integer conversion loses
  // nothing.
  const int s = static_cast<int>(monitor->scale);

  int inner_w = 0, inner_h = 0;
  gtk_window_get_size(window, &inner_w, &inner_h);
  GdkRectangle outer{};
  gdk_window_get_frame_extents(gdk_window, &outer);
  auto phys = [s](int logical) { return static_cast<std::uint32_t>(std::max(0, logical)) * s; };

  WindowFit fit = compute_window_fit(monitor->work_area, monitor->scale, phys(inner_w), phys(inner_h),
                                     phys(outer.width), phys(outer.height));

  // GTK takes logical pixels.
  auto logical = [s](std::uint32_t physical) { return std::max(1, static_cast<int>(physical / s)); };
  GdkGeometry hints{};
  hints.min_width = logical(fit.min_width);
  hints.min_height = logical(fit.min_height);
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  // Resizing only on a real difference avoids a configure round trip that changes nothing.
  if (logical(fit.width) != inner_w || logical(fit.height) != inner_h) {
    gtk_window_resize(window, logical(fit.width), logical(fit.height));
  }
  gtk_window_move(window, fit.x / s, fit.y / s);
  return {};
}

velmor::Status fit_window_initial(GtkWindow* window) {
  // No frame is known before the window is mapped, so this first fit sees a frame of 0; the
  // first map fits again with the frame.
  gtk_widget_realize(GTK_WIDGET(window));
  // Realising first gives fit_window_to_monitor the GdkWindow it needs; without it the fit fails
  // with "window is not realised".
  VELMOR_TRY_STATUS(fit_window_to_monitor(window));

  // Seeding last_monitor with the current monitor keeps the first move on the same monitor from
  // re-fitting.
  auto* watch = new FitWatch{current_or_primary_monitor(window), std::nullopt};
  // The window owns the watch: GTK deletes it with the window's data, so the handlers never
  // outlive it.
  g_object_set_data_full(G_OBJECT(window), "korvex-fit-watch", watch,
                         [](gpointer data) { delete static_cast<FitWatch*>(data); });
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), watch);
  g_signal_connect(window, "notify::scale-factor", G_CALLBACK(on_scale_factor), watch);
  // Connected before show_all so the first map-event is not missed.
  g_signal_connect(window, "map-event", G_CALLBACK(on_first_map), nullptr);
  gtk_widget_show_all(GTK_WIDGET(window));
  return {};
}

}  // namespace korvex::shell
