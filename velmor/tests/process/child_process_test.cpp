#include "velmor/process/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <thread>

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

std::string run_for_stdout(SpawnOptions options) {
  auto child = ChildProcess::spawn(options);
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

TEST(ChildProcessTest, ReportsExitCodesOfRealChildren) {
  auto child = ChildProcess::spawn(helper({"exit", "7"}));
  ASSERT_TRUE(child) << child.error().joined();
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code(), 7);
  EXPECT_TRUE(child->reaped());
  // A second wait gives the same answer without touching the pid again.
  EXPECT_EQ(child->wait()->code(), 7);
}

TEST(ChildProcessTest, MissingProgramIsAnError) {
  SpawnOptions options = helper({});
  options.program = "/nonexistent/program";
  auto child = ChildProcess::spawn(options);
  ASSERT_FALSE(child);
  EXPECT_NE(child.error().joined().find("/nonexistent/program"), std::string::npos);
}

TEST(ChildProcessTest, EnvironmentIsExactlyTheGivenList) {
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

TEST(ChildProcessTest, ChildGetsOnlyStandardDescriptorsAndDefaultSignals) {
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

TEST(ChildProcessTest, OutputGoesToAGivenDescriptor) {
  velmor_test::TempDir dir;
  const auto log = dir.path() / "out.log";
  int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  SpawnOptions options = helper({"env", "HOME"});
  options.environment = Environment();
  options.stdout_to = ChildOutput::to_fd(fd);
  auto child = ChildProcess::spawn(options);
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

TEST(ChildProcessTest, GroupKillReachesTheGrandchild) {
  velmor_test::TempDir dir;
  const auto pids = dir.path() / "pids";
  auto child = ChildProcess::spawn(helper({"tree", pids.string()}));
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

TEST(ChildProcessTest, DroppedChildIsReapedInTheBackground) {
  pid_t pid = -1;
  {
    auto child = ChildProcess::spawn(helper({"exit", "0"}));
    ASSERT_TRUE(child);
    pid = child->pid();
  }
  // Once reaped, the pid is no longer our child at all.
  EXPECT_TRUE(velmor_test::eventually([&] {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD;
  }));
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

TEST(ChildProcessTest, ReapedChildIsNeverSignalled) {
  auto child = ChildProcess::spawn(helper({"exit", "0"}));
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->wait());
  // kill() on a reaped child must be a no-op even if the pid were reused.
  child->kill_group();
  child->kill();
  EXPECT_TRUE(child->reaped());
}

}  // namespace
}  // namespace velmor
