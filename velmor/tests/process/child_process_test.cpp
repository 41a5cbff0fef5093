#include "velmor/process/child_process.h"
#include "velmor/process/child_reaper.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "support/processes.h"
#include "support/temp_home.h"

namespace velmor {
namespace {

using velmor_test::process_alive;
using velmor_test::test_program;

SpawnOptions helper(std::vector<std::string> args) {
  SpawnOptions options;
  options.program = test_program("process_tree_helper");
  options.args = std::move(args);
  options.environment = Environment::current();
  options.stdout_to = ChildOutput::pipe();
  options.stderr_to = ChildOutput::pipe();
  return options;
}

// Starts a child; one held before its program runs is let run at once.
Result<ChildProcess> start(const SpawnOptions& options) {
  auto child = ChildProcess::spawn(options);
  if (!child) return child;
  if (auto ran = child->run_held(); !ran) return std::unexpected(std::move(ran.error()));
  return child;
}

std::string run_for_stdout(SpawnOptions options) {
  auto child = start(options);
  EXPECT_TRUE(child) << child.error().joined();
  if (!child) return {};
  auto output = child->wait_with_output(nullptr, std::chrono::seconds(30));
  EXPECT_TRUE(output && output->status);
  return output ? output->out : std::string();
}

TEST(ChildProcessTest, ExitStatusText) {
  struct Case {
    int raw;
    std::string text;
    bool success;
  };
  const Case cases[] = {
      {0, "exit code: 0", true},
      {3 << 8, "exit code: 3", false},
      {SIGKILL, "signal: 9 (SIGKILL)", false},
      {SIGTERM, "signal: 15 (SIGTERM)", false},
  };
  for (const auto& c : cases) {
    ExitStatus status(c.raw);
    EXPECT_EQ(status.display(), c.text);
    EXPECT_EQ(status.success(), c.success);
  }
}

// The ways a child is started: by posix_spawn, and forked, for a child that ends with its
// parent or one held before it runs its program. All give the child the same start: session,
// descriptors, signals, environment.
struct StartWay {
  const char* name;
  bool end_with_parent;
  bool held = false;
};

void PrintTo(const StartWay& way, std::ostream* out) { *out << way.name; }

class ChildStartTest : public ::testing::TestWithParam<StartWay> {
 protected:
  SpawnOptions helper(std::vector<std::string> args) const {
    SpawnOptions options = velmor::helper(std::move(args));
    options.end_with_parent = GetParam().end_with_parent;
    options.hold_until_run = GetParam().held;
    return options;
  }
};

INSTANTIATE_TEST_SUITE_P(Ways, ChildStartTest,
                         ::testing::Values(StartWay{"spawned", false}, StartWay{"forked", true},
                                           StartWay{"held", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(ChildStartTest, ReportsExitCodesOfRealChildren) {
  auto child = start(helper({"exit", "7"}));
  ASSERT_TRUE(child) << child.error().joined();
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code(), 7);
  EXPECT_TRUE(child->reaped());
  // A second wait gives the same answer without touching the pid again.
  EXPECT_EQ(child->wait()->code(), 7);
}

TEST_P(ChildStartTest, MissingProgramIsAnError) {
  SpawnOptions options = helper({});
  options.program = "/nonexistent/program";
  auto child = start(options);
  ASSERT_FALSE(child);
  EXPECT_NE(child.error().joined().find("/nonexistent/program"), std::string::npos);
}

TEST_P(ChildStartTest, EnvironmentIsExactlyTheGivenList) {
  Environment env = Environment::current();
  env.set("VELMOR_CHILD_PROBE", "first");
  env.set("VELMOR_CHILD_PROBE", "second");
  SpawnOptions options = helper({"env", "VELMOR_CHILD_PROBE"});
  options.environment = env;
  EXPECT_EQ(run_for_stdout(options), "second");

  env.remove("VELMOR_CHILD_PROBE");
  options.environment = env;
  EXPECT_EQ(run_for_stdout(options), "<unset>");
  EXPECT_FALSE(env.get("VELMOR_CHILD_PROBE"));
}

TEST_P(ChildStartTest, ChildGetsOnlyStandardDescriptorsAndDefaultSignals) {
  // A descriptor without close-on-exec in the parent must still not reach the child.
  int leaky = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaky, 0);
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  auto old_pipe = ::signal(SIGPIPE, SIG_IGN);

  std::string fds = run_for_stdout(helper({"fds"}));
  std::string signals = run_for_stdout(helper({"signals"}));

  ::signal(SIGPIPE, old_pipe);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::close(leaky);
  EXPECT_EQ(fds, "0\n1\n2\n");
  // Standard signals 1..31 only: the C library's internal real-time signals are its own business.
  auto mask_of = [&](const std::string& key) {
    auto at = signals.find(key);
    return at == std::string::npos ? ~0ull : std::stoull(signals.substr(at + key.size() + 1, 16), nullptr, 16);
  };
  EXPECT_EQ(mask_of("SigBlk:") & 0x7fffffffull, 0ull) << signals;
  EXPECT_EQ(mask_of("SigIgn:") & 0x7fffffffull, 0ull) << signals;
}

TEST(ChildProcessTest, ChattyChildDoesNotBlockOnEitherPipe) {
  auto child = ChildProcess::spawn(helper({"chatter", "1048576"}));
  ASSERT_TRUE(child);
  auto output = child->wait_with_output(nullptr, std::chrono::seconds(60));
  ASSERT_TRUE(output);
  ASSERT_TRUE(output->status);
  EXPECT_TRUE(output->status->success());
  EXPECT_EQ(output->out.size(), 1048576u);
  EXPECT_EQ(output->err.size(), 1048576u);
}

TEST_P(ChildStartTest, OutputGoesToAGivenDescriptor) {
  velmor_test::TempDir dir;
  const auto log = dir.path() / "out.log";
  int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  SpawnOptions options = helper({"env", "HOME"});
  options.environment = Environment();
  options.stdout_to = ChildOutput::to_fd(fd);
  auto child = start(options);
  ::close(fd);
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->wait());
  std::ifstream in(log);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), "<unset>");
}

