// What the start command calls to get a gateway: attach to a live one of this user, or start one.
#pragma once

#include <functional>

#include "velmor/gateway/coordinator.h"

namespace korvex::shell::runtime {

using AttachOrSpawn =
    std::function<velmor::RuntimeResult<velmor::LaunchOutcome>(const velmor::RuntimeStartOptions& options)>;

// The gateway library's coordinator with its real steps.
AttachOrSpawn library_coordinator();

// A coordinator that never finds or starts a gateway ("openclaw runtime not available — start
// korvex-launcher first").
AttachOrSpawn unavailable_coordinator();

}  // namespace korvex::shell::runtime
