// A cancellation token with an optional deadline, shared by every wait of a
// gateway start: pauses, HTTP transfers, child waits and lock rounds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace velmor {

// The cause of a gateway-start step that stopped because its token was cancelled (the
// coordinator reports the whole start with its own text, kStartCancelledText).
inline constexpr std::string_view kStepCancelledText = "start cancelled";

class CancelToken {
 public:
  using Clock = std::chrono::steady_clock;

  CancelToken() : state_(std::make_shared<State>()) {}

  // A token that cancels itself once `limit` has passed from now.
  static CancelToken with_timeout(Clock::duration limit) {
    CancelToken token;
    token.state_->deadline = Clock::now() + limit;
    return token;
  }

  // A token that cancels itself once `limit` has passed, and whenever this one is cancelled.
  [[nodiscard]] CancelToken child_with_timeout(Clock::duration limit) const {
    CancelToken child = with_timeout(limit);
    child.state_->parent = state_;
    return child;
  }

  void cancel() const {
    std::lock_guard lock(state_->mutex);  // guards: cancelled
    state_->cancelled = true;
    state_->wake.notify_all();
  }

  [[nodiscard]] bool cancelled() const {
    {
      std::lock_guard lock(state_->mutex);
      if (state_->cancelled || (state_->deadline && Clock::now() >= *state_->deadline)) return true;
    }
    return state_->parent && CancelToken(state_->parent).cancelled();
  }
  [[nodiscard]] bool deadline_passed() const {
    return state_->deadline && Clock::now() >= *state_->deadline;
  }
  [[nodiscard]] std::optional<Clock::time_point> deadline() const { return state_->deadline; }

  // Time left before the deadline (nullopt when there is none).
  [[nodiscard]] std::optional<Clock::duration> remaining() const {
    if (!state_->deadline) return std::nullopt;
    auto left = *state_->deadline - Clock::now();
    return left < Clock::duration::zero() ? Clock::duration::zero() : left;
  }

  // Sleeps for `pause` unless cancelled first. Returns false when cancelled.
  bool sleep_for(Clock::duration pause) const {
    if (state_->parent) {
      // A parent's cancel does not wake this token's waiters: look at it in short slices.
      constexpr Clock::duration kSlice = std::chrono::milliseconds(50);
      const auto until = Clock::now() + pause;
      for (;;) {
        if (cancelled()) return false;
        const auto left = until - Clock::now();
        if (left <= Clock::duration::zero()) return true;
        if (!sleep_own(left < kSlice ? left : kSlice)) return false;
      }
    }
    return sleep_own(pause);
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    bool cancelled = false;                      // guarded by mutex
    std::optional<Clock::time_point> deadline;   // fixed at construction
    std::shared_ptr<State> parent;               // fixed at construction; may be null
  };
  explicit CancelToken(std::shared_ptr<State> state) : state_(std::move(state)) {}

  bool sleep_own(Clock::duration pause) const {
    auto until = Clock::now() + pause;
    std::unique_lock lock(state_->mutex);
    if (state_->deadline && *state_->deadline < until) {
      state_->wake.wait_until(lock, *state_->deadline, [&] { return state_->cancelled; });
      return false;
    }
    return !state_->wake.wait_until(lock, until, [&] { return state_->cancelled; });
  }

  std::shared_ptr<State> state_;
};

}  // namespace velmor
