// Child processes started with posix_spawn. This program runs many threads, so a child is
// forked only when it needs a step that posix_spawn has no room for (ending with its parent,
// a descriptor handed on), and its side of the fork then makes only async-signal-safe calls
// before it runs the program. Each child runs in a new session and process group, reads stdin
// from /dev/null, writes stdout/stderr to /dev/null, a given descriptor or a pipe, inherits no
// descriptor above 2 (but the one handed on, as 3), and starts with an empty signal mask and
// every signal at its default action. Its environment is passed explicitly. A reaped child is never signalled again; one that was told to be reaped when it
// ends is reaped the moment it ends, by a watcher its handle owns. A handle that goes reaps
// its child if it has ended; a child still running is its owner's: ended and waited for, or
// handed to a ChildReaper (child_reaper.h) that the owner holds. No wait runs that nobody
// owns. Waits look at the child through a pidfd (Linux 5.3 on), never at its pid
// alone, so no wait ever meets another child that got the same pid; where the kernel has no
// pidfd, they look at the child under the handle's lock from time to time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmor/base/cancel.h"
#include "velmor/base/result.h"
#include "velmor/base/unique_fd.h"

namespace velmor {

// An ordered environment: name/value pairs, as a child gets them.
class Environment {
 public:
  Environment() = default;
  // The environment of this process, in its order.
  static Environment current();

  [[nodiscard]] std::optional<std::string> get(std::string_view name) const;
  // Replaces the value in place when the name exists, else appends it.
  void set(std::string_view name, std::string_view value);
  void remove(std::string_view name);
  [[nodiscard]] const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }
  // "NAME=value" lines for execve.
  [[nodiscard]] std::vector<std::string> to_lines() const;

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

// The name of reap_on_exit's watcher threads, as the system lists them.
inline constexpr const char* kWatcherThreadName = "child-watch";

// The six spellings of the proxy variables that children never get.
inline constexpr std::string_view kProxyVariables[] = {"HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY",
                                                       "http_proxy", "https_proxy", "all_proxy"};

// Where a child's stdout or stderr goes.
struct ChildOutput {
  enum class Kind { Null, Fd, Pipe };
  Kind kind = Kind::Null;
  int fd = -1;  // for Fd: borrowed, duplicated into the child

  static ChildOutput null() { return {}; }
  static ChildOutput to_fd(int fd) { return {Kind::Fd, fd}; }
  static ChildOutput pipe() { return {Kind::Pipe, -1}; }
};

struct SpawnOptions {
  std::filesystem::path program;      // run as is (no search path lookup)
  std::vector<std::string> args;      // argv[1..]; argv[0] is the program path
  Environment environment;            // the child's whole environment
  std::optional<std::filesystem::path> cwd;
  ChildOutput stdout_to;
  ChildOutput stderr_to;
  // The child is killed (SIGKILL) when the thread that started it ends, with this process or
  // on its own: for a child that must never outlive its caller, started on the thread that
  // waits for it. A parent that is gone by the time the child asks for this (killed between
  // the fork and the ask) is seen by the child, which then ends (exit code 127) without
  // running the program.
  bool end_with_parent = false;
  // As end_with_parent, and more: nothing the program starts outlives it either. The program
  // runs under a guard (a process of this library's own, which the handle names: its pid, its
  // waits), in a process group of its own below the guard, which adopts whatever the program's
  // tree orphans (it is their reaper). When the program ends, when the guard is asked to stop
  // (kill_group), and when the thread that started it ends (this process killed, too), the
  // guard ends the program's group and every process it adopted, and only then ends itself. Its
  // exit status is the program's (an end by a signal by the same signal); asked to stop, it ends
  // by SIGKILL. Not with hold_until_run.
  bool end_descendants_with_parent = false;
  // A descriptor the child gets as its descriptor 3 (an open lock it keeps held while it and
  // anything it starts runs, say); -1 for none. It stays the caller's.
  int pass_fd = -1;
  // The process a child that ends with its parent must find as its parent when it asks; this
  // process when unset. Tests name another to stand for a parent killed before the ask.
  std::optional<pid_t> expected_parent;
  // The child is made and set up (its session, descriptors, signals, folder: spawn returns
  // once it is), but runs the program only once ChildProcess::run_held lets it: the caller
  // first writes down its id where a later start finds it, so that no program runs that
  // nobody could find after this process was killed. A child whose parent is gone before that
  // (killed), or whose handle went, ends (exit code 127) without running the program.
  bool hold_until_run = false;
};

// True while a process of this id exists (one of another user, or one that has ended but is
// not yet reaped, included): a file or folder whose name carries its writer's pid may still be
// that writer's.
bool process_exists(pid_t pid);

// The exit code of a child that could not run its program after the fork (its parent gone
// before it could ask to end with it).
inline constexpr int kChildNotRunExitCode = 127;

// How a child ended.
class ExitStatus {
 public:
  ExitStatus() = default;
  explicit ExitStatus(int wait_status) : raw_(wait_status) {}

