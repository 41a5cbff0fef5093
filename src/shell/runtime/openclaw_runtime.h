// The runtime commands: status and endpoint queries, the start command, and the stop of a
// gateway this process started when the main window closes.
//
// The state mutex is held only for the start's check/reset and its final record, never while the
// coordinator runs. Stopping a spawned gateway (kill, wait) happens under it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/runtime/coordinator.h"
#include "shell/runtime/runtime_state.h"

namespace korvex::shell::runtime {

inline constexpr std::string_view kProgressEvent = "openclaw-download-progress";

// "<sub>:<enterprise id>" from the token's payload; "unknown" for an unreadable subject, "none"
// for an absent enterprise id. Never fails.
std::string user_key_from_jwt(std::string_view jwt, const std::optional<std::string>& enterprise_id);

struct StartRequest {
  std::string jwt;
  std::string core_base_url;
  std::optional<std::string> enterprise_id;
  std::optional<std::string> user_key;
};

class OpenclawRuntime {
 public:
  // Sends an event to the page; called from worker threads, must not block.
  using EmitFunction = std::function<void(std::string_view event, nlohmann::ordered_json payload)>;

  OpenclawRuntime(AttachOrSpawn coordinator, EmitFunction emit);

  // {status, version, last_error}.
  nlohmann::ordered_json status();
  // null or {base_url, ws_url, token, version}.
  nlohmann::ordered_json endpoint();
  // "running" or the status of a start for the same user already under way; else the error text.
  velmor::Result<std::string> start(const StartRequest& request);
  // The main window is closing: stop a gateway this process started, unless the state is busy
  // right now. Never waits for the mutex.
  void on_close();
  // The program is quitting: starts still under way are cancelled (they end any gateway they
  // had started) and waited for, at most `limit`. Returns false when one was still running.
  bool shut_down(std::chrono::milliseconds limit);

 private:
  friend class OpenclawRuntimeProbe;  // tests: hold the state lock

  // A held spawned gateway that has exited is dropped and reported failed. Caller holds mutex_.
  void reap_dead_gateway();

  AttachOrSpawn coordinator_;
  EmitFunction emit_;
  velmor::CancelToken shutdown_;  // cancelled once, when the program quits
  // Counts one start while it runs in the coordinator, however it ends.
  class StartInFlight {
   public:
    explicit StartInFlight(OpenclawRuntime& runtime);
    ~StartInFlight();
    StartInFlight(const StartInFlight&) = delete;
    StartInFlight& operator=(const StartInFlight&) = delete;

   private:
    OpenclawRuntime& runtime_;
  };

  std::mutex starts_mutex_;
  std::condition_variable starts_done_;
  int starts_in_flight_ = 0;  // guarded by starts_mutex_
  std::mutex mutex_;
  OpenclawState state_;  // guarded by mutex_
};

}  // namespace korvex::shell::runtime
