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
#include "shell/runtime/gateway_liveness.h"
#include "shell/runtime/runtime_state.h"
#include "velmor/process/child_reaper.h"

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

// The user a page call speaks for, named as a start names it: the explicit key, else the key
// of the token with the enterprise id.
struct CallerIdentity {
  std::optional<std::string> jwt;
  std::optional<std::string> enterprise_id;
  std::optional<std::string> user_key;

  // None when the call names neither a key nor a token.
  [[nodiscard]] std::optional<std::string> key() const;
};

// Whether the gateway on `port` answers its health path to `token` (a bounded request).
using HealthCheck = std::function<bool(std::uint16_t port, std::string_view token, std::optional<pid_t> gateway_pid)>;
// The gateway library's health request with its 2-second limit.
HealthCheck library_health_check();

// What a status check knows beyond the caller: why it is made and whether the page's connection
// to the gateway works (see gateway_liveness.h).
struct StatusCheck {
  CheckPurpose purpose = CheckPurpose::Look;
  PageSocket socket = PageSocket::None;
};

// The time a status check is taken at (a monotonic clock; tests give their own).
using CheckClock = std::function<HealthMisses::Clock::time_point()>;

// "jwt not stored: the openclaw gateway here belongs to another user"
inline constexpr std::string_view kTokenOfAnotherUser = "jwt not stored: the openclaw gateway here belongs to another user";

class OpenclawRuntime {
 public:
  // Sends an event to the page; called from worker threads, must not block.
  using EmitFunction = std::function<void(std::string_view event, nlohmann::ordered_json payload)>;

  OpenclawRuntime(AttachOrSpawn coordinator, EmitFunction emit, HealthCheck health = library_health_check(),
                  CheckClock clock = [] { return HealthMisses::Clock::now(); });

  // {status, version, last_error}. A held gateway is asked its health path unless the page's
  // connection to it works; it is given up (one of ours is stopped) and reported failed only as
  // HealthMisses decides: on the user's reconnect without a working connection, or after misses
  // that go on. For a caller of another user than the gateway's (or the start's) the answer is
  // idle: nothing here is theirs.
  nlohmann::ordered_json status(const std::optional<std::string>& caller_key = std::nullopt, const StatusCheck& check = {});
  // null or {base_url, ws_url, token, version}; null for a caller of another user.
  nlohmann::ordered_json endpoint(const std::optional<std::string>& caller_key = std::nullopt);
  // Whether the listener at `ws_url` is the live gateway held for the caller, asked before the
  // page signs in there: {"state": "confirmed" | "not_ours" | "dead", "reason": text or null}.
  // Dead: no gateway is held for the caller, the held one has ended, listens elsewhere now, or
  // nothing listens at its address; a held gateway whose process has ended is given up (reported
  // failed), so the next status check starts one. Not ours: another process (of any user) listens
  // there, or who listens cannot be told.
  nlohmann::ordered_json confirm_gateway(const std::optional<std::string>& caller_key, std::string_view ws_url);
  // "running" or the status of a start for the same user already under way; else the error text.
  // Accepting a start gives up what belongs to another user: their start (cancelled), their
  // gateway (ours stopped, an attached one dropped) and a token of theirs in user-jwt.
  velmor::Result<std::string> start(const StartRequest& request);
  // The user of `request` has signed out, or their session has ended: a start of theirs is
  // cancelled, a gateway of theirs this process started is stopped (an attached one dropped),
  // the state forgets them (idle), and user-jwt loses their token. A state of another user is
  // left alone. Fails only when user-jwt cannot be removed.
  velmor::Status stop(const StartRequest& request);
  // Runs `write` (the store of the token of the user of `key` in user-jwt) unless the gateway
  // this process holds or starts, or the one the runtime files name, belongs to another user:
  // then kTokenOfAnotherUser and nothing is written.
  velmor::Status store_user_token(const std::string& key, const std::function<velmor::Status()>& write);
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
  // Takes the held gateway out and reports it failed with `reason`; one of ours is stopped.
  // Caller holds mutex_.
  void give_up_gateway(const std::string& reason);
  // Takes the held gateway out: one of ours is stopped, an attached one dropped. Caller holds mutex_.
  void release_gateway();

  AttachOrSpawn coordinator_;
  EmitFunction emit_;
  HealthCheck health_;
  CheckClock clock_;
  // The held gateway's health misses, of the handle numbered handle_serial_. Guarded by mutex_.
  HealthMisses misses_;
  velmor::CancelToken shutdown_;  // cancelled once, when the program quits
  // The last accepted start's token (a child of shutdown_): cancelled when another user's start
  // is accepted or its user's session ends. Guarded by mutex_.
  std::optional<velmor::CancelToken> start_cancel_;
  // Counts the handles stored, so a check made without the lock knows whether it still holds
  // the handle it probed. Guarded by mutex_.
  std::uint64_t handle_serial_ = 0;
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
  // Gateways of ours released without being stopped (a later start stored its own handle):
  // each is reaped here the moment it ends, by waits joined when the runtime goes.
  velmor::ChildReaper released_;
};

}  // namespace korvex::shell::runtime
