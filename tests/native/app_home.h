// A private home and runtime folder for one run of the program, and the environment that points
// the program at them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "test_files.h"
#include "velmor/process/child_process.h"

namespace korvex::shell_testing {

struct AppHome {
  ScratchDir home;
  ScratchDir runtime;

  velmor::Environment environment(const std::vector<std::pair<std::string, std::string>>& extra = {}) const {
    velmor::Environment env = velmor::Environment::current();
    env.set("HOME", home.str());
    env.set("XDG_CONFIG_HOME", home.str() + "/.config");
    env.set("XDG_DATA_HOME", home.str() + "/.local/share");
    env.set("XDG_CACHE_HOME", home.str() + "/.cache");
    env.set("XDG_RUNTIME_DIR", runtime.str());
    env.set("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
    env.set("NO_AT_BRIDGE", "1");
    for (const auto& [name, value] : extra) env.set(name, value);
    return env;
  }
};

}  // namespace korvex::shell_testing
