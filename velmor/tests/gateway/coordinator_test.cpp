// The attach-or-spawn coordinator: reuse of a live gateway, the machine-wide start lock, the
// overall limit and cancellation, with real child processes as gateways.
#include "velmor/gateway/coordinator.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <thread>

#include "support/files.h"
#include "support/gateway/gateway_start.h"
#include "support/loopback_server.h"
#include "support/processes.h"
#include "velmor/base/paths.h"
#include "velmor/gateway/gateway_command.h"
#include "velmor/gateway/runtime_files.h"

using namespace std::chrono_literals;
using velmor_test::expect_no_process_left;
using velmor_test::GatewayStartFixture;
using velmor_test::grandchild_of;
using velmor_test::kSessionText;
using velmor_test::last_call;
using velmor_test::make_runtime;
using velmor_test::PublishedGateway;

namespace {

// The fixture counts installs and progress reports. behaviour is the JSON that make_runtime gives
// the fake gateway, setting when it turns healthy and whether it starts a grandchild.
struct CoordinatorFixture : GatewayStartFixture {
  int installs = 0;
  int progress_reports = 0;
  std::string behaviour = R"({"healthy_after_ms": 100})";

  // The install stub reports exactly one progress step and returns a fake runtime under
  // runtime_parent/rt. The default model lookup always returns none.
  velmor::StartSequenceSteps steps() {
    velmor::StartSequenceSteps s;
    s.install = [this](auto, auto, const velmor::ProgressCallback& progress,
                       const velmor::CancelToken&) -> velmor::Result<velmor::InstalledRuntime> {
      ++installs;
      if (progress) progress({"done", 1, 1, std::nullopt});
      return make_runtime(runtime_parent.path() / "rt", behaviour);
    };
    s.default_llm = [](auto, auto) -> std::optional<velmor::DefaultLlm> { return std::nullopt; };
    s.gateway = gateway_steps();
    return s;
  }

  // The lock wait is 4 rounds of 50 ms, about 200 ms, before the start gives up. Each health probe
  // may take 500 ms.
  velmor::CoordinatorTiming coordinator_timing() {
    velmor::CoordinatorTiming t;
    t.lock_wait_rounds = 4;
    t.lock_wait_pause = 50ms;
    t.probe.request_timeout = 500ms;
    t.spawn = timing();
    return t;
  }

  // The user key defaults to "u1:e1", the same owner the tests give to LiveGateway and the
  // published files. Each progress report bumps a counter.
  velmor::RuntimeStartOptions options(std::string key = "u1:e1") {
    velmor::RuntimeStartOptions o;
    o.jwt = "jwt-x";
    o.core_base_url = "http://127.0.0.1:9";
    o.user_key = std::move(key);
    o.enterprise_id = "e1";
    o.on_progress = [this](velmor::DownloadProgress) { ++progress_reports; };
    return o;
  }
};

// A live gateway published in the runtime files, as another process would leave it.
struct LiveGateway : PublishedGateway {
  // Publishes a running gateway under the install root's "live" folder, with runtime files that
  // name owner_key as the owner.
  LiveGateway(CoordinatorFixture& f, const std::string& owner_key)
      : PublishedGateway(velmor::install_root_dir().value() / "live", f.runtime_dir(), owner_key) {}
};

// This is true only when the lock can be taken now. The outer result fails on an I/O error, and
// the inner optional is empty when someone else holds the lock.
bool lock_is_free() {
  auto lock = velmor::try_acquire_runtime_lock();
  return lock && lock->has_value();
}

}  // namespace

// A key is scoped only when the text before its first colon and the text after it are both
// non-empty, so "a:b:c" counts as scoped.
TEST(UserKeyScope, NeedsBothSidesOfTheFirstColon) {
  EXPECT_TRUE(velmor::is_scoped_user_key("u1:e1"));
  EXPECT_TRUE(velmor::is_scoped_user_key("unknown:none"));
  EXPECT_TRUE(velmor::is_scoped_user_key("a:b:c"));
  for (const char* key : {"abc", "u1:", ":e1", "", ":"}) EXPECT_FALSE(velmor::is_scoped_user_key(key)) << key;
}

