// Real processes standing for writers of a file that work outside any lock: one killed
// (SIGKILL) before it could finish, so nothing of it runs any more, and one still at work.
#pragma once

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvex::shell_testing {

// A process that waits until it is killed; ended (and reaped) when this goes.
class RunningProcess {
 public:
  RunningProcess() : pid_(::fork()) {
    if (pid_ == 0) {
      for (;;) ::pause();
    }
  }
  ~RunningProcess() { end(); }
  RunningProcess(const RunningProcess&) = delete;
  RunningProcess& operator=(const RunningProcess&) = delete;

  [[nodiscard]] pid_t pid() const { return pid_; }
  // Kills it with SIGKILL and reaps it: its pid names no process any more.
  void end() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    ended_ = pid_;
    pid_ = -1;
  }
  [[nodiscard]] pid_t ended_pid() const { return ended_; }

 private:
  pid_t pid_;
  pid_t ended_ = -1;
};

// The pid of a process killed with SIGKILL and reaped.
inline pid_t killed_process() {
  RunningProcess process;
  process.end();
  return process.ended_pid();
}

}  // namespace korvex::shell_testing
