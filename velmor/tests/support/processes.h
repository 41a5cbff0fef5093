// Helpers for tests that run real child processes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace velmor_test {

// The path of a helper program built from tests/programs/<name>.cpp.
std::filesystem::path test_program(const std::string& name);

// True while the process exists and is not a zombie.
bool process_alive(pid_t pid);

// Polls `condition` until it holds or `limit` passes; returns its last value. The limit only
// keeps a broken run from hanging: a loaded machine may take long for what is quick alone.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(120));

}  // namespace velmor_test