// The session check runs first: nothing is installed and no lock file is created.
TEST(AttachOrSpawn, ForeignSessionFailsBeforeAnythingElse) {
  CoordinatorFixture f;
  f.session.set("someone:else");
  auto outcome = velmor::attach_or_spawn(f.options(), f.steps(), f.coordinator_timing());
  ASSERT_FALSE(outcome);
  EXPECT_EQ(velmor::runtime_error_display(outcome.error()), kSessionText);
  EXPECT_EQ(f.installs, 0);
  EXPECT_FALSE(std::filesystem::exists(f.runtime_dir() / "openclaw.lock"));
}

// When attaching, the endpoint's version is "" because no install ran, and no progress is
// reported.
TEST(AttachOrSpawn, ReusesTheLiveGatewayOfTheSameUser) {
  CoordinatorFixture f;
  LiveGateway live(f, "u1:e1");
  auto outcome = velmor::attach_or_spawn(f.options(), f.steps(), f.coordinator_timing());
  ASSERT_TRUE(outcome);
  ASSERT_TRUE(std::holds_alternative<velmor::OpenclawEndpoint>(*outcome));
  EXPECT_EQ(std::get<velmor::OpenclawEndpoint>(*outcome).version, "");
  EXPECT_EQ(f.installs, 0);
  EXPECT_EQ(f.progress_reports, 0);
}

// Keys without a scope never trigger the owner check, so a gateway owned by someone else is
// reused.
TEST(AttachOrSpawn, UnscopedKeysReuseAnyLiveGateway) {
  for (const char* key : {"abc", "u1:", ":e1"}) {
    CoordinatorFixture f;
    f.session.set(key);
    LiveGateway live(f, "someone:else");
    auto outcome = velmor::attach_or_spawn(f.options(key), f.steps(), f.coordinator_timing());
    ASSERT_TRUE(outcome) << key;
    EXPECT_TRUE(std::holds_alternative<velmor::OpenclawEndpoint>(*outcome)) << key;
  }
}

// The other user's gateway must exit, one install must run, and the lock must be free once the
// start returns. The spawned gateway is stopped so the test leaves nothing running.
TEST(AttachOrSpawn, AnotherUsersGatewayIsStoppedAndANewOneStarted) {
  CoordinatorFixture f;
  LiveGateway live(f, "u2:e1");
  const auto old_pid = live.child.pid();
  auto outcome = velmor::attach_or_spawn(f.options(), f.steps(), f.coordinator_timing());
  ASSERT_TRUE(outcome) << velmor::runtime_error_display(outcome.error());
  ASSERT_TRUE(std::holds_alternative<velmor::SpawnedRuntime>(*outcome));
  auto& spawned = std::get<velmor::SpawnedRuntime>(*outcome);
  EXPECT_TRUE(velmor_test::eventually([&] { return live.child.try_wait().value_or(std::nullopt).has_value(); }))
      << old_pid;
  EXPECT_EQ(f.installs, 1);
  EXPECT_EQ(f.progress_reports, 1);
  EXPECT_TRUE(lock_is_free());
  velmor::stop_spawned_runtime(spawned.child);
}

// A gateway of this user found through the runtime files (another program's) that has died or
// stopped answering (SIGSTOP) is not reused: the start stops what the pid file names and brings
// a new one, so a reconnect never hands out the dead address again.
TEST(AttachOrSpawn, TheUsersGatewayThatNoLongerAnswersIsReplaced) {
  // SIGKILL leaves a dead pid, and SIGSTOP leaves a live process that no longer answers probes.
  // Each case must lead to a fresh install and spawn.
  for (const int signal : {SIGKILL, SIGSTOP}) {
    CoordinatorFixture f;
    LiveGateway live(f, "u1:e1");
    ASSERT_EQ(::kill(live.child.pid(), signal), 0);
    auto outcome = velmor::attach_or_spawn(f.options(), f.steps(), f.coordinator_timing());
    ASSERT_TRUE(outcome) << signal << ": " << velmor::runtime_error_display(outcome.error());
    ASSERT_TRUE(std::holds_alternative<velmor::SpawnedRuntime>(*outcome)) << signal;
    auto& spawned = std::get<velmor::SpawnedRuntime>(*outcome);
    EXPECT_NE(spawned.pid, static_cast<std::uint32_t>(live.child.pid())) << signal;
    EXPECT_TRUE(velmor_test::eventually([&] { return live.ended(); })) << signal << ": the old gateway still runs";
    EXPECT_EQ(f.installs, 1) << signal;
    velmor::stop_spawned_runtime(spawned.child);
  }
}

