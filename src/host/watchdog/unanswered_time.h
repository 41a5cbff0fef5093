// How long the page has not answered the watchdog, and whether that is long enough to end it.
//
// The watchdog asks the web process a question (a ping to the web process extension) every
// moment, one at a time, and notes when each answer comes: the web process answers on its main
// thread, between the page's scripts, so an answer waits as long as the page's script runs. An
// answer that comes within kPromptAnswer was prompt; a later one means the page did not answer
// from the question until then. Slices (a page that blocks for seconds, lets one answer through
// and blocks again) are thus summed as if they were one stretch, whatever WebKit itself reports.
//
// Two bounds, by what is in the page:
// - with a site's frame in it (a preview): more than kMostWithFrames unanswered within the last
//   kFramesWindow, counted from when the frame came into the page. A preview that loops for good,
//   or in slices, makes the program crawl for no longer than that. The program's own work is cut
//   into slices that each answer promptly, so it does not come near this bound.
// - the app page alone: one wait of kLongestAlone without any answer. The app page's own heavy
//   work, on a busy machine, is never ended for being slow; a page that hangs for good is.
//
// A dialog of the page (alert(), confirm()) holds the web process while it waits for the user,
// and a main loop of the view's own that did not run meanwhile saw no answer either: excuse()
// forgets the time so far.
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

  static constexpr std::chrono::milliseconds kPromptAnswer{500};
  static constexpr std::chrono::seconds kMostWithFrames{10};
  static constexpr std::chrono::seconds kFramesWindow{30};
  static constexpr std::chrono::seconds kLongestAlone{45};

  // A question went out, and its answer came (one question at a time).
  void asked(Clock::time_point now);
  void answered(Clock::time_point now);
  // The time so far does not count (a dialog of the page waited for the user, or the view's own
  // main loop did not run); a question out now counts from now.
  void excuse(Clock::time_point now);

  // Whether a question is out, and how long it has waited.
  [[nodiscard]] bool waiting() const { return asked_.has_value(); }
  [[nodiscard]] Clock::duration waited(Clock::time_point now) const;
  // The unanswered time between `from` and `now`.
  [[nodiscard]] Clock::duration unanswered_since(Clock::time_point from, Clock::time_point now) const;

  // Why the watchdog ends the web process now, in the log's words, or nothing while it may go on.
  // `frames_since`: when a site's frame came into the page (none: the app page is alone).
  [[nodiscard]] std::optional<std::string> verdict(Clock::time_point now,
                                                   std::optional<Clock::time_point> frames_since) const;

 private:
  // Late answers' waits, oldest first; those wholly before the longest window are dropped.
  std::vector<std::pair<Clock::time_point, Clock::time_point>> late_;
  std::optional<Clock::time_point> asked_;
};

}  // namespace korvex::host::watchdog
