#include "velmor/process/child_process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

#include "velmor/base/text.h"

extern char** environ;

namespace velmor {

// ---- Environment ------------------------------------------------------------------------

Environment Environment::current() {
  Environment env;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view line(*entry);
    auto eq = line.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    env.entries_.emplace_back(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
  }
  return env;
}

std::optional<std::string> Environment::get(std::string_view name) const {
  for (const auto& [key, value] : entries_)
    if (key == name) return value;
  return std::nullopt;
}

void Environment::set(std::string_view name, std::string_view value) {
  bool replaced = false;
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->first == name) {
      if (replaced) {
        it = entries_.erase(it);
        continue;
      }
      it->second = std::string(value);
      replaced = true;
    }
    ++it;
  }
  if (!replaced) entries_.emplace_back(std::string(name), std::string(value));
}

void Environment::remove(std::string_view name) {
  std::erase_if(entries_, [&](const auto& entry) { return entry.first == name; });
}

std::vector<std::string> Environment::to_lines() const {
  std::vector<std::string> lines;
  lines.reserve(entries_.size());
  for (const auto& [key, value] : entries_) lines.push_back(key + "=" + value);
  return lines;
}

bool process_exists(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

// ---- ExitStatus -------------------------------------------------------------------------

bool ExitStatus::success() const { return WIFEXITED(raw_) && WEXITSTATUS(raw_) == 0; }

std::optional<int> ExitStatus::code() const {
  if (WIFEXITED(raw_)) return WEXITSTATUS(raw_);
  return std::nullopt;
}

std::optional<int> ExitStatus::signal() const {
  if (WIFSIGNALED(raw_)) return WTERMSIG(raw_);
  return std::nullopt;
}

std::string ExitStatus::display() const {
  if (auto c = code()) return "exit code: " + std::to_string(*c);
  if (auto s = signal()) {
    const char* abbrev = ::sigabbrev_np(*s);
    std::string out = "signal: " + std::to_string(*s);
    if (abbrev) out += std::string(" (SIG") + abbrev + ")";
    if (WCOREDUMP(raw_)) out += " (core dumped)";
    return out;
  }
  return "unrecognised wait status: " + std::to_string(raw_);
}

// ---- ChildProcess -----------------------------------------------------------------------

struct ChildProcess::State {
  pid_t pid = -1;
  // The child itself, whatever its pid later names: waits poll it instead of waiting on the
  // pid. None where the kernel offers no pidfd_open (before Linux 5.3, or a filter that
  // refuses it); waits then look at the child under the mutex from time to time.
  UniqueFd pidfd;
  std::mutex mutex;
  bool reaped = false;               // guarded by mutex
  std::optional<ExitStatus> status;  // guarded by mutex
  UniqueFd out;                      // read end of the stdout pipe
  UniqueFd err;                      // read end of the stderr pipe
  // The watcher of reap_on_exit, owned here: told to stop through `wake` and joined when the
  // handle goes. Set under the mutex; joined only by the handle's owner.
  std::thread watcher;
  UniqueFd wake;  // eventfd
  // A child of hold_until_run until run_held: this process's end of the socket the child
  // waits on, the read end of the pipe that brings its report of a program that could not
  // run, and the program's path for that error.
  UniqueFd go;
  UniqueFd exec_report;
  std::string program;
  // A child of end_descendants_with_parent: the pid is its guard's, asked to stop by SIGTERM.
  bool guarded = false;

  ~State() { stop_watching(); }

  // Reaps the child when it has ended; caller holds the mutex. The child is not reaped before
  // this runs, so its pid is still this child's and no other's.
  Result<std::optional<ExitStatus>> poll_locked() {
    if (reaped) return status;
    int raw = 0;
    pid_t got;
    do got = ::waitpid(pid, &raw, WNOHANG);
    while (got < 0 && errno == EINTR);
    if (got == 0) return std::nullopt;
    if (got < 0) return fail(std::string("wait for child: ") + os_error_text(errno));
    reaped = true;
    status = ExitStatus(raw);
    return status;
  }

  // Blocks until the child has ended (without a pidfd, for a pause at most); false when the
  // wait itself failed. Never waits on the pid, which may name another child by the time the
  // call is made.
  bool await_end() const {
    if (!pidfd) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollPauseMs));
      return true;
    }
    pollfd ended{pidfd.get(), POLLIN, 0};
    return ::poll(&ended, 1, -1) >= 0 || errno == EINTR;
  }

  // The watcher's loop: reaps the child the moment it ends (with a pidfd; else within a
  // pause), and ends when it is reaped, when the handle goes, or when the wait fails.
  void watch() {
    for (;;) {
      pollfd fds[2] = {{wake.get(), POLLIN, 0}, {pidfd.get(), POLLIN, 0}};
      const int ready = ::poll(fds, pidfd ? 2 : 1, pidfd ? -1 : kPollPauseMs);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || fds[0].revents != 0) return;
      std::lock_guard lock(mutex);
      auto polled = poll_locked();
      // Reaped, or not reapable at all: whoever asks next learns which.
      if (!polled || *polled) return;
      if (fds[1].revents != 0) return;  // ended but not yet reapable: left to the next check
    }
  }

  void stop_watching() {
    if (!watcher.joinable()) return;
    const std::uint64_t one = 1;
    (void)!::write(wake.get(), &one, sizeof one);
    watcher.join();
  }

  // How long a wait without a pidfd pauses between looks at the child.
  static constexpr int kPollPauseMs = 20;
};