TEST(ChildProcessTest, WaitLimitAndCancellationLeaveTheChildRunning) {
  auto child = ChildProcess::spawn(helper({"sleep"}));
  ASSERT_TRUE(child);
  auto limited = child->wait_until(nullptr, std::chrono::milliseconds(50));
  ASSERT_TRUE(limited);
  EXPECT_FALSE(*limited);

  CancelToken cancel;
  cancel.cancel();
  auto cancelled = child->wait_with_output(&cancel, std::nullopt);
  ASSERT_TRUE(cancelled);
  EXPECT_TRUE(cancelled->cancelled);
  EXPECT_FALSE(cancelled->status);
  EXPECT_TRUE(process_alive(child->pid()));

  auto timed = child->wait_with_output(nullptr, std::chrono::milliseconds(50));
  ASSERT_TRUE(timed);
  EXPECT_TRUE(timed->timed_out);

  EXPECT_FALSE(*child->try_wait());
  child->kill_group();
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal(), SIGKILL);
}

TEST_P(ChildStartTest, GroupKillReachesTheGrandchild) {
  velmor_test::TempDir dir;
  const auto pids = dir.path() / "pids";
  auto child = start(helper({"tree", pids.string()}));
  ASSERT_TRUE(child);
  ASSERT_TRUE(velmor_test::eventually([&] { return std::filesystem::exists(pids); }));
  pid_t self = 0, grandchild = 0;
  std::ifstream(pids) >> self >> grandchild;
  EXPECT_EQ(self, child->pid());
  EXPECT_EQ(::getpgid(child->pid()), child->pid()) << "the child leads its own group";
  EXPECT_EQ(::getsid(child->pid()), child->pid()) << "the child leads its own session";
  child->kill_group();
  ASSERT_TRUE(child->wait());
  EXPECT_TRUE(velmor_test::eventually([&] { return !process_alive(grandchild); }));
}

// A child nobody waits for, killed from outside: with `reap_on_exit` it is collected the
// moment it dies (no zombie left for a later query to find), and its status is kept.
TEST(ChildProcessTest, AChildToldToBeReapedLeavesNoZombieWhenItDies) {
  auto child = ChildProcess::spawn(helper({"sleep"}));
  ASSERT_TRUE(child) << child.error().joined();
  const pid_t pid = child->pid();
  child->reap_on_exit();
  child->reap_on_exit();  // once per child
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  // Gone from the process table with nobody asking: no longer our child at all.
  ASSERT_TRUE(velmor_test::eventually([&] {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD;
  }));
  EXPECT_TRUE(child->reaped());
  auto status = child->try_wait();
  ASSERT_TRUE(status && *status);
  EXPECT_EQ((*status)->signal(), SIGKILL);
  EXPECT_EQ(child->wait()->signal(), SIGKILL);
  child->kill_group();  // a no-op: the pid is no longer ours
}