// flock holds the lock in another process and writes the ready file once it has it. Without flock
// the test is skipped. The start waits its rounds, gives up, and installs nothing.
TEST(AttachOrSpawn, LockHeldByAnotherProcessMeansNoStart) {
  CoordinatorFixture f;
  std::filesystem::create_directories(f.runtime_dir());
  const auto ready = f.runtime_parent.path() / "holding";
  velmor::SpawnOptions holder_options;
  holder_options.program = "/usr/bin/flock";
  holder_options.args = {(f.runtime_dir() / "openclaw.lock").string(), "-c",
                         "echo > '" + ready.string() + "'; exec sleep 60"};
  holder_options.environment = velmor::Environment::current();
  auto holder = velmor::ChildProcess::spawn(holder_options);
  if (!holder) GTEST_SKIP() << "util-linux flock: " << holder.error().joined();
  ASSERT_TRUE(velmor_test::eventually([&] { return std::filesystem::exists(ready); }));
  auto nothing = velmor::attach_or_spawn(f.options(), f.steps(), f.coordinator_timing());
  ASSERT_FALSE(nothing);
  EXPECT_EQ(velmor::runtime_error_display(nothing.error()), "openclaw runtime not available — start korvex-launcher first");
  EXPECT_EQ(f.installs, 0);
  holder->kill_group();
  (void)holder->wait();
  // The holder's shell child shares the locked file until the kill reaches it too.
  EXPECT_TRUE(velmor_test::eventually([] { return lock_is_free(); }));
}

// A link planted in the lock's place is never followed: the start fails instead of
// creating or locking the file it points at.
TEST(AttachOrSpawn, LinkInPlaceOfTheLockIsNeverFollowed) {
  CoordinatorFixture f;
  std::filesystem::create_directories(f.runtime_dir());
  const auto target = f.runtime_parent.path() / "elsewhere";
  // A symlink sits at the lock's path. Acquiring fails as an I/O error and its target is never
  // created.
  std::filesystem::create_symlink(target, f.runtime_dir() / "openclaw.lock");
  auto lock = velmor::try_acquire_runtime_lock();
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().kind(), velmor::RuntimeErrorKind::Io);
  EXPECT_FALSE(std::filesystem::exists(target));
  auto start = velmor::attach_or_spawn(f.options(), f.steps(), f.coordinator_timing());
  ASSERT_FALSE(start);
  EXPECT_EQ(f.installs, 0);
}

// The lock's folders are private folders of this user by the one rule: a ".korvex" moved to
// another disk with a link of the user holds the lock where the link leads; a runtime folder
// that is a link of another user is refused, and no lock file is made where it leads.
TEST(AttachOrSpawn, TheLockLiesInAFolderOfTheUserOrIsRefused) {
  {
    // Here .korvex is a link owned by this user, so the lock file is made under runtime/ at the
    // link's destination.
    CoordinatorFixture f;
    velmor_test::TempDir disk;
    std::filesystem::create_directory_symlink(disk.path(), f.home.path() / ".korvex");
    auto lock = velmor::try_acquire_runtime_lock();
    ASSERT_TRUE(lock && lock->has_value());
    EXPECT_TRUE(std::filesystem::exists(disk.path() / "runtime" / "openclaw.lock"));
  }
  if (::geteuid() != 0) return;  // giving the link away needs root
  CoordinatorFixture f;
  const auto planted = f.runtime_parent.path() / "planted";
  std::filesystem::create_directories(planted);
  std::filesystem::create_directories(f.runtime_dir().parent_path());
  std::filesystem::create_directory_symlink(planted, f.runtime_dir());
  // Changing the link's owner to uid 65534 makes the runtime folder a foreign link, which must be
  // refused before any file is made where it leads.
  ASSERT_EQ(::lchown(f.runtime_dir().c_str(), 65534, 65534), 0);
  auto lock = velmor::try_acquire_runtime_lock();
  ASSERT_FALSE(lock);
  EXPECT_EQ(velmor::runtime_error_display(lock.error()),
            "io error: " + f.runtime_dir().string() + " is a link of another user (uid 65534)");
  EXPECT_FALSE(std::filesystem::exists(planted / "openclaw.lock"));
}