namespace {

class SpawnAttributes {
 public:
  SpawnAttributes() { ok_ = ::posix_spawnattr_init(&attr_) == 0; }
  ~SpawnAttributes() {
    if (ok_) ::posix_spawnattr_destroy(&attr_);
  }
  posix_spawnattr_t* get() { return &attr_; }
  bool ok() const { return ok_; }

 private:
  posix_spawnattr_t attr_;
  bool ok_ = false;
};

class FileActions {
 public:
  FileActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
  ~FileActions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  posix_spawn_file_actions_t* get() { return &actions_; }
  bool ok() const { return ok_; }

 private:
  posix_spawn_file_actions_t actions_;
  bool ok_ = false;
};

Error spawn_error(const std::filesystem::path& program, int code, std::string_view what) {
  return Error(std::string(what) + " " + program.string() + ": " + os_error_text(code));
}

// Sets up one output stream of the child; a pipe's read end goes into `read_end`.
int route_output(FileActions& actions, const ChildOutput& target, int child_fd, UniqueFd& read_end,
                 UniqueFd& write_end) {
  switch (target.kind) {
    case ChildOutput::Kind::Null:
      return ::posix_spawn_file_actions_addopen(actions.get(), child_fd, "/dev/null", O_WRONLY, 0);
    case ChildOutput::Kind::Fd:
      return ::posix_spawn_file_actions_adddup2(actions.get(), target.fd, child_fd);
    case ChildOutput::Kind::Pipe: {
      int fds[2];
      if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
      read_end.reset(fds[0]);
      write_end.reset(fds[1]);
      return ::posix_spawn_file_actions_adddup2(actions.get(), fds[1], child_fd);
    }
  }
  return EINVAL;
}

// The program, its arguments and its environment as execve takes them. Points into itself
// and into the options: neither is moved nor changed while it is used.
struct ExecArguments {
  std::string program;
  std::string cwd_text;
  const char* cwd = nullptr;  // none: this process's working folder
  std::vector<std::string> lines;
  std::vector<char*> argv;
  std::vector<char*> envp;

