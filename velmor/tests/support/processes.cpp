/*
 * Finds helper programs under a directory fixed at build time, checks whether a process is alive
 * from its /proc stat line, and polls a condition until it holds or a limit passes.
 */
#include "support/processes.h"

#include <fstream>
#include <string>
#include <thread>

namespace velmor_test {

std::filesystem::path test_program(const std::string& name) {
  return std::filesystem::path(KORVEX_TEST_PROGRAMS_DIR) / name;
}

bool process_alive(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  if (!in) return false;
  std::string line;
  std::getline(in, line);
  // The stat line reads "pid (name) state ...", and the name may contain ')', so the last one ends
  // it: in "1234 (sh) S 1" the state S sits two characters later.
  auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return false;
  char state = line[close + 2];
  return state != 'Z' && state != 'X';
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    // A last check at the deadline, so a condition that turned true during the final sleep still
    // counts.
    if (std::chrono::steady_clock::now() >= until) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace velmor_test
