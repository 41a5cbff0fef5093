// The threads of the asynchronous commands, with an owner. Each job gets a thread of its own (a
// gateway start may take half an hour, so a fixed pool could leave the quick queries waiting
// behind it), and every thread is joined: finished ones on the next submit, the rest by
// shut_down(), which stops taking work and waits for the running jobs within a limit. Jobs are
// cancelled by their owners' own means (the runtime's cancel token) before shut_down is asked.
//
//   CommandWorkers workers;
//   workers.submit([] { ... });                 // false once shut down: the job is dropped
//   bool all_ended = workers.shut_down(std::chrono::seconds(5));
//
// Thread-safe. The destructor waits for the jobs without a limit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace korvex::host::bridge {

class CommandWorkers {
 public:
  CommandWorkers() = default;
  ~CommandWorkers();
  CommandWorkers(const CommandWorkers&) = delete;
  CommandWorkers& operator=(const CommandWorkers&) = delete;

  // Runs `job` on a new thread. False, with `job` destroyed unrun, once shut_down() has begun or
  // when no thread can be made.
  bool submit(std::function<void()> job);

  // Takes no more jobs, then waits until every job has ended, at most `limit`, and joins their
  // threads. True when none is left running; false leaves the late ones running (a later call
  // may wait for them again).
  bool shut_down(std::chrono::milliseconds limit);

  // Jobs submitted and not yet ended.
  [[nodiscard]] int running() const;

 private:
  void join_finished();  // caller holds mutex_

  mutable std::mutex mutex_;
  std::condition_variable ended_;
  bool closed_ = false;                        // guarded by mutex_
  std::uint64_t next_id_ = 0;                  // guarded by mutex_
  std::map<std::uint64_t, std::thread> threads_;  // guarded by mutex_: every thread not joined yet
  std::vector<std::uint64_t> finished_;        // guarded by mutex_: jobs ended, threads to join
};

}  // namespace korvex::host::bridge
