// Helpers shared by the shell's tests: temporary folders, reading files, running the main loop.
#pragma once

#include <glib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "test_files.h"

namespace korvex::shell_testing {

// Runs the default main context until `done` holds. The limit only keeps a broken test from
// hanging; nothing is asserted about time. Returns whether `done` came true.
inline bool pump_main_until(const std::function<bool()>& done,
                            std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Waits until `path` exists (a file another process writes whole and renames into place). The
// limit only keeps a broken test from hanging.
inline bool wait_for_file(const std::filesystem::path& path, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace korvex::shell_testing
