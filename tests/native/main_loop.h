// Running the GTK main loop in tests until something has happened.
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>

namespace korvex::testing {

// Runs the main loop until `done` holds or a generous limit passes (the limit only ends a hung run;
// a loaded machine may take many seconds over one step).
inline bool pump_until(const std::function<bool()>& done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(180);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    g_main_context_iteration(nullptr, FALSE);
    if (!g_main_context_pending(nullptr)) g_usleep(1000);
  }
  return true;
}

}  // namespace korvex::testing
