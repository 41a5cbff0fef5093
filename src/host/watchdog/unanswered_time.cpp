/*
 * Tracks how long the web process has gone unanswered. not_answering opens a stretch. answering
 * moves that stretch into past_ and prunes old ones. excuse clears the past and restarts any open
 * stretch. verdict checks the open stretch first, then the sum over the window.
 */
#include "host/watchdog/unanswered_time.h"

#include <algorithm>

namespace korvex::host::watchdog {

namespace {

long long whole_seconds(UnansweredTime::Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::seconds>(d).count();
}

}  // namespace

void UnansweredTime::not_answering(Clock::time_point now) {
  // A second report while still unanswered keeps the earliest start.
  if (!since_) since_ = now;
}

void UnansweredTime::answering(Clock::time_point now) {
  if (!since_) return;
  past_.emplace_back(*since_, now);
  since_.reset();
  // Pruning happens only here, so past_ can hold stretches older than the window between answers;
  // within_window clips them to nothing.
  std::erase_if(past_, [&](const auto& stretch) { return stretch.second <= now - kWindow; });
}

void UnansweredTime::excuse(Clock::time_point now) {
  past_.clear();
  if (since_) since_ = now;
}

UnansweredTime::Clock::duration UnansweredTime::within_window(Clock::time_point now) const {
  const Clock::time_point start = now - kWindow;
  Clock::duration total{};
  const auto add = [&](Clock::time_point from, Clock::time_point to) {
    from = std::max(from, start);
    to = std::min(to, now);
    // E.g. now at 100 s, so the window starts at 40 s: a stretch from 30 s to 50 s adds 10 s.
    if (to > from) total += to - from;
  };
  for (const auto& [from, to] : past_) add(from, to);
  if (since_) add(*since_, now);
  return total;
}

std::optional<std::string> UnansweredTime::verdict(Clock::time_point now) const {
  if (!since_) return std::nullopt;  // it answers now: nothing to end
  if (now - *since_ >= kLongestStretch) {
    return "the web process has not answered for " + std::to_string(kLongestStretch.count()) +
           " s after WebKit found it unresponsive";
  }
  const Clock::duration total = within_window(now);
  // The test is strictly greater, so exactly 25 s still passes.
  if (total > kMostInWindow) {
    return "the web process has not answered for " + std::to_string(whole_seconds(total)) + " s of the last " +
           std::to_string(kWindow.count()) + " s, in stretches with brief answers between them";
  }
  return std::nullopt;
}

}  // namespace korvex::host::watchdog
