// The attach-or-spawn coordinator: reuses a live gateway of this user, or starts one,
// one start at a time on the whole machine (the runtime lock file), under an overall limit.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "velmor/base/cancel.h"
#include "velmor/base/progress.h"
#include "velmor/base/runtime_error.h"
#include "velmor/base/unique_fd.h"
#include "velmor/gateway/endpoint.h"
#include "velmor/gateway/spawn.h"
#include "velmor/gateway/spawned_runtime.h"
#include "velmor/provision/install.h"
#include "velmor/provision/llm_config.h"

namespace velmor {

inline constexpr std::string_view kRuntimeLockFile = "openclaw.lock";
inline constexpr std::string_view kStartTimeoutText = "openclaw spawn 超时(1800s),已释放单例锁;请重试";
// The whole start given up because its caller cancelled it (a step's own cause is kStepCancelledText).
inline constexpr std::string_view kStartCancelledText = "openclaw start cancelled";
inline constexpr std::chrono::seconds kStartLimit{1800};
inline constexpr int kLockWaitRounds = 30;
inline constexpr std::chrono::milliseconds kLockWaitPause{500};

// What the start command hands over for one start.
struct RuntimeStartOptions {
  std::string jwt;
  std::string core_base_url;
  std::string user_key;
  std::optional<std::string> enterprise_id;
  ProgressCallback on_progress;
  // Cancelled by the caller when the start must end early (the program is quitting): the
  // start stops where it stands and a gateway it had started is ended.
  CancelToken cancel;
};

// A gateway this start started, or a live one it reuses (empty version).
using LaunchOutcome = std::variant<SpawnedRuntime, OpenclawEndpoint>;

// The exclusive lock on openclaw.lock; released (unlock, then close) when dropped.
class RuntimeLock {
 public:
  explicit RuntimeLock(UniqueFd fd) : fd_(std::move(fd)) {}
  RuntimeLock(RuntimeLock&&) noexcept = default;
  RuntimeLock& operator=(RuntimeLock&&) noexcept = default;
  ~RuntimeLock();

 private:
  UniqueFd fd_;
};

// The lock taken, or none when someone else holds it; Io when the runtime folder or the
// lock file cannot be had.
RuntimeResult<std::optional<RuntimeLock>> try_acquire_runtime_lock();

// True when openclaw.userkey (trimmed) equals `user_key` byte for byte.
bool running_userkey_is(std::string_view user_key);
// True when the key has at least one character on each side of its first ":".
bool is_scoped_user_key(std::string_view user_key);

// The steps a start sequence runs, so tests can stand in for the platform-facing ones.
struct StartSequenceSteps {
  std::function<Result<InstalledRuntime>(std::string_view jwt, std::string_view core_base_url,
                                         const ProgressCallback& progress, const CancelToken& cancel)>
      install;
  std::function<std::optional<DefaultLlm>(std::string_view core_base_url, std::string_view jwt)> default_llm;
  GatewayStartSteps gateway;
};
StartSequenceSteps default_start_sequence_steps();

struct CoordinatorTiming {
  std::chrono::nanoseconds start_limit = kStartLimit;
  int lock_wait_rounds = kLockWaitRounds;
  std::chrono::nanoseconds lock_wait_pause = kLockWaitPause;
  HealthTiming probe;
  SpawnTiming spawn;
};

// Install, default model, session check, gateway start, session check. Errors of the
// install and the gateway start become Install / Spawn with their whole chain.
RuntimeResult<SpawnedRuntime> run_start_sequence(const RuntimeStartOptions& options, const StartSequenceSteps& steps,
                                                 const CancelToken& cancel, const SpawnTiming& timing = {});

RuntimeResult<LaunchOutcome> attach_or_spawn(const RuntimeStartOptions& options, const StartSequenceSteps& steps,
                                             const CoordinatorTiming& timing = {});
RuntimeResult<LaunchOutcome> attach_or_spawn(const RuntimeStartOptions& options);

}  // namespace velmor
