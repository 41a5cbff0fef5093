// The one rule for the app page's own ends: whether the view loads the app page again after its
// web process ended, or gives up and lets the window say why.
//
// An end with a site's frame in the page (a preview) is laid on that site, whose preview then waits
// for the user to ask for it again (frame_guard.h): it never counts here, however often the user
// asks. Every other end is the app page's own, a hang (the watchdog ended a page that did not
// answer) or a crash (it crashed, ran out of memory, was killed) alike: the app page is loaded
// again after at most kReloadsInWindow of them within kWindow, and the next one within kWindow
// gives it up (a page that crashes or hangs right after each load would otherwise be loaded again
// for good, the window flickering). Ends far apart (hours of work between them) each get their
// reload.
#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

namespace korvex::host::watchdog {

class PageEnds {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::size_t kReloadsInWindow = 2;
  static constexpr std::chrono::minutes kWindow{10};

  enum class Next { kLoadAgain, kGiveUp };

  // An end of the web process at `now`; `own`: the app page's own (no site's frame was in the page).
  Next ended(bool own, Clock::time_point now);
  // The app page's own ends counted now, within kWindow of the last.
  [[nodiscard]] std::size_t counted() const { return own_reloads_.size(); }

 private:
  // When the app page was loaded again after an end of its own, within the last kWindow.
  std::vector<Clock::time_point> own_reloads_;
};

}  // namespace korvex::host::watchdog
