/*
 * Ends that are not the page's own always reload. An own end reloads unless kReloadsInWindow
 * reloads within kWindow remain after old entries are pruned.
 */
#include "host/watchdog/page_ends.h"

namespace korvex::host::watchdog {

PageEnds::Next PageEnds::ended(bool own, Clock::time_point now) {
  if (!own) return Next::kLoadAgain;
  std::erase_if(own_reloads_, [&](Clock::time_point at) { return now - at >= kWindow; });
  if (own_reloads_.size() >= kReloadsInWindow) return Next::kGiveUp;
  own_reloads_.push_back(now);
  return Next::kLoadAgain;
}

}  // namespace korvex::host::watchdog