// The lock held by this same process makes the start wait its four rounds and then fail without
// installing.
TEST(AttachOrSpawn, HeldLockWaitsForAReusableGatewayOrGivesUp) {
  CoordinatorFixture f;
  std::filesystem::create_directories(f.runtime_dir());
  auto held = velmor::try_acquire_runtime_lock();
  ASSERT_TRUE(held && held->has_value());
  auto nothing = velmor::attach_or_spawn(f.options(), f.steps(), f.coordinator_timing());
  ASSERT_FALSE(nothing);
  EXPECT_EQ(velmor::runtime_error_display(nothing.error()), "openclaw runtime not available — start korvex-launcher first");
  EXPECT_EQ(f.installs, 0);

  // A gateway of this user that answers healthy from its third probe on: the probe before
  // the lock and the first round's find it still starting, a later round reuses it. The
  // rounds and the probe's limit are generous: only the answers decide, not the clock.
  velmor_test::LoopbackServer gateway(velmor_test::LoopbackServer::healthy_from(3));
  velmor::publish_runtime_files(f.runtime_dir(), gateway.port(), velmor::generate_gateway_token(),
                                static_cast<std::uint32_t>(::getpid()), "u1:e1");
  // held still owns the lock, so this start can only succeed by reusing the published gateway
  // during its wait rounds.
  auto timing = f.coordinator_timing();
  timing.lock_wait_rounds = 1000;
  timing.probe.request_timeout = 60s;
  auto attached = velmor::attach_or_spawn(f.options(), f.steps(), timing);
  ASSERT_TRUE(attached) << velmor::runtime_error_display(attached.error());
  EXPECT_TRUE(std::holds_alternative<velmor::OpenclawEndpoint>(*attached));
  // Exactly three requests means the start stopped probing at the first healthy answer.
  EXPECT_EQ(gateway.requests().size(), 3u);
  EXPECT_EQ(f.installs, 0);
}

TEST(AttachOrSpawn, OverallLimitEndsTheStartAndFreesTheLock) {
  CoordinatorFixture f;
  auto steps = f.steps();
  // The install sleeps on the cancel token, so only the overall limit of 200 ms ends it. The lock
  // must be free afterwards.
  steps.install = [](auto, auto, auto&, const velmor::CancelToken& cancel) -> velmor::Result<velmor::InstalledRuntime> {
    cancel.sleep_for(1h);
    return velmor::fail("download GET: cancelled");
  };
  auto timing = f.coordinator_timing();
  timing.start_limit = 200ms;
  auto outcome = velmor::attach_or_spawn(f.options(), steps, timing);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(velmor::runtime_error_display(outcome.error()), "openclaw spawn 超时(1800s),已释放单例锁;请重试");
  EXPECT_TRUE(lock_is_free());
}

TEST(AttachOrSpawn, LimitDuringTheWatchLeavesNoGatewayRunning) {
  CoordinatorFixture f;
  // The gateway stays unhealthy far past the limit and starts a grandchild, so the limit fires
  // while the start is watching its health. Both processes must be gone.
  f.behaviour = R"({"healthy_after_ms": 60000, "grandchild": true})";
  auto timing = f.coordinator_timing();
  timing.start_limit = 1500ms;
  auto outcome = velmor::attach_or_spawn(f.options(), f.steps(), timing);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(velmor::runtime_error_display(outcome.error()), "openclaw spawn 超时(1800s),已释放单例锁;请重试");
  expect_no_process_left(f);
  EXPECT_TRUE(lock_is_free());
}

