// How long a web process has not answered, and whether that is long enough for the view to end it.
//
// WebKit says when the web process stops answering (a few seconds after a message that wants a
// reply, such as the user's input, went unanswered) and when it answers again. Two ways of not
// answering end it:
// - one stretch: unanswered for kLongestStretch after WebKit's word (a page that loops for good);
// - slices: unanswered for more than kMostInWindow of the last kWindow, in stretches with brief
//   answers between them (a page that blocks for seconds, lets one message through, and blocks
//   again). Each brief answer would start a single stretch's count anew, so slices are summed.
// A page merely slow is neither: the heaviest work of the app page held it up to 6.4 s at a time
// (bench/heavy-replies.mjs), about 3 s unanswered after WebKit's word, well inside both.
//
// A dialog of the page (alert(), confirm()) holds the web process while it waits for the user:
// excuse() forgets the time so far, and a stretch under way starts anew.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvex::host::watchdog {

class UnansweredTime {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::chrono::seconds kLongestStretch{10};
  static constexpr std::chrono::seconds kMostInWindow{25};
  static constexpr std::chrono::seconds kWindow{60};

  // WebKit's word: the web process stopped answering, or answers again.
  void not_answering(Clock::time_point now);
  void answering(Clock::time_point now);
  // A dialog of the page held it: the time so far does not count.
  void excuse(Clock::time_point now);
  // Whether it is unanswered now.
  [[nodiscard]] bool unanswered() const { return since_.has_value(); }

  // Why the view ends the web process now, in the log's words, or nothing while it may go on.
  [[nodiscard]] std::optional<std::string> verdict(Clock::time_point now) const;
  // The unanswered time within the window that ends `now`.
  [[nodiscard]] Clock::duration within_window(Clock::time_point now) const;

 private:
  // Stretches that ended, oldest first; those wholly before the window are dropped.
  std::vector<std::pair<Clock::time_point, Clock::time_point>> past_;
  std::optional<Clock::time_point> since_;
};

}  // namespace korvex::host::watchdog