  explicit ExecArguments(const SpawnOptions& options)
      : program(options.program.string()), lines(options.environment.to_lines()) {
    if (options.cwd) {
      cwd_text = options.cwd->string();
      cwd = cwd_text.c_str();
    }
    argv.push_back(program.data());
    for (const auto& arg : options.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    for (auto& line : lines) envp.push_back(line.data());
    envp.push_back(nullptr);
  }
  ExecArguments(const ExecArguments&) = delete;
  ExecArguments& operator=(const ExecArguments&) = delete;
};

// ---- Forked children --------------------------------------------------------------------

// What a forked child's side needs, all made before the fork: from the fork to the program's
// start it only makes async-signal-safe calls on these values.
struct ForkPlan {
  const char* program = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* cwd = nullptr;  // none: this process's working folder
  // The child's 0, 1, 2 and (when valid) 3, each at kFirstSource or above, so that placing
  // one never overwrites another still to be placed.
  int sources[4] = {-1, -1, -1, -1};
  int status_fd = -1;  // write end of the pipe that carries a failure's errno
  // A held child's end of the socket it waits on (at kFirstSource or above), and this
  // process's end, which the child must not keep open: it waits for the go or for this
  // process to be gone, which it sees as the socket's end once no one else has that end.
  int hold_fd = -1;
  int hold_peer = -1;
  bool end_with_parent = false;
  bool guard_descendants = false;  // end_descendants_with_parent: run the program under a guard
  pid_t parent = -1;
  int descriptor_limit = 1024;  // for kernels without close_range

