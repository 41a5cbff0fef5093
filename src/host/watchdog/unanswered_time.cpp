#include "host/watchdog/unanswered_time.h"

#include <algorithm>

namespace korvex::host::watchdog {

namespace {

long long whole_seconds(UnansweredTime::Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::seconds>(d).count();
}

}  // namespace

void UnansweredTime::asked(Clock::time_point now) {
  if (!asked_) asked_ = now;
}

void UnansweredTime::answered(Clock::time_point now) {
  if (!asked_) return;
  if (now - *asked_ > kPromptAnswer) late_.emplace_back(*asked_, now);
  asked_.reset();
  std::erase_if(late_, [&](const auto& wait) { return wait.second <= now - kFramesWindow; });
}

void UnansweredTime::excuse(Clock::time_point now) {
  late_.clear();
  if (asked_) asked_ = now;
}

UnansweredTime::Clock::duration UnansweredTime::waited(Clock::time_point now) const {
  return asked_ ? now - *asked_ : Clock::duration{};
}

UnansweredTime::Clock::duration UnansweredTime::unanswered_since(Clock::time_point from, Clock::time_point now) const {
  Clock::duration total{};
  const auto add = [&](Clock::time_point start, Clock::time_point end) {
    start = std::max(start, from);
    end = std::min(end, now);
    if (end > start) total += end - start;
  };
  for (const auto& [start, end] : late_) add(start, end);
  // The question out now counts once it is late: until then it may still be answered promptly.
  if (asked_ && now - *asked_ > kPromptAnswer) add(*asked_, now);
  return total;
}

std::optional<std::string> UnansweredTime::verdict(Clock::time_point now,
                                                   std::optional<Clock::time_point> frames_since) const {
  // The page answers now (nothing waits, or not yet late): whatever came before, it goes on.
  if (!asked_ || now - *asked_ <= kPromptAnswer) return std::nullopt;
  if (frames_since) {
    const Clock::duration total = unanswered_since(std::max(now - kFramesWindow, *frames_since), now);
    if (total > kMostWithFrames) {
      return "the page has not answered for " + std::to_string(whole_seconds(total)) + " s of the last " +
             std::to_string(kFramesWindow.count()) + " s with a site's frame in it";
    }
    return std::nullopt;
  }
  if (waited(now) >= kLongestAlone) {
    return "the page has not answered for " + std::to_string(kLongestAlone.count()) +
           " s with no site's frame in it";
  }
  return std::nullopt;
}

}  // namespace korvex::host::watchdog