  [[nodiscard]] int raw() const { return raw_; }
  [[nodiscard]] bool success() const;
  [[nodiscard]] std::optional<int> code() const;    // exit code when it exited
  [[nodiscard]] std::optional<int> signal() const;  // signal number when killed
  // "exit code: <n>" or "signal: <n> (<NAME>)".
  [[nodiscard]] std::string display() const;

 private:
  int raw_ = 0;
};

// What wait_with_output collected.
struct ChildOutputs {
  std::optional<ExitStatus> status;  // none when the wait was cut short
  std::string out;
  std::string err;
  bool cancelled = false;  // the token was cancelled or its deadline passed
  bool timed_out = false;  // the wait's own limit passed
};

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(ChildProcess&&) noexcept;
  ChildProcess& operator=(ChildProcess&&) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Stops and joins the watcher of reap_on_exit and reaps the child if it has ended. A child
  // still running is left as it is (never killed, never waited for here): its owner ends and
  // waits for it, or hands it to a ChildReaper first.
  ~ChildProcess();

  static Result<ChildProcess> spawn(const SpawnOptions& options);

  // Lets a child started with hold_until_run run its program, and waits until it does: the
  // error is the spawn's own ("spawn <program>: <system error>") when it could not (the child
  // has then ended). Does nothing for a child that is not held, or no longer.
  Status run_held();

  [[nodiscard]] bool valid() const { return state_ != nullptr; }
  [[nodiscard]] pid_t pid() const;
  // True once the child has been reaped.
  [[nodiscard]] bool reaped() const;
  [[nodiscard]] std::optional<ExitStatus> exit_status() const;

  // Non-blocking: the status when the child has ended (and reaps it), else none.
  Result<std::optional<ExitStatus>> try_wait();
  // Blocks until the child ends.
  Result<ExitStatus> wait();
  // Waits until the child ends, `cancel` is cancelled (or its deadline passes) or `limit`
  // passes; none when cut short (the child is left running).
  Result<std::optional<ExitStatus>> wait_until(const CancelToken* cancel,
                                               std::optional<std::chrono::steady_clock::duration> limit);

  // Reads both output pipes at once until both close and the child ends, or until the
  // token or the limit cuts it short (the child is left running; the caller kills it).
  Result<ChildOutputs> wait_with_output(const CancelToken* cancel,
                                        std::optional<std::chrono::steady_clock::duration> limit);

  // Reaps the child the moment it ends, from a watcher thread that this handle owns and joins
  // when it goes, so that a child nobody waits for leaves no zombie behind; its status is kept
  // for `try_wait` and `wait`. Once per child; a second call, or a call on a reaped child, does
  // nothing. When no thread can be had, it fails and the child stays as it was, reaped by the
  // next check (or when the handle goes, once it has ended). Without a pidfd the watcher looks
  // every 20 ms.
  Status reap_on_exit();

  // Signals the child's process group (and the child); a no-op once it is reaped.
  // A child of end_descendants_with_parent is asked to stop instead: its guard ends the
  // program's tree, then itself (by SIGKILL).
  void kill_group(int signal_number = 9 /* SIGKILL */);
  // Signals only the child; a no-op once it is reaped.
  void kill(int signal_number = 9 /* SIGKILL */);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace velmor