  static constexpr int kFirstSource = 10;
};

[[noreturn]] void report_and_exit(int status_fd, int code) {
  (void)!::write(status_fd, &code, sizeof code);
  ::_exit(kChildNotRunExitCode);
}

// Closes every descriptor from `first` up but `keep_a` and `keep_b`.
void close_all_but(int first, int keep_a, int keep_b, int descriptor_limit) {
  if (keep_a > keep_b) std::swap(keep_a, keep_b);
  const auto close_span = [&](int from, int to) {  // [from, to], to < 0 for no end
    if (to >= 0 && from > to) return;
    if (::close_range(static_cast<unsigned>(from), to < 0 ? ~0U : static_cast<unsigned>(to), 0) == 0) return;
    const int end = to < 0 ? descriptor_limit - 1 : to;
    for (int fd = from; fd <= end; ++fd) (void)::close(fd);
  };
  close_span(first, keep_a - 1);
  close_span(keep_a + 1, keep_b - 1);
  close_span(keep_b + 1, -1);
}

// A held child says it is ready (one byte), then waits here for the go (one byte); the
// socket's end without it means its parent is gone, or let it go, and it ends without running
// the program.
void wait_for_go(const ForkPlan& plan) {
  char go = 0;
  ssize_t got;
  do got = ::write(plan.hold_fd, &go, 1);
  while (got < 0 && errno == EINTR);
  if (got != 1) ::_exit(kChildNotRunExitCode);
  do got = ::read(plan.hold_fd, &go, 1);
  while (got < 0 && errno == EINTR);
  if (got != 1) ::_exit(kChildNotRunExitCode);
}

// ---- The guard of end_descendants_with_parent --------------------------------------------
// It runs in the forked child, where only async-signal-safe calls are made: raw system calls,
// no allocation.

// A decimal number's text into `out` (at least 11 bytes), without its end; returns its length.
std::size_t decimal_text(pid_t value, char* out) {
  char digits[16];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  for (std::size_t i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
  return count;
}

// The parent id of a process from /proc/<pid>/stat (the field after the state, which follows
// the last ')'); -1 when it cannot be read.
pid_t parent_of(int proc, pid_t pid) {
  char name[32];
  std::size_t length = decimal_text(pid, name);
  const char kStat[] = "/stat";
  for (char c : kStat) name[length++] = c;  // with its NUL
  const int fd = ::openat(proc, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[1024];
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return -1;
  text[got] = '\0';
  const char* close = nullptr;
  for (const char* at = text; *at; ++at)
    if (*at == ')') close = at;
  if (!close || close[1] != ' ' || !close[2] || close[3] != ' ') return -1;
  pid_t parent = 0;
  for (const char* at = close + 4; *at >= '0' && *at <= '9'; ++at) parent = parent * 10 + (*at - '0');
  return parent;
}

// Sends SIGKILL to every process whose parent is `parent` (the guard's children: the program,
// and whatever its tree orphaned).
void kill_children_of(pid_t parent) {
  const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0) return;
  struct LinuxDirent64 {
    std::uint64_t ino;
    std::int64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[1];
  };
  alignas(8) char buffer[4096];
  for (;;) {
    const long got = ::syscall(SYS_getdents64, proc, buffer, sizeof buffer);
    if (got <= 0) break;
    for (long at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const LinuxDirent64*>(buffer + at);
      at += entry->reclen;
      pid_t pid = 0;
      const char* c = entry->name;
      for (; *c >= '0' && *c <= '9'; ++c) pid = pid * 10 + (*c - '0');
      if (*c != '\0' || pid <= 0 || pid == parent) continue;
      if (parent_of(proc, pid) == parent) (void)::kill(pid, SIGKILL);
    }
  }
  ::close(proc);
}

// Ends the program's group and every child of the guard, over and over as orphans of the
// ended ones are adopted, until the guard has no child left.
void end_program_tree(pid_t guard, pid_t program) {
  (void)::kill(-program, SIGKILL);
  for (;;) {
    kill_children_of(guard);
    int raw = 0;
    const pid_t got = ::waitpid(-1, &raw, 0);
    if (got < 0 && errno == ECHILD) return;
  }
}

// Ends the guard by the signal that ended the program, so that its status reads as the
// program's (without a core of the guard's own).
[[noreturn]] void end_by_signal(pid_t guard, int signal_number) {
  const rlimit no_core{0, 0};
  (void)::setrlimit(RLIMIT_CORE, &no_core);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  (void)::sigaction(signal_number, &default_action, nullptr);
  sigset_t only;
  ::sigemptyset(&only);
  ::sigaddset(&only, signal_number);
  (void)::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  (void)::kill(guard, signal_number);
  ::_exit(128 + signal_number);  // a signal whose default is to go on
}

// The guard: forks the program into a group of its own, adopts what its tree orphans, and waits
// for the program's end or for the word to stop (its parent's end, or kill_group); then it ends
// the program's tree (end_program_tree) and itself.
[[noreturn]] void guard_program(const ForkPlan& plan) {
  const pid_t guard = ::getpid();
  sigset_t watched;
  ::sigemptyset(&watched);
  for (int signal_number : {SIGCHLD, SIGTERM, SIGHUP, SIGINT, SIGQUIT}) ::sigaddset(&watched, signal_number);
  if (::sigprocmask(SIG_BLOCK, &watched, nullptr) != 0) report_and_exit(plan.status_fd, errno);
  // A parent that ended before the block may have ended this guard already; one that ended
  // since is seen here, and nothing is started.
  if (::getppid() != plan.parent) ::_exit(kChildNotRunExitCode);
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) report_and_exit(plan.status_fd, errno);
  const pid_t program = ::fork();
  if (program < 0) report_and_exit(plan.status_fd, errno);
  if (program == 0) {
    (void)::setpgid(0, 0);
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) report_and_exit(plan.status_fd, errno);
    if (::getppid() != guard) ::_exit(kChildNotRunExitCode);
    sigset_t empty;
    ::sigemptyset(&empty);
    if (::sigprocmask(SIG_SETMASK, &empty, nullptr) != 0) report_and_exit(plan.status_fd, errno);
    ::execve(plan.program, plan.argv, plan.envp);
    report_and_exit(plan.status_fd, errno);
  }
  (void)::setpgid(program, program);  // whichever of the two calls runs first makes the group
  // The guard keeps none of the program's descriptors (the status pipe included: it closes for
  // the parent once the program runs), so that the program's output ends with its tree.
  if (::close_range(0, ~0U, 0) != 0) {
    for (int fd = 0; fd < plan.descriptor_limit; ++fd) (void)::close(fd);
  }
  for (;;) {
    siginfo_t info;
    const int got = ::sigwaitinfo(&watched, &info);
    if (got < 0) continue;
    if (got != SIGCHLD) {
      end_program_tree(guard, program);
      end_by_signal(guard, SIGKILL);
    }
    int raw = 0;
    pid_t ended;
    while ((ended = ::waitpid(-1, &raw, WNOHANG)) > 0) {
      if (ended != program) continue;
      end_program_tree(guard, program);
      if (WIFEXITED(raw)) ::_exit(WEXITSTATUS(raw));
      end_by_signal(guard, WIFSIGNALED(raw) ? WTERMSIG(raw) : SIGKILL);
    }
  }
}

// The child's side of the fork: a session of its own, the parent's death as its own, default
// signals and an empty mask, its descriptors, its folder, a held child's wait for the go, then
// the program.
[[noreturn]] void run_forked(const ForkPlan& plan) {
  if (plan.hold_peer >= 0) (void)::close(plan.hold_peer);
  if (::setsid() < 0) report_and_exit(plan.status_fd, errno);
  if (plan.end_with_parent) {
    // A guard hears of its parent's end (SIGTERM, which it waits for) and ends the program's
    // tree first; any other child simply ends.
    if (::prctl(PR_SET_PDEATHSIG, plan.guard_descendants ? SIGTERM : SIGKILL) != 0)
      report_and_exit(plan.status_fd, errno);
    // A parent killed before the ask was not seen by it: the child has another parent by now
    // and must not run on alone. Nobody waits for its report.
    if (::getppid() != plan.parent) ::_exit(kChildNotRunExitCode);
  }
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (signal_number == SIGKILL || signal_number == SIGSTOP) continue;
    (void)::sigaction(signal_number, &default_action, nullptr);  // the C library's own refuse
  }
  sigset_t empty;
  ::sigemptyset(&empty);
  if (::sigprocmask(SIG_SETMASK, &empty, nullptr) != 0) report_and_exit(plan.status_fd, errno);
  int next_free = 0;
  for (int target = 0; target < 4; ++target) {
    if (plan.sources[target] < 0) break;
    if (::dup2(plan.sources[target], target) < 0) report_and_exit(plan.status_fd, errno);
    next_free = target + 1;
  }
  // Everything above is closed by the start of the program; the status pipe is still needed
  // until then.
  if (::close_range(static_cast<unsigned>(next_free), ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = next_free; fd < plan.descriptor_limit; ++fd) (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  if (plan.cwd && ::chdir(plan.cwd) != 0) report_and_exit(plan.status_fd, errno);
  if (plan.hold_fd >= 0) {
    // While it waits it keeps nothing else of its parent open (a lock, another child's pipe).
    close_all_but(next_free, plan.hold_fd, plan.status_fd, plan.descriptor_limit);
    wait_for_go(plan);
  }
  if (plan.guard_descendants) guard_program(plan);
  ::execve(plan.program, plan.argv, plan.envp);
  report_and_exit(plan.status_fd, errno);
}

// A copy of `fd` at ForkPlan::kFirstSource or above, close-on-exec here.
Result<UniqueFd> high_copy(int fd, const std::filesystem::path& program) {
  UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, ForkPlan::kFirstSource));
  if (!copy) return fail(spawn_error(program, errno, "spawn"));
  return copy;
}