// The watcher threads of this process, by the name they give themselves.
int watcher_threads() {
  int count = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == kWatcherThreadName) ++count;
  }
  return count;
}

bool no_longer_our_child(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD;
}

// A watcher belongs to its handle: when the handle goes, whether its child still runs or has
// ended, the watcher is stopped and joined, none left waiting; a child still running is then
// its owner's to wait for.
TEST(ChildProcessTest, AWatcherEndsWithItsHandle) {
  ASSERT_EQ(watcher_threads(), 0);
  std::vector<pid_t> running;
  {
    std::vector<ChildProcess> children;
    for (int i = 0; i < 8; ++i) {
      auto child = ChildProcess::spawn(helper({i % 2 == 0 ? "sleep" : "exit", "0"}));
      ASSERT_TRUE(child) << child.error().joined();
      ASSERT_TRUE(child->reap_on_exit());
      if (i % 2 == 0) running.push_back(child->pid());
      children.push_back(std::move(*child));
    }
    ASSERT_TRUE(velmor_test::eventually([] { return watcher_threads() == 4; }))
        << "the children that exited are reaped and their watchers end";
  }
  EXPECT_EQ(watcher_threads(), 0) << "every watcher was joined with its handle";
  // Nothing waits for the children still running behind the handles' backs: they stay this
  // process's children until their owner (here the test) waits for them.
  for (pid_t pid : running) ASSERT_EQ(::kill(pid, SIGKILL), 0);
  for (pid_t pid : running) {
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status));
  }
}

// The threads of this process.
int threads() {
  int count = 0;
  std::error_code ec;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) ++count;
  return count;
}

// Blocks until the child has ended, without reaping it.
void await_end_unreaped(pid_t pid) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
}

// A handle that goes reaps its child when it has ended; a child still running is left to its
// owner, and no thread is started for it: no wait runs that nobody owns.
TEST(ChildProcessTest, ADroppedHandleReapsAnEndedChildAndStartsNoWaitForARunningOne) {
  pid_t ended = -1;
  {
    auto child = ChildProcess::spawn(helper({"exit", "0"}));
    ASSERT_TRUE(child) << child.error().joined();
    ended = child->pid();
    await_end_unreaped(ended);
  }
  EXPECT_TRUE(no_longer_our_child(ended)) << "reaped as the handle went";

  const int before = threads();
  pid_t running = -1;
  {
    auto child = ChildProcess::spawn(helper({"sleep"}));
    ASSERT_TRUE(child) << child.error().joined();
    running = child->pid();
  }
  EXPECT_EQ(threads(), before) << "no thread waits for the child behind its owner's back";
  EXPECT_TRUE(velmor_test::process_alive(running)) << "never killed";
  ASSERT_EQ(::kill(running, SIGKILL), 0);
  int status = 0;
  EXPECT_EQ(::waitpid(running, &status, 0), running) << "still this process's child, for its owner to wait for";
}

