#include "velmor/process/child_reaper.h"

namespace velmor {

ChildReaper::~ChildReaper() {
  std::lock_guard lock(mutex_);
  children_.clear();  // each handle joins its watcher as it goes
}

void ChildReaper::adopt(ChildProcess child) {
  if (!child.valid() || child.reaped()) return;
  (void)child.reap_on_exit();  // a failure leaves it to the look below, at the next adoption
  std::lock_guard lock(mutex_);
  std::erase_if(children_, [](ChildProcess& held) {
    auto ended = held.try_wait();
    return !ended || *ended;  // reaped, or no longer ours to wait for
  });
  children_.push_back(std::move(child));
}

}  // namespace velmor