Result<UniqueFd> null_device(int flags, const std::filesystem::path& program) {
  UniqueFd opened(::open("/dev/null", flags | O_CLOEXEC));
  if (!opened) return fail(spawn_error(program, errno, "spawn"));
  return high_copy(opened.get(), program);
}

// The source of one output stream of a forked child; a pipe's read end goes into `read_end`.
Result<UniqueFd> output_source(const ChildOutput& target, UniqueFd& read_end, const std::filesystem::path& program) {
  switch (target.kind) {
    case ChildOutput::Kind::Null:
      return null_device(O_WRONLY, program);
    case ChildOutput::Kind::Fd:
      return high_copy(target.fd, program);
    case ChildOutput::Kind::Pipe: {
      int fds[2];
      if (::pipe2(fds, O_CLOEXEC) != 0) return fail(spawn_error(program, errno, "spawn"));
      read_end.reset(fds[0]);
      UniqueFd write_end(fds[1]);
      return high_copy(write_end.get(), program);
    }
  }
  return fail(spawn_error(program, EINVAL, "spawn"));
}

// A child started by a fork (see ForkPlan), with its pid and the read ends of its pipes; a
// held one with this process's end of the socket it waits on and its report pipe.
struct Forked {
  pid_t pid = -1;
  UniqueFd out;
  UniqueFd err;
  UniqueFd go;
  UniqueFd exec_report;
};

// Reads a child's report: the errno of the step that failed (after which it has ended), or
// none once the pipe closed as the program started.
std::optional<int> read_exec_report(int report) {
  int code = 0;
  ssize_t got;
  do got = ::read(report, &code, sizeof code);
  while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof code)) return code;
  return std::nullopt;
}