// A reaper is the owner of waits for children let go while they run: each is reaped the moment
// it ends, with nobody asking (one already watched, one not yet, one that had ended before
// it was handed over), and once the reaper goes no watcher of its is left. A child still
// running then is left as it is.
TEST(ChildReaperTest, ReapsEachAdoptedChildWhenItEndsAndJoinsEveryWaitAtItsEnd) {
  ASSERT_EQ(watcher_threads(), 0);
  pid_t last = -1;
  {
    ChildReaper reaper;
    std::vector<pid_t> pids;
    auto watched = ChildProcess::spawn(helper({"sleep"}));
    auto plain = ChildProcess::spawn(helper({"sleep"}));
    auto ended = ChildProcess::spawn(helper({"exit", "3"}));
    ASSERT_TRUE(watched && plain && ended);
    ASSERT_TRUE(watched->reap_on_exit());
    await_end_unreaped(ended->pid());
    for (ChildProcess* child : {&*watched, &*plain, &*ended}) {
      pids.push_back(child->pid());
      reaper.adopt(std::move(*child));
    }
    reaper.adopt(ChildProcess());  // nothing to hold
    EXPECT_TRUE(velmor_test::eventually([&] { return no_longer_our_child(pids[2]); })) << "ended before the hand-over";
    for (pid_t pid : {pids[0], pids[1]}) {
      EXPECT_TRUE(velmor_test::process_alive(pid)) << "a reaper never signals";
      ASSERT_EQ(::kill(pid, SIGKILL), 0);
    }
    for (pid_t pid : pids) EXPECT_TRUE(velmor_test::eventually([&] { return no_longer_our_child(pid); })) << pid;

    // The next adoption lets the reaped ones go: only the new child's watcher is left.
    auto running = ChildProcess::spawn(helper({"sleep"}));
    ASSERT_TRUE(running);
    last = running->pid();
    reaper.adopt(std::move(*running));
    EXPECT_TRUE(velmor_test::eventually([] { return watcher_threads() == 1; }));
  }
  EXPECT_EQ(watcher_threads(), 0) << "every wait was joined with the reaper";
  ASSERT_EQ(::kill(last, SIGKILL), 0);
  int status = 0;
  EXPECT_EQ(::waitpid(last, &status, 0), last) << "a child still running at the reaper's end is left as it was";
}

// A wait beside the watcher: whichever reaps the child, the other gets its status, and the
// watcher ends without the handle being dropped.
TEST(ChildProcessTest, AWaitBesideTheWatcherGetsTheStatus) {
  for (int round = 0; round < 20; ++round) {
    auto child = ChildProcess::spawn(helper({"sleep"}));
    ASSERT_TRUE(child) << child.error().joined();
    ASSERT_TRUE(child->reap_on_exit());
    child->kill(round % 2 == 0 ? SIGKILL : SIGTERM);
    auto status = child->wait();
    ASSERT_TRUE(status) << status.error().joined();
    EXPECT_EQ(status->signal(), round % 2 == 0 ? SIGKILL : SIGTERM);
    EXPECT_TRUE(no_longer_our_child(child->pid()));
  }
  EXPECT_TRUE(velmor_test::eventually([] { return watcher_threads() == 0; }));
}