// A second thread waits until the fake gateway's grandchild exists, then cancels the start. The
// error must read as a cancellation.
TEST(AttachOrSpawn, CancellingTheStartLeavesNoGatewayRunning) {
  CoordinatorFixture f;
  f.behaviour = R"({"healthy_after_ms": 600000, "grandchild": true})";
  auto options = f.options();
  // The program quits while the gateway is being watched.
  std::thread quitter([&] {
    EXPECT_TRUE(velmor_test::eventually([&] { return grandchild_of(f) > 0; }, 120s));
    options.cancel.cancel();
  });
  auto timing = f.coordinator_timing();
  timing.spawn = f.timing(600s);  // only the cancel ends this start
  auto outcome = velmor::attach_or_spawn(options, f.steps(), timing);
  quitter.join();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(velmor::runtime_error_display(outcome.error()), "openclaw start cancelled");
  auto grandchild = grandchild_of(f);
  // The grandchild did exist and is dead now, and the pid file has been removed.
  EXPECT_TRUE(velmor_test::eventually([&] { return grandchild > 0 && !velmor_test::process_alive(grandchild); }));
  EXPECT_FALSE(f.has("openclaw.pid"));
  EXPECT_TRUE(lock_is_free());
}

TEST(AttachOrSpawn, InstallFailureCarriesItsWholeChain) {
  CoordinatorFixture f;
  auto steps = f.steps();
  steps.install = [](auto, auto, auto&, auto&) -> velmor::Result<velmor::InstalledRuntime> {
    return velmor::fail(velmor::Error("connection refused").context("download GET"));
  };
  auto outcome = velmor::attach_or_spawn(f.options(), steps, f.coordinator_timing());
  ASSERT_FALSE(outcome);
  EXPECT_EQ(velmor::runtime_error_display(outcome.error()),
            "openclaw runtime install failed: download GET: connection refused");
  EXPECT_TRUE(lock_is_free());
}

TEST(AttachOrSpawn, SessionSwitchAfterTheStartEndsTheNewGateway) {
  CoordinatorFixture f;
  f.behaviour = R"({"healthy_after_ms": 100, "grandchild": true})";
  auto steps = f.steps();
  auto inner = steps.gateway.verify_session;
  // The check after the gateway start is the first one once the runtime files exist.
  steps.gateway.verify_session = [&, inner](std::string_view key) -> velmor::RuntimeStatus {
    if (std::filesystem::exists(f.runtime_dir() / "openclaw.userkey")) f.session.set("u2:e1");
    return inner(key);
  };
  auto outcome = velmor::attach_or_spawn(f.options(), steps, f.coordinator_timing());
  ASSERT_FALSE(outcome);
  EXPECT_EQ(velmor::runtime_error_display(outcome.error()), kSessionText);
  // The pid, port and token files are removed, while the user-key file and the lock file stay.
  // Both the child and the grandchild must exit.
  for (const char* gone : {"openclaw.pid", "openclaw.port", "openclaw.token"}) EXPECT_FALSE(f.has(gone)) << gone;
  EXPECT_TRUE(f.has("openclaw.userkey"));
  EXPECT_TRUE(f.has("openclaw.lock"));
  // The child's pid is the one recorded by the fake runtime's last run of its entry script.
  const pid_t child = last_call(f.runtime_parent.path() / "rt" / "openclaw.mjs").value("pid", 0);
  const pid_t grandchild = grandchild_of(f);
  EXPECT_TRUE(velmor_test::eventually([&] {
    return child > 0 && !velmor_test::process_alive(child) && grandchild > 0 && !velmor_test::process_alive(grandchild);
  }));
  EXPECT_TRUE(lock_is_free());
}
