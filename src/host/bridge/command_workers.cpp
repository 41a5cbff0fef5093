#include "host/bridge/command_workers.h"

#include <system_error>
#include <utility>

namespace korvex::host::bridge {

CommandWorkers::~CommandWorkers() {
  std::unique_lock lock(mutex_);
  closed_ = true;
  ended_.wait(lock, [&] { return finished_.size() == threads_.size(); });
  join_finished();
}

bool CommandWorkers::submit(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  join_finished();
  if (closed_) return false;
  const std::uint64_t id = next_id_++;
  try {
    // The new thread marks itself finished under mutex_, so it cannot run ahead of its entry.
    threads_.emplace(id, std::thread([this, id, job = std::move(job)]() mutable {
      job();
      job = nullptr;  // what the job holds is released on its own thread, before it counts as ended
      std::lock_guard ended(mutex_);
      finished_.push_back(id);
      ended_.notify_all();
    }));
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

bool CommandWorkers::shut_down(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  closed_ = true;
  const bool all_ended = ended_.wait_for(lock, limit, [&] { return finished_.size() == threads_.size(); });
  join_finished();
  return all_ended;
}

int CommandWorkers::running() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(threads_.size() - finished_.size());
}

void CommandWorkers::join_finished() {
  for (std::uint64_t id : finished_) {
    auto it = threads_.find(id);
    it->second.join();  // it has only its return left to do
    threads_.erase(it);
  }
  finished_.clear();
}

}  // namespace korvex::host::bridge