// Runs `probe` in a forked copy of this process and returns what it wrote; the copy may
// change what the whole process may do (its user, its limits, the system calls it may make).
std::string in_forked_copy(const std::function<std::string()>& probe) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t copy = ::fork();
  if (copy < 0) return "fork failed";
  if (copy == 0) {
    ::close(fds[0]);
    const std::string answer = probe();
    (void)!::write(fds[1], answer.data(), answer.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string answer;
  char buffer[512];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(copy, &status, 0);
  return answer;
}

// Waits in the copy until the child is no longer its child; false after a long while.
bool reaped_in_copy(pid_t pid) {
  for (int i = 0; i < 60'000; ++i) {
    if (no_longer_our_child(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// Without pidfd_open (a kernel before 5.3, or a filter that refuses it, as here), the watcher
// still reaps a child that dies, and waits still end, looking at the child under the lock.
TEST(ChildProcessTest, WithoutPidfdsTheChildIsStillReapedAndWaitsEnd) {
  const std::string answer = in_forked_copy([]() -> std::string {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pidfd_open, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
      return "no filter";
    if (::syscall(SYS_pidfd_open, ::getpid(), 0) >= 0 || errno != ENOSYS) return "pidfd_open still there";
    auto watched = ChildProcess::spawn(helper({"sleep"}));
    auto waited = ChildProcess::spawn(helper({"exit", "3"}));
    if (!watched || !waited) return "spawn failed";
    if (!watched->reap_on_exit()) return "not watched";
    ::kill(watched->pid(), SIGKILL);
    if (!reaped_in_copy(watched->pid())) return "the watched child was not reaped";
    auto status = waited->wait();
    return watched->exit_status()->display() + "; " + (status ? status->display() : status.error().joined());
  });
  EXPECT_EQ(answer, "signal: 9 (SIGKILL); exit code: 3");
}

// When no thread can be had, the child is not marked watched: it stays as it was, and the
// next check reaps it. The copy runs as an ordinary user with no room for another thread.
TEST(ChildProcessTest, AWatcherThatCannotStartLeavesTheChildToTheNextCheck) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the copy as another user";
  const std::string answer = in_forked_copy([]() -> std::string {
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) return "setresuid failed";
    SpawnOptions options;
    options.program = "/bin/sleep";
    options.args = {"600"};
    auto child = ChildProcess::spawn(options);
    if (!child) return "spawn failed: " + child.error().joined();
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_NPROC, &none) != 0) return "setrlimit failed";
    auto watched = child->reap_on_exit();
    std::string answer = watched ? std::string("watched") : watched.error().joined();
    ::kill(child->pid(), SIGKILL);
    for (int i = 0; i < 60'000; ++i) {
      auto polled = child->try_wait();
      if (!polled) return answer + "; " + polled.error().joined();
      if (*polled) return answer + "; " + (*polled)->display();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return answer + "; never reaped";
  });
  EXPECT_TRUE(answer.starts_with("watch child ")) << answer;
  EXPECT_TRUE(answer.ends_with(": Resource temporarily unavailable; signal: 9 (SIGKILL)")) << answer;
}

TEST(ChildProcessTest, ReapedChildIsNeverSignalled) {
  auto child = ChildProcess::spawn(helper({"exit", "0"}));
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->wait());
  // kill() on a reaped child must be a no-op even if the pid were reused.
  child->kill_group();
  child->kill();
  EXPECT_TRUE(child->reaped());
}

// ---- Children that end with their parent ---------------------------------------------

// A program killed outright (SIGKILL) runs no clean-up: only a child started to end with it
// goes with it; one started plainly runs on, reparented.
TEST(ChildProcessTest, OnlyAChildThatEndsWithItsParentGoesWhenTheParentIsKilled) {
  struct Case {
    const char* mode;
    bool goes;
  } cases[] = {{"tree", false}, {"tree-ending-with-me", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    velmor_test::TempDir dir;
    const auto pids = dir.path() / "pids";
    auto parent = ChildProcess::spawn(helper({c.mode, pids.string()}));
    ASSERT_TRUE(parent) << parent.error().joined();
    ASSERT_TRUE(velmor_test::eventually([&] { return std::filesystem::exists(pids); }));
    pid_t self = 0, grandchild = 0;
    std::ifstream(pids) >> self >> grandchild;
    ASSERT_TRUE(process_alive(grandchild));
    parent->kill(SIGKILL);  // the parent alone, not its group
    ASSERT_EQ(parent->wait()->signal(), SIGKILL);
    if (c.goes) {
      EXPECT_TRUE(velmor_test::eventually([&] { return !process_alive(grandchild); }));
    } else {
      EXPECT_TRUE(process_alive(grandchild));
      ::kill(grandchild, SIGKILL);
    }
  }
}

// A guarded child's program leaves nothing behind, however it ends and whatever its children
// did (stayed in its group, or led a session of their own): the program ended by a signal (its
// status is the guard's), the guard asked to stop (kill_group), and the program's starter killed
// outright (SIGKILL, no clean-up of its own). Each row names the process killed and whether the
// program's child led a session of its own.
TEST(ChildProcessTest, AGuardedProgramLeavesNoDescendantHoweverItEnds) {
  enum class Ends { kProgramKilled, kGroupKilled, kStarterKilled };
  const struct {
    const char* name;
    Ends ends;
    bool own_session;
  } cases[] = {
      {"program killed, child in its group", Ends::kProgramKilled, false},
      {"program killed, child in a session of its own", Ends::kProgramKilled, true},
      {"guard asked to stop, child in its group", Ends::kGroupKilled, false},
      {"guard asked to stop, child in a session of its own", Ends::kGroupKilled, true},
      {"starter killed, child in its group", Ends::kStarterKilled, false},
      {"starter killed, child in a session of its own", Ends::kStarterKilled, true},
  };
  const auto parent_of = [](pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    std::istringstream fields(line.substr(line.rfind(')') + 1));
    char state = 0;
    pid_t parent = 0;
    fields >> state >> parent;
    return parent;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    velmor_test::TempDir dir;
    const auto pids = dir.path() / "pids";
    std::vector<std::string> tree{"tree", pids.string()};
    if (c.own_session) tree.push_back("own-group");
    std::optional<ChildProcess> starter, guarded;
    if (c.ends == Ends::kStarterKilled) {
      std::vector<std::string> args{"guarded-tree", pids.string()};
      if (c.own_session) args.push_back("own-group");
      auto spawned = ChildProcess::spawn(helper(args));
      ASSERT_TRUE(spawned) << spawned.error().joined();
      starter.emplace(std::move(*spawned));
    } else {
      SpawnOptions options = helper(tree);
      options.end_descendants_with_parent = true;
      auto spawned = ChildProcess::spawn(options);
      ASSERT_TRUE(spawned) << spawned.error().joined();
      guarded.emplace(std::move(*spawned));
    }
    ASSERT_TRUE(velmor_test::eventually([&] { return std::filesystem::exists(pids); }));
    pid_t program = 0, grandchild = 0;
    std::ifstream(pids) >> program >> grandchild;
    ASSERT_TRUE(process_alive(grandchild));
    const pid_t guard = parent_of(program);
    if (guarded) EXPECT_EQ(guard, guarded->pid());
    EXPECT_NE(guard, ::getpid());

    switch (c.ends) {
      case Ends::kProgramKilled:
        ASSERT_EQ(::kill(program, SIGKILL), 0);
        EXPECT_EQ(guarded->wait()->signal(), SIGKILL) << "the guard ends as its program did";
        break;
      case Ends::kGroupKilled:
        guarded->kill_group();
        EXPECT_EQ(guarded->wait()->signal(), SIGKILL);
        break;
      case Ends::kStarterKilled:
        starter->kill(SIGKILL);  // the starter alone, not its group
        ASSERT_EQ(starter->wait()->signal(), SIGKILL);
        break;
    }
    for (pid_t pid : {program, grandchild, guard})
      EXPECT_TRUE(velmor_test::eventually([&] { return !process_alive(pid); })) << pid;
  }
}

// A guarded program that ends by itself ends its guard with its own exit code, and what it left
// running goes with it; its output reaches the caller whole.
TEST(ChildProcessTest, AGuardedProgramsExitCodeAndOutputAreItsOwn) {
  SpawnOptions options = helper({"exit", "7"});
  options.end_descendants_with_parent = true;
  options.stdout_to = ChildOutput::pipe();
  auto child = ChildProcess::spawn(options);
  ASSERT_TRUE(child) << child.error().joined();
  auto waited = child->wait_with_output(nullptr, std::nullopt);
  ASSERT_TRUE(waited);
  ASSERT_TRUE(waited->status);
  EXPECT_EQ(waited->status->code(), 7);

  SpawnOptions missing = helper({"sleep"});
  missing.program = "/nonexistent/program";
  missing.end_descendants_with_parent = true;
  auto refused = ChildProcess::spawn(missing);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().joined().find("No such file or directory"), std::string::npos) << refused.error().joined();
}

// The kernel ties the end to the thread that started the child: a child that must not outlive
// its caller is started on the thread that waits for it.
TEST(ChildProcessTest, AChildThatEndsWithItsParentEndsWithTheThreadThatStartedIt) {
  std::optional<Result<ChildProcess>> child;
  std::thread([&] {
    SpawnOptions options = helper({"sleep"});
    options.end_with_parent = true;
    child = ChildProcess::spawn(options);
  }).join();
  ASSERT_TRUE(child && *child) << (child ? (*child).error().joined() : "");
  auto status = (*child)->wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal(), SIGKILL);
}

