// A cancellation token with an optional deadline, shared by every wait of a
// gateway start: pauses, HTTP transfers, child waits and lock rounds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace velmor {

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

  void cancel() const {
    std::lock_guard lock(state_->mutex);  // guards: cancelled
    state_->cancelled = true;
    state_->wake.notify_all();
  }

  [[nodiscard]] bool cancelled() const {
    std::lock_guard lock(state_->mutex);
    return state_->cancelled || (state_->deadline && Clock::now() >= *state_->deadline);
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
    auto until = Clock::now() + pause;
    std::unique_lock lock(state_->mutex);
    if (state_->deadline && *state_->deadline < until) {
      state_->wake.wait_until(lock, *state_->deadline, [&] { return state_->cancelled; });
      return false;
    }
    return !state_->wake.wait_until(lock, until, [&] { return state_->cancelled; });
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    bool cancelled = false;                      // guarded by mutex
    std::optional<Clock::time_point> deadline;   // fixed at construction
  };
  std::shared_ptr<State> state_;
};

}  // namespace velmor
