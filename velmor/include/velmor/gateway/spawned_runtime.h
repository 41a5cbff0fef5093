// A gateway that this process started.
#pragma once

#include <cstdint>
#include <string>

#include "velmor/gateway/endpoint.h"
#include "velmor/process/child_process.h"

namespace velmor {

// Releasing it never ends the gateway: the child is only reaped in the background once
// it exits on its own. `stop_spawned_runtime` (runtime_files.h) is the way to end it.
struct SpawnedRuntime {
  ChildProcess child;
  OpenclawEndpoint endpoint;  // from endpoint_for_port(port, token, runtime version)
  std::string token;          // same text as endpoint.token
  std::uint32_t pid = 0;
  std::uint16_t port = 0;
};

}  // namespace velmor