void reap_blocking(pid_t pid) {
  int ignored = 0;
  while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
  }
}

Result<Forked> fork_child(const SpawnOptions& options, const ExecArguments& exec) {
  const auto& program = options.program;
  Forked forked;
  VELMOR_TRY(UniqueFd in, null_device(O_RDONLY, program));
  VELMOR_TRY(UniqueFd out, output_source(options.stdout_to, forked.out, program));
  VELMOR_TRY(UniqueFd err, output_source(options.stderr_to, forked.err, program));
  UniqueFd passed;
  if (options.pass_fd >= 0) {
    VELMOR_TRY(passed, high_copy(options.pass_fd, program));
  }
  UniqueFd go_child;
  if (options.hold_until_run) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
      return fail(spawn_error(program, errno, "spawn"));
    forked.go.reset(pair[0]);
    UniqueFd child_end(pair[1]);
    VELMOR_TRY(go_child, high_copy(child_end.get(), program));
  }
  int status_pipe[2];
  if (::pipe2(status_pipe, O_CLOEXEC) != 0) return fail(spawn_error(program, errno, "spawn"));
  UniqueFd status_read(status_pipe[0]);
  // High too, so that placing the child's 0 to 3 never overwrites it.
  UniqueFd status_low(status_pipe[1]);
  VELMOR_TRY(UniqueFd status_write, high_copy(status_low.get(), program));
  status_low.reset();

  ForkPlan plan;
  plan.program = exec.program.c_str();
  plan.argv = exec.argv.data();
  plan.envp = exec.envp.data();
  plan.cwd = exec.cwd;
  plan.sources[0] = in.get();
  plan.sources[1] = out.get();
  plan.sources[2] = err.get();
  plan.sources[3] = passed.get();
  plan.status_fd = status_write.get();
  plan.hold_fd = go_child.get();
  plan.hold_peer = forked.go.get();
  plan.end_with_parent = options.end_with_parent || options.end_descendants_with_parent;
  plan.guard_descendants = options.end_descendants_with_parent && !options.hold_until_run;
  plan.parent = options.expected_parent.value_or(::getpid());
  if (rlimit limit{}; ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    plan.descriptor_limit = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));

  // No handler of this process may run in the child before it has reset them all.
  sigset_t all, previous;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = ::fork();
  if (pid == 0) run_forked(plan);
  const int fork_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (pid < 0) return fail(spawn_error(program, fork_error, "spawn"));

  // The child's report: nothing (the pipe closed as the program started) or the errno of the
  // step that failed, after which it has ended. A held child reports once it is let go.
  status_write.reset();
  forked.pid = pid;
  if (options.hold_until_run) {
    // Ready (in its session, with its descriptors, waiting for the go), or it failed on the
    // way there and said why.
    char ready = 0;
    ssize_t got;
    do got = ::read(forked.go.get(), &ready, 1);
    while (got < 0 && errno == EINTR);
    if (got == 1) {
      forked.exec_report = std::move(status_read);
      return forked;
    }
    const int read_error = got < 0 ? errno : ECHILD;  // ECHILD: it ended without a word
    const int code = read_exec_report(status_read.get()).value_or(read_error);
    reap_blocking(pid);
    return fail(spawn_error(program, code, "spawn"));
  }
  if (auto code = read_exec_report(status_read.get())) {
    reap_blocking(pid);
    return fail(spawn_error(program, *code, "spawn"));
  }
  return forked;
}

}  // namespace

ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    ChildProcess old(std::move(*this));
    state_ = std::move(other.state_);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  if (!state_) return;
  state_->stop_watching();
  // An ended child is reaped here; one still running is its owner's to end and wait for, or
  // to hand to a ChildReaper: no wait is left behind that nobody owns.
  std::lock_guard lock(state_->mutex);
  (void)state_->poll_locked();
}

