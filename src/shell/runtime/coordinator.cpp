/*
 * Two coordinators for the start command: one forwards the options to the gateway library's
 * attach_or_spawn, the other always fails with no_runtime_available.
 */
#include "shell/runtime/coordinator.h"

namespace korvex::shell::runtime {

AttachOrSpawn library_coordinator() {
  return [](const velmor::RuntimeStartOptions& options) { return velmor::attach_or_spawn(options); };
}

AttachOrSpawn unavailable_coordinator() {
  return [](const velmor::RuntimeStartOptions&) -> velmor::RuntimeResult<velmor::LaunchOutcome> {
    return std::unexpected(velmor::RuntimeError::no_runtime_available());
  };
}

}  // namespace korvex::shell::runtime
