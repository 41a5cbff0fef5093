// The shell's record of the gateway it knows about, and the values the page reads from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "velmor/process/child_process.h"
#include "velmor/gateway/endpoint.h"
#include "velmor/base/progress.h"
#include "velmor/gateway/spawned_runtime.h"

namespace korvex::shell::runtime {

enum class RuntimeStatus : std::uint8_t { Idle, Downloading, Installing, Spawning, Running, Failed };

// "idle", "downloading", "installing", "spawning", "running", "failed".
std::string_view wire_text(RuntimeStatus status);
// Downloading, installing, spawning and running count as busy; idle and failed never do.
bool is_busy(RuntimeStatus status);

// A gateway this process started. Dropping it never ends the gateway; whoever lets it go while it
// runs hands its child to a velmor::ChildReaper, which reaps it once it exits.
struct SpawnedHandle {
  velmor::ChildProcess child;
  std::string token;
  std::string version;
  std::uint32_t pid = 0;
  std::uint16_t port = 0;
};

// A live gateway this process found and reuses; never stopped by this process.
struct AttachedHandle {
  velmor::OpenclawEndpoint endpoint;
};

using RuntimeHandle = std::variant<SpawnedHandle, AttachedHandle>;

struct OpenclawState {
  std::optional<RuntimeHandle> runtime;
  RuntimeStatus status = RuntimeStatus::Idle;
  std::optional<std::string> last_error;
  std::optional<std::string> user_key;  // of the last accepted start
};

struct RuntimeStatusView {
  RuntimeStatus status = RuntimeStatus::Idle;
  std::optional<std::string> version;
  std::optional<std::string> last_error;
};

RuntimeHandle into_runtime_handle(velmor::SpawnedRuntime spawned);
velmor::OpenclawEndpoint format_endpoint(const SpawnedHandle& handle);
velmor::OpenclawEndpoint runtime_endpoint(const RuntimeHandle& handle);
RuntimeStatusView status_view(const OpenclawState& state);

// The wire forms, keys in their fixed order.
nlohmann::ordered_json status_view_json(const RuntimeStatusView& view);
nlohmann::ordered_json endpoint_json(const velmor::OpenclawEndpoint& endpoint);
nlohmann::ordered_json progress_json(const velmor::DownloadProgress& progress);

}  // namespace korvex::shell::runtime