Result<ChildProcess> ChildProcess::spawn(const SpawnOptions& options) {
  const ExecArguments exec(options);
  auto state = std::make_shared<State>();
  if (options.end_with_parent || options.end_descendants_with_parent || options.pass_fd >= 0 ||
      options.hold_until_run) {
    VELMOR_TRY(Forked forked, fork_child(options, exec));
    state->pid = forked.pid;
    state->out = std::move(forked.out);
    state->err = std::move(forked.err);
    state->go = std::move(forked.go);
    state->exec_report = std::move(forked.exec_report);
    if (options.hold_until_run) state->program = options.program.string();
    state->guarded = options.end_descendants_with_parent && !options.hold_until_run;
  } else {
    SpawnAttributes attributes;
    FileActions actions;
    if (!attributes.ok() || !actions.ok()) return fail(spawn_error(options.program, ENOMEM, "spawn"));

    sigset_t empty_mask;
    sigset_t default_signals;
    ::sigemptyset(&empty_mask);
    ::sigfillset(&default_signals);
    ::sigdelset(&default_signals, SIGKILL);
    ::sigdelset(&default_signals, SIGSTOP);
    int rc = ::posix_spawnattr_setflags(attributes.get(),
                                        POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (rc == 0) rc = ::posix_spawnattr_setsigmask(attributes.get(), &empty_mask);
    if (rc == 0) rc = ::posix_spawnattr_setsigdefault(attributes.get(), &default_signals);
    if (rc != 0) return fail(spawn_error(options.program, rc, "spawn"));

    UniqueFd out_write, err_write;
    rc = ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    if (rc == 0) rc = route_output(actions, options.stdout_to, 1, state->out, out_write);
    if (rc == 0) rc = route_output(actions, options.stderr_to, 2, state->err, err_write);
    if (rc == 0) rc = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
    if (rc == 0 && exec.cwd) rc = ::posix_spawn_file_actions_addchdir_np(actions.get(), exec.cwd);
    if (rc != 0) return fail(spawn_error(options.program, rc, "spawn"));

    pid_t pid = -1;
    rc = ::posix_spawn(&pid, exec.program.c_str(), actions.get(), attributes.get(), exec.argv.data(),
                       exec.envp.data());
    if (rc != 0) return fail(spawn_error(options.program, rc, "spawn"));
    state->pid = pid;
  }
  // Taken before anyone can reap the child, so it names this child for good.
  state->pidfd.reset(static_cast<int>(::syscall(SYS_pidfd_open, state->pid, 0)));
  ChildProcess child;
  child.state_ = std::move(state);
  return child;
}

Status ChildProcess::run_held() {
  if (!state_ || !state_->go) return {};
  UniqueFd go = std::move(state_->go);
  UniqueFd report = std::move(state_->exec_report);
  const char byte = 1;
  ssize_t sent;
  do sent = ::send(go.get(), &byte, 1, MSG_NOSIGNAL);
  while (sent < 0 && errno == EINTR);
  const int send_error = sent == 1 ? 0 : errno;
  go.reset();
  // Its report comes once the program runs (the pipe closes) or could not (an errno). A child
  // that ended before it got the go (killed meanwhile) did neither: the send failed.
  auto code = read_exec_report(report.get());
  if (!code && send_error == 0) return {};
  (void)wait();
  return fail(spawn_error(state_->program, code.value_or(send_error), "spawn"));
}

pid_t ChildProcess::pid() const { return state_ ? state_->pid : -1; }

bool ChildProcess::reaped() const {
  if (!state_) return true;
  std::lock_guard lock(state_->mutex);
  return state_->reaped;
}

std::optional<ExitStatus> ChildProcess::exit_status() const {
  if (!state_) return std::nullopt;
  std::lock_guard lock(state_->mutex);
  return state_->status;
}

Result<std::optional<ExitStatus>> ChildProcess::try_wait() {
  if (!state_) return fail("no child process");
  std::lock_guard lock(state_->mutex);
  return state_->poll_locked();
}

Result<ExitStatus> ChildProcess::wait() {
  if (!state_) return fail("no child process");
  for (;;) {
    {
      std::lock_guard lock(state_->mutex);
      auto polled = state_->poll_locked();
      if (!polled) return std::unexpected(polled.error());
      if (*polled) return **polled;
    }
    if (!state_->await_end()) return fail(std::string("wait for child: ") + os_error_text(errno));
  }
}

Result<std::optional<ExitStatus>> ChildProcess::wait_until(const CancelToken* cancel,
                                                           std::optional<std::chrono::steady_clock::duration> limit) {
  if (!state_) return fail("no child process");
  const auto start = std::chrono::steady_clock::now();
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    auto polled = try_wait();
    if (!polled || *polled) return polled;
    if (cancel && cancel->cancelled()) return std::nullopt;
    auto now = std::chrono::steady_clock::now();
    if (limit && now - start >= *limit) return std::nullopt;
    auto step = std::chrono::steady_clock::duration(pause);
    if (limit) step = std::min(step, *limit - (now - start));
    if (cancel) cancel->sleep_for(step);
    else std::this_thread::sleep_for(step);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

Result<ChildOutputs> ChildProcess::wait_with_output(const CancelToken* cancel,
                                                    std::optional<std::chrono::steady_clock::duration> limit) {
  if (!state_) return fail("no child process");
  ChildOutputs outputs;
  const auto start = std::chrono::steady_clock::now();
  auto time_left = [&]() -> std::optional<std::chrono::steady_clock::duration> {
    if (!limit) return std::nullopt;
    auto spent = std::chrono::steady_clock::now() - start;
    return spent >= *limit ? std::chrono::steady_clock::duration::zero() : *limit - spent;
  };

  UniqueFd out = std::move(state_->out);
  UniqueFd err = std::move(state_->err);
  char buffer[16384];
  while (out || err) {
    if (cancel && cancel->cancelled()) {
      outputs.cancelled = true;
      return outputs;
    }
    auto left = time_left();
    if (left && left->count() == 0) {
      outputs.timed_out = true;
      return outputs;
    }
    pollfd fds[2];
    int count = 0;
    if (out) fds[count++] = {out.get(), POLLIN, 0};
    if (err) fds[count++] = {err.get(), POLLIN, 0};
    int timeout_ms = 50;
    if (left) timeout_ms = static_cast<int>(std::min<long long>(
                  timeout_ms, std::chrono::ceil<std::chrono::milliseconds>(*left).count()));
    int ready = ::poll(fds, count, timeout_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return fail(std::string("read child output: ") + os_error_text(errno));
    }
    for (int i = 0; i < count; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      bool is_out = out && fds[i].fd == out.get();
      ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) {
        (is_out ? out : err).reset();
        continue;
      }
      (is_out ? outputs.out : outputs.err).append(buffer, static_cast<std::size_t>(got));
    }
  }
  auto left = time_left();
  auto status = wait_until(cancel, left);
  if (!status) return std::unexpected(status.error());
  if (!*status) {
    if (cancel && cancel->cancelled()) outputs.cancelled = true;
    else outputs.timed_out = true;
    return outputs;
  }
  outputs.status = **status;
  return outputs;
}

Status ChildProcess::reap_on_exit() {
  if (!state_) return {};
  State& state = *state_;
  std::lock_guard lock(state.mutex);
  if (state.reaped || state.watcher.joinable()) return {};
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC));
  if (!wake) return fail("watch child " + std::to_string(state.pid) + ": " + os_error_text(errno));
  state.wake = std::move(wake);
  try {
    state.watcher = std::thread([&state] {
      ::pthread_setname_np(::pthread_self(), kWatcherThreadName);
      state.watch();
    });
  } catch (const std::system_error& error) {
    // Not watched: the child is reaped by the next check, or when the handle goes.
    state.wake.reset();
    return fail("watch child " + std::to_string(state.pid) + ": " + error.what());
  }
  return {};
}

void ChildProcess::kill_group(int signal_number) {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  if (state_->reaped) return;
  if (state_->guarded) {
    // The guard ends the program's tree, then itself; a signal of the caller's to the guard
    // alone would leave the tree behind.
    ::kill(state_->pid, SIGTERM);
    return;
  }
  ::kill(-state_->pid, signal_number);
  ::kill(state_->pid, signal_number);
}

void ChildProcess::kill(int signal_number) {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  if (state_->reaped) return;
  ::kill(state_->pid, signal_number);
}

}  // namespace velmor
