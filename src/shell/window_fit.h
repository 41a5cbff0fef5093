// Fitting the main window to the work area of its monitor: shrink to fit (never grow), centre,
// set a minimum size; re-fit when the window reaches a monitor with another work area or scale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "velmor/base/result.h"

typedef struct _GtkWindow GtkWindow;

namespace korvex::shell {

// Physical pixels.
struct WorkArea {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const WorkArea&) const = default;
};

struct MonitorKey {
  WorkArea work_area;
  double scale = 1.0;
};

struct WindowFit {
  std::uint32_t width = 0;       // new inner size
  std::uint32_t height = 0;
  std::uint32_t min_width = 0;   // minimum inner size
  std::uint32_t min_height = 0;
  std::int32_t x = 0;            // new outer position
  std::int32_t y = 0;
  bool operator==(const WindowFit&) const = default;
};

// Pure: margins of 16 logical px, at most nine tenths of the work area, minimum 900 x 560 logical
// px (never more than the fitted size); invalid scales count as 1.
WindowFit compute_window_fit(const WorkArea& work, double scale, std::uint32_t inner_width,
                             std::uint32_t inner_height, std::uint32_t outer_width,
                             std::uint32_t outer_height);

// The window's monitor, else the primary one, else nullopt. The window must be realised.
std::optional<MonitorKey> current_or_primary_monitor(GtkWindow* window);

// Applies compute_window_fit to a realised window, unless it is maximised or fullscreen.
velmor::Status fit_window_to_monitor(GtkWindow* window);

// Realises the hidden window, fits it, starts re-fitting on moves to another monitor and on scale
// changes, and shows it.
velmor::Status fit_window_initial(GtkWindow* window);

}  // namespace korvex::shell