// A parent killed between the fork and the child's ask is no parent to end with: the child
// finds another one and ends without running its program.
TEST(ChildProcessTest, AChildWhoseParentIsGoneBeforeItAsksNeverRunsItsProgram) {
  velmor_test::TempDir dir;
  const auto ran = dir.path() / "ran";
  SpawnOptions options = helper({"append", ran.string()});
  options.end_with_parent = true;
  options.expected_parent = ::getppid();  // somebody else: the parent the child would find
  auto child = ChildProcess::spawn(options);
  ASSERT_TRUE(child) << child.error().joined();
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code(), kChildNotRunExitCode);
  EXPECT_FALSE(std::filesystem::exists(ran)) << "the program never ran";
}

// ---- Children held before they run their program ----------------------------------------

// A held child has not run its program until it is let go: it is still this program's image,
// already in a session of its own; let go, it runs its program, and a second go changes nothing.
TEST(ChildProcessTest, AHeldChildRunsItsProgramOnlyOnceLetGo) {
  velmor_test::TempDir dir;
  const auto ran = dir.path() / "ran";
  SpawnOptions options = helper({"append", ran.string()});
  options.hold_until_run = true;
  auto child = ChildProcess::spawn(options);
  ASSERT_TRUE(child) << child.error().joined();
  const pid_t pid = child->pid();
  const auto image = [pid] { return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe"); };
  EXPECT_EQ(image(), std::filesystem::read_symlink("/proc/self/exe")) << "its program does not run yet";
  EXPECT_EQ(::getsid(pid), pid);
  EXPECT_FALSE(*child->try_wait());

  ASSERT_TRUE(child->run_held());
  EXPECT_EQ(image(), std::filesystem::canonical(test_program("process_tree_helper")));
  EXPECT_TRUE(velmor_test::eventually([&] { return std::filesystem::exists(ran); }));
  EXPECT_TRUE(child->run_held());
  child->kill_group();
  ASSERT_EQ(child->wait()->signal(), SIGKILL);
}

// A held child whose parent is killed, or whose handle goes, before it was let go ends without
// ever running its program.
TEST(ChildProcessTest, AHeldChildWhoseParentLetsGoOfItNeverRunsItsProgram) {
  {
    SCOPED_TRACE("its parent killed");
    velmor_test::TempDir dir;
    const auto pids = dir.path() / "pids";
    const auto ran = dir.path() / "ran";
    auto parent = ChildProcess::spawn(helper({"tree-held", pids.string(), ran.string()}));
    ASSERT_TRUE(parent) << parent.error().joined();
    ASSERT_TRUE(velmor_test::eventually([&] { return std::filesystem::exists(pids); }));
    pid_t self = 0, held = 0;
    std::ifstream(pids) >> self >> held;
    ASSERT_TRUE(process_alive(held));
    parent->kill(SIGKILL);  // the parent alone, not its group
    ASSERT_EQ(parent->wait()->signal(), SIGKILL);
    EXPECT_TRUE(velmor_test::eventually([&] { return !process_alive(held); }));
    EXPECT_FALSE(std::filesystem::exists(ran)) << "the program never ran";
  }
  {
    SCOPED_TRACE("its handle gone");
    velmor_test::TempDir dir;
    const auto ran = dir.path() / "ran";
    SpawnOptions options = helper({"append", ran.string()});
    options.hold_until_run = true;
    std::optional<Result<ChildProcess>> child = ChildProcess::spawn(options);
    ASSERT_TRUE(*child) << (*child).error().joined();
    const pid_t pid = (*child)->pid();
    child.reset();
    int raw = 0;
    ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
    EXPECT_EQ(ExitStatus(raw).code(), kChildNotRunExitCode);
    EXPECT_FALSE(std::filesystem::exists(ran)) << "the program never ran";
  }
}

// A descriptor handed on is the child's third, and a lock on it is held as long as the child
// (or anything it started with it) runs, whoever else let go of it.
TEST(ChildProcessTest, AHandedOnLockIsTheChildsThirdDescriptorAndHeldWhileTheChildRuns) {
  velmor_test::TempDir dir;
  const auto file = dir.path() / "lock";
  UniqueFd held(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_TRUE(held);
  ASSERT_EQ(::flock(held.get(), LOCK_EX | LOCK_NB), 0);
  for (bool end_with_parent : {false, true}) {
    SpawnOptions options = helper({"fds"});
    options.pass_fd = held.get();
    options.end_with_parent = end_with_parent;
    EXPECT_EQ(run_for_stdout(options), "0\n1\n2\n3\n") << end_with_parent;
  }

  SpawnOptions options = helper({"sleep"});
  options.pass_fd = held.get();
  auto child = ChildProcess::spawn(options);
  ASSERT_TRUE(child) << child.error().joined();
  held.reset();
  const auto try_lock = [&] {
    UniqueFd other(::open(file.c_str(), O_RDWR | O_CLOEXEC));
    return other && ::flock(other.get(), LOCK_EX | LOCK_NB) == 0;
  };
  EXPECT_FALSE(try_lock()) << "the child keeps the lock";
  child->kill();
  ASSERT_TRUE(child->wait());
  EXPECT_TRUE(try_lock()) << "the child's end lets it go";
}

}  // namespace
}  // namespace velmor
