// Children that their owner lets go while they may still run (a gateway released to go on
// serving, say), reaped the moment they end by a wait this object owns.
#pragma once

#include <mutex>
#include <vector>

#include "velmor/process/child_process.h"

namespace velmor {

class ChildReaper {
 public:
  ChildReaper() = default;
  ChildReaper(const ChildReaper&) = delete;
  ChildReaper& operator=(const ChildReaper&) = delete;
  // Stops and joins the watcher of every child still held: no wait outlives the reaper. A
  // child still running then is left as it is (when the reaper's owner is the program, the
  // system reaps it once the program has ended).
  ~ChildReaper();

  // Takes over `child`: it is reaped the moment it ends, by a watcher of its own
  // (ChildProcess::reap_on_exit) that this reaper joins; it is never signalled. Children
  // reaped meanwhile are let go, their watchers joined. A child whose watcher cannot start
  // is still held and reaped by the next adoption once it has ended.
  void adopt(ChildProcess child);

 private:
  std::mutex mutex_;
  std::vector<ChildProcess> children_;  // guarded by mutex_
};

}  // namespace velmor
