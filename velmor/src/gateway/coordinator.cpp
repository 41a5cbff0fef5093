#include "velmor/gateway/coordinator.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "velmor/base/paths.h"
#include "velmor/base/private_files.h"
#include "velmor/base/text.h"
#include "velmor/gateway/runtime_files.h"
#include "velmor/session/session.h"

namespace velmor {
namespace {

// A live gateway this start may reuse: its key matches, or this key is not scoped; the
// session is checked once more before reuse.
std::optional<RuntimeResult<LaunchOutcome>> reuse_if_allowed(const RuntimeResult<OpenclawEndpoint>& probed,
                                                             std::string_view user_key, bool scoped,
                                                             const GatewayStartSteps& steps) {
  if (!probed) return std::nullopt;
  if (scoped && !running_userkey_is(user_key)) return std::nullopt;
  if (auto session = steps.verify_session(user_key); !session) return std::unexpected(session.error());
  return RuntimeResult<LaunchOutcome>(LaunchOutcome(*probed));
}

}  // namespace

RuntimeLock::~RuntimeLock() {
  if (fd_) ::flock(fd_.get(), LOCK_UN);  // a failed unlock is ignored: closing ends the lock anyway
}

RuntimeResult<std::optional<RuntimeLock>> try_acquire_runtime_lock() {
  auto dir = openclaw_runtime_dir();
  if (!dir) return std::unexpected(RuntimeError::io(dir.error()));
  if (auto made = make_private_dir(*dir, dir->parent_path()); !made) return std::unexpected(RuntimeError::io(made.error()));
  const auto path = *dir / std::string(kRuntimeLockFile);
  // Like every runtime file, the lock is never reached through a link planted in its place.
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return std::unexpected(RuntimeError::io(os_error(errno)));
  for (;;) {
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return std::optional<RuntimeLock>(RuntimeLock(std::move(fd)));
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return std::optional<RuntimeLock>();
    return std::unexpected(RuntimeError::io(os_error(errno)));
  }
}

bool running_userkey_is(std::string_view user_key) {
  auto key = read_runtime_userkey();
  return key && *key == user_key;
}

bool is_scoped_user_key(std::string_view user_key) {
  auto colon = user_key.find(':');
  return colon != std::string_view::npos && colon > 0 && colon + 1 < user_key.size();
}

RuntimeResult<SpawnedRuntime> run_start_sequence(const RuntimeStartOptions& options, const StartSequenceSteps& steps,
                                                 const CancelToken& cancel, const SpawnTiming& timing) {
  // Past the overall limit the sequence stops between stages; the caller reports the limit.
  const auto abandoned = [&] { return std::unexpected(RuntimeError::other(std::string(kStepCancelledText))); };
  auto runtime = steps.install(options.jwt, options.core_base_url, options.on_progress, cancel);
  if (!runtime) return std::unexpected(RuntimeError::install(runtime.error().joined()));
  if (cancel.cancelled()) return abandoned();
  auto default_llm = steps.default_llm(options.core_base_url, options.jwt);
  if (cancel.cancelled()) return abandoned();
  if (auto session = steps.gateway.verify_session(options.user_key); !session) return std::unexpected(session.error());

  GatewayStartRequest request{*runtime, options.jwt, options.core_base_url, options.enterprise_id, options.user_key,
                              default_llm};
  auto spawned = spawn_gateway(request, steps.gateway, cancel, timing);
  if (!spawned) return std::unexpected(RuntimeError::spawn(spawned.error().joined()));

  if (auto session = steps.gateway.verify_session(options.user_key); !session) {
    // The session changed after the gateway start's own checks: the new gateway goes,
    // through the pid file and through its own handle (the pid file's write may have failed).
    (void)stop_runtime_files();
    end_gateway_child(spawned->child);
    return std::unexpected(session.error());
  }
  return std::move(*spawned);
}

RuntimeResult<LaunchOutcome> attach_or_spawn(const RuntimeStartOptions& options) {
  return attach_or_spawn(options, default_start_sequence_steps());
}

RuntimeResult<LaunchOutcome> attach_or_spawn(const RuntimeStartOptions& options, const StartSequenceSteps& steps,
                                             const CoordinatorTiming& timing) {
  const auto& key = options.user_key;
  // A session read that waits for the launcher's writer gives up with the start.
  SessionReadScope session_reads(options.cancel);
  if (auto session = steps.gateway.verify_session(key); !session) return std::unexpected(session.error());
  const bool scoped = is_scoped_user_key(key);

  if (auto reused = reuse_if_allowed(probe_live_runtime(timing.probe), key, scoped, steps.gateway)) return std::move(*reused);

  auto lock = try_acquire_runtime_lock();
  if (!lock) return std::unexpected(lock.error());
  if (!*lock) {
    // Someone else is starting a gateway: wait for one this start may reuse.
    for (int round = 0; round < timing.lock_wait_rounds; ++round) {
      if (!options.cancel.sleep_for(timing.lock_wait_pause)) {
        return std::unexpected(RuntimeError::other(std::string(kStartCancelledText)));
      }
      if (auto reused = reuse_if_allowed(probe_live_runtime(timing.probe), key, scoped, steps.gateway)) {
        return std::move(*reused);
      }
    }
    return std::unexpected(RuntimeError::no_runtime_available());
  }

  // With the lock: one more probe, then the start sequence under the overall limit.
  // The lock is released when `held` goes out of scope, on every path.
  RuntimeLock held = std::move(**lock);
  if (auto reused = reuse_if_allowed(probe_live_runtime(timing.probe), key, scoped, steps.gateway)) return std::move(*reused);
  auto cancel = options.cancel.child_with_timeout(timing.start_limit);
  SessionReadScope sequence_session_reads(cancel);
  auto spawned = run_start_sequence(options, steps, cancel, timing.spawn);
  if (options.cancel.cancelled()) {
    // The caller gave up on this start: it leaves no gateway behind.
    if (spawned) {
      (void)stop_runtime_files();
      end_gateway_child(spawned->child);
    }
    return std::unexpected(RuntimeError::other(std::string(kStartCancelledText)));
  }
  if (cancel.deadline_passed()) {
    // The limit ended the sequence; a gateway it had started was ended on the way out.
    if (spawned) {
      (void)stop_runtime_files();
      end_gateway_child(spawned->child);
    }
    return std::unexpected(RuntimeError::other(std::string(kStartTimeoutText)));
  }
  if (!spawned) return std::unexpected(spawned.error());
  return LaunchOutcome(std::move(*spawned));
}

}  // namespace velmor
