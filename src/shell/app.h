#pragma once

#include <string_view>

#include "shell/runtime/coordinator.h"

namespace korvex::shell {

struct RunOptions {
  std::string_view asset_blob;            // the packed front end
  runtime::AttachOrSpawn coordinator;     // how a start gets its gateway
};

// Builds the application (context, window, web view, commands) and runs its event loop.
// Returns the process exit status.
int run(int argc, char** argv, const RunOptions& options);

}  // namespace korvex::shell
