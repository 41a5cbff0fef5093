// The runtime commands with a fake coordinator: user keys, queries, the start's state rules,
// progress events, dead and superseded gateways, and the close handler.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "shell/runtime/openclaw_runtime.h"
#include "shell/user_jwt.h"
#include "shell_test_support.h"
#include "support/loopback_server.h"
#include "velmor/base/paths.h"
#include "velmor/gateway/health.h"
#include "velmor/gateway/runtime_files.h"
#include "velmor/gateway/spawn.h"

namespace korvex::shell::runtime {

class OpenclawRuntimeProbe {
 public:
  static std::unique_lock<std::mutex> hold(OpenclawRuntime& runtime) { return std::unique_lock(runtime.mutex_); }
};

namespace {

using korvex::shell_testing::read_file;
using korvex::shell_testing::ScratchDir;
using velmor::LaunchOutcome;
using velmor::RuntimeResult;
using velmor::RuntimeStartOptions;

// ---- user keys -----------------------------------------------------------------------------------

std::string base64url(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (unsigned char c : bytes) {
    buffer = (buffer << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kAlphabet[(buffer >> bits) & 63];
    }
  }
  if (bits > 0) out += kAlphabet[(buffer << (6 - bits)) & 63];
  return out;
}

std::string token_with(std::string_view payload_json) { return "eyJhbGciOiJIUzI1NiJ9." + base64url(payload_json) + ".sig"; }

struct KeyCase {
  const char* name;
  std::string jwt;
  std::optional<std::string> enterprise;
  std::string key;
};

class UserKeyFromJwt : public ::testing::TestWithParam<KeyCase> {};

TEST_P(UserKeyFromJwt, IsSubjectColonEnterprise) {
  EXPECT_EQ(user_key_from_jwt(GetParam().jwt, GetParam().enterprise), GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, UserKeyFromJwt,
    ::testing::Values(
        KeyCase{"WithEnterprise", token_with(R"({"sub":"u1"})"), "e1", "u1:e1"},
        KeyCase{"WithoutEnterprise", token_with(R"({"sub":"u1"})"), std::nullopt, "u1:none"},
        KeyCase{"EmptyEnterprise", token_with(R"({"sub":"u1"})"), "", "u1:"},
        KeyCase{"EnterpriseNotTrimmed", token_with(R"({"sub":"u1"})"), " e1 ", "u1: e1 "},
        KeyCase{"NoDot", "eyJzdWIiOiJ1MSJ9", "e1", "unknown:e1"},
        KeyCase{"OnlyOneDot", "h." + base64url(R"({"sub":"u2"})"), "e1", "u2:e1"},
        KeyCase{"PaddedPayload", "h." + base64url(R"({"sub":"u1"} )") + "=.s", "e1", "unknown:e1"},
        KeyCase{"StandardAlphabet", "h.eyJzdWIiOiJ1MSJ9+/.s", "e1", "unknown:e1"},
        KeyCase{"ImpossibleLength", "h.eyJzd.s", "e1", "unknown:e1"},
        // 13 bytes: the last character carries four unused bits, zero in the proper encoding.
        KeyCase{"UnpaddedTail", "h." + base64url(R"({"sub":"u1"} )") + ".s", "e1", "u1:e1"},
        KeyCase{"TrailingBitsSet", "h." + base64url(R"({"sub":"u1"} )").substr(0, 17) + "B.s", "e1", "unknown:e1"},
        KeyCase{"NotJson", token_with("not json"), "e1", "unknown:e1"},
        KeyCase{"NoSub", token_with(R"({"name":"x"})"), "e1", "unknown:e1"},
        KeyCase{"NumericSub", token_with(R"({"sub":42})"), "e1", "unknown:e1"},
        KeyCase{"NullSub", token_with(R"({"sub":null})"), "e1", "unknown:e1"},
        KeyCase{"NotAnObject", token_with(R"(["u1"])"), "e1", "unknown:e1"},
        KeyCase{"SubKeptExactly", token_with(R"({"sub":" Ü 1 "})"), std::nullopt, " Ü 1 :none"},
        KeyCase{"EmptyToken", "", std::nullopt, "unknown:none"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the commands with a fake coordinator -------------------------------------------------------------

bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0; }

// A sleeping helper standing in for a gateway this process started; its runtime files are
// published as a real start does.
velmor::SpawnedRuntime spawn_helper(std::uint16_t port, const std::string& user_key, std::string version = "2026.11.1") {
  velmor::SpawnOptions spawn;
  spawn.program = "/bin/sleep";
  spawn.args = {"1000"};
  spawn.environment = velmor::Environment::current();
  auto child = velmor::ChildProcess::spawn(spawn);
  EXPECT_TRUE(child) << child.error().joined();
  const std::string token(64, 't');
  const auto pid = static_cast<std::uint32_t>(child->pid());
  velmor::publish_runtime_files(*velmor::openclaw_runtime_dir(), port, token, pid, user_key);
  return velmor::SpawnedRuntime{std::move(*child), velmor::endpoint_for_port(port, token, std::move(version)), token,
                                pid, port};
}

// A loopback port the kernel just handed out and took back: tests running at the same time are
// given different ones (the first free port of a fixed range would be the same for all of them).
std::optional<std::uint16_t> free_loopback_port() {
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool bound = ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  ::close(probe);
  if (!bound) return std::nullopt;
  return ntohs(address.sin_port);
}

// A gateway stand-in that answers its health path (the fake node, a real child process) on a
// free port, its runtime files published for `user_key` as a real start does.
velmor::SpawnedRuntime spawn_answering_gateway(const std::filesystem::path& dir, const std::string& user_key) {
  const auto port = free_loopback_port();
  EXPECT_TRUE(port);
  const std::string token(64, 'h');
  const auto script = dir / "openclaw.mjs";
  std::filesystem::create_directories(dir);
  std::ofstream(script) << "{}";
  velmor::SpawnOptions spawn;
  spawn.program = KORVEX_TEST_PROGRAMS_DIR "/fake_node";
  spawn.args = {script.string(), "gateway"};
  spawn.environment = velmor::Environment::current();
  spawn.environment.set("OPENCLAW_GATEWAY_PORT", std::to_string(*port));
  spawn.environment.set("OPENCLAW_GATEWAY_TOKEN", token);
  auto child = velmor::ChildProcess::spawn(spawn);
  EXPECT_TRUE(child) << child.error().joined();
  auto healthy = velmor::wait_until_healthy(*port, token, std::chrono::seconds(60));
  EXPECT_TRUE(healthy) << velmor::runtime_error_display(healthy.error());
  const auto pid = static_cast<std::uint32_t>(child->pid());
  velmor::publish_runtime_files(*velmor::openclaw_runtime_dir(), *port, token, pid, user_key);
  return velmor::SpawnedRuntime{std::move(*child), velmor::endpoint_for_port(*port, token, "2026.11.1"), token, pid,
                                *port};
}

// Answers each coordinator call with the next scripted step; records the options it got.
class FakeCoordinator {
 public:
  using Step = std::function<RuntimeResult<LaunchOutcome>(const RuntimeStartOptions&)>;

  void then(Step step) {
    std::lock_guard lock(mutex_);
    steps_.push_back(std::move(step));
  }
  AttachOrSpawn function() {
    return [this](const RuntimeStartOptions& options) -> RuntimeResult<LaunchOutcome> {
      Step step;
      {
        std::lock_guard lock(mutex_);
        seen_keys_.push_back(options.user_key);
        if (calls_ >= steps_.size()) return std::unexpected(velmor::RuntimeError::other("unexpected coordinator call"));
        step = steps_[calls_++];
      }
      return step(options);
    };
  }
  std::size_t calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<std::string> seen_keys() {
    std::lock_guard lock(mutex_);
    return seen_keys_;
  }

 private:
  std::mutex mutex_;
  std::vector<Step> steps_;
  std::size_t calls_ = 0;
  std::vector<std::string> seen_keys_;
};

// Holds a scripted coordinator step until the test opens it, and tells the test when the step
// has begun.
class Gate {
 public:
  void pass() {
    entered_.set_value();
    released_.wait();
  }
  void wait_entered() { entered_future_.wait(); }
  void open() { release_.set_value(); }

 private:
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  std::promise<void> entered_;
  std::future<void> entered_future_ = entered_.get_future();
};

class RuntimeCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("HOME");
    if (old) old_home_ = old;
    ::setenv("HOME", home_.str().c_str(), 1);
    std::filesystem::create_directories(runtime_dir());
  }
  void TearDown() override {
    if (old_home_) ::setenv("HOME", old_home_->c_str(), 1);
    else ::unsetenv("HOME");
  }
  std::filesystem::path runtime_dir() const { return home_.path() / ".korvex" / "runtime"; }

  // The helper gateways here only sleep: their health is taken as given. make_probing_runtime
  // asks the real health path.
  OpenclawRuntime make_runtime() {
    return OpenclawRuntime(coordinator_.function(), recorder(), [](std::uint16_t, std::string_view, std::optional<pid_t>) { return true; });
  }
  OpenclawRuntime make_probing_runtime() { return OpenclawRuntime(coordinator_.function(), recorder()); }
  OpenclawRuntime::EmitFunction recorder() {
    return [this](std::string_view event, nlohmann::ordered_json payload) {
      std::lock_guard lock(events_mutex_);
      events_.push_back(std::string(event) + " " + payload.dump());
    };
  }
  std::vector<std::string> events() {
    std::lock_guard lock(events_mutex_);
    return events_;
  }

  static StartRequest request_for(std::string key) { return StartRequest{"a.b.c", "https://core", std::nullopt, key}; }

  // The next coordinator call starts a helper gateway on `port` and stores its pid in `pid`;
  // with a gate, the call first waits at it.
  void then_spawn(pid_t& pid, std::uint16_t port = 18790, Gate* gate = nullptr) {
    coordinator_.then([&pid, port, gate](const RuntimeStartOptions& o) -> RuntimeResult<LaunchOutcome> {
      if (gate) gate->pass();
      auto spawned = spawn_helper(port, o.user_key);
      pid = static_cast<pid_t>(spawned.pid);
      return LaunchOutcome(std::move(spawned));
    });
  }
  // The next coordinator call attaches to a gateway already listening on `port`.
  void then_attach(std::uint16_t port, std::string token) {
    coordinator_.then([port, token](const RuntimeStartOptions&) -> RuntimeResult<LaunchOutcome> {
      return LaunchOutcome(velmor::endpoint_for_port(port, token, ""));
    });
  }
  // The next coordinator call tells `entered`, then runs until its start is cancelled.
  void then_until_cancelled(std::promise<void>& entered) {
    coordinator_.then([&entered](const RuntimeStartOptions& o) -> RuntimeResult<LaunchOutcome> {
      entered.set_value();
      while (o.cancel.sleep_for(std::chrono::hours(1))) {
      }
      return std::unexpected(velmor::RuntimeError::other(std::string(velmor::kStartCancelledText)));
    });
  }
  // The next coordinator call finds no runtime; with a gate, it first waits at it.
  void then_unavailable(Gate* gate = nullptr) {
    coordinator_.then([gate](const RuntimeStartOptions&) -> RuntimeResult<LaunchOutcome> {
      if (gate) gate->pass();
      return std::unexpected(velmor::RuntimeError::no_runtime_available());
    });
  }

  // Starts a helper gateway for "A:e" (the next start attaches on 18791), kills it with SIGKILL and
  // waits, without calling the runtime, until it is gone from the process table (reaped, not a zombie).
  void start_and_kill_a_spawned_gateway(OpenclawRuntime& runtime) {
    pid_t helper = 0;
    then_spawn(helper);
    then_attach(18791, "x");
    ASSERT_EQ(runtime.start(request_for("A:e")), "running");
    ASSERT_EQ(::kill(helper, SIGKILL), 0);
    ASSERT_TRUE(korvex::shell_testing::pump_main_until([&] { return !std::filesystem::exists("/proc/" + std::to_string(helper)); }))
        << "the dead gateway stayed a zombie";
  }

  // A gateway some other program started for user "A:e", published on 18797, and the next
  // coordinator call attaching to it.
  void then_attach_to_published_gateway() {
    velmor::publish_runtime_files(runtime_dir(), 18797, "tok", 4242, "A:e");
    then_attach(18797, "tok");
  }
  void expect_published_gateway_files_kept() {
    EXPECT_EQ(read_file(runtime_dir() / "openclaw.port"), "18797");
    EXPECT_EQ(read_file(runtime_dir() / "openclaw.token"), "tok");
  }

  std::filesystem::path user_jwt() const { return runtime_dir() / "user-jwt"; }
  void write_user_jwt(const std::string& token) {
    ASSERT_TRUE(UserJwtFile::process().refresh(token, home_.str().c_str()));
  }

  ScratchDir home_;
  std::optional<std::string> old_home_;
  FakeCoordinator coordinator_;
  std::mutex events_mutex_;
  std::vector<std::string> events_;
};

TEST_F(RuntimeCommands, QueriesBeforeAnyStart) {
  OpenclawRuntime runtime = make_runtime();
  EXPECT_EQ(runtime.status().dump(), R"({"status":"idle","version":null,"last_error":null})");
  EXPECT_EQ(runtime.endpoint().dump(), "null");
}

TEST_F(RuntimeCommands, ASpawnedStartIsRunningWithItsEndpointAndVersion) {
  OpenclawRuntime runtime = make_runtime();
  coordinator_.then([](const RuntimeStartOptions& o) -> RuntimeResult<LaunchOutcome> {
    o.on_progress({"downloading", 10, 0, std::nullopt});
    o.on_progress({"verifying", 0, 1, "校验 sha256"});
    return LaunchOutcome(spawn_helper(18790, o.user_key));
  });
  EXPECT_EQ(runtime.start(request_for("u1:e1")), "running");
  EXPECT_EQ(runtime.status().dump(), R"({"status":"running","version":"2026.11.1","last_error":null})");
  EXPECT_EQ(runtime.endpoint().dump(), R"({"base_url":"http://127.0.0.1:18790","ws_url":"ws://127.0.0.1:18790","token":")" +
                                           std::string(64, 't') + R"(","version":"2026.11.1"})");
  EXPECT_EQ(events(), (std::vector<std::string>{
                          R"(openclaw-download-progress {"phase":"downloading","downloaded":10,"total":0,"message":null})",
                          R"(openclaw-download-progress {"phase":"verifying","downloaded":0,"total":1,"message":"校验 sha256"})"}));
  // The same user again: "running" at once, nothing probed or started.
  EXPECT_EQ(runtime.start(request_for("u1:e1")), "running");
  EXPECT_EQ(coordinator_.calls(), 1u);
  runtime.on_close();
}

TEST_F(RuntimeCommands, AnAttachedGatewayHasAnEmptyVersionAndNoProgress) {
  OpenclawRuntime runtime = make_runtime();
  then_attach(18795, "tok");
  EXPECT_EQ(runtime.start(request_for("u1:e1")), "running");
  EXPECT_EQ(runtime.status().dump(), R"({"status":"running","version":"","last_error":null})");
  EXPECT_EQ(runtime.endpoint().dump(),
            R"({"base_url":"http://127.0.0.1:18795","ws_url":"ws://127.0.0.1:18795","token":"tok","version":""})");
  EXPECT_TRUE(events().empty());
}

TEST_F(RuntimeCommands, EachStartWritesItsBootLineToStandardError) {
  OpenclawRuntime runtime = make_runtime();
  pid_t helper = 0;
  then_spawn(helper);
  then_attach(18795, "tok");

  ::testing::internal::CaptureStderr();
  auto spawned = runtime.start(request_for("A:e"));
  const std::string spawn_lines = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(spawned, "running");
  EXPECT_EQ(spawn_lines, "[openclaw boot] 本进程 spawn 出 openclaw(pid=" + std::to_string(helper) + ")\n");

  ::testing::internal::CaptureStderr();
  auto attached = runtime.start(request_for("B:e"));
  const std::string attach_lines = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(attached, "running");
  EXPECT_EQ(attach_lines, "[openclaw boot] 已有活 runtime,attach 复用(不 spawn)\n");
}

TEST_F(RuntimeCommands, AFailureIsAnsweredWithTheTextLaterShownAsLastErrorAndTheNextStartClearsIt) {
  OpenclawRuntime runtime = make_runtime();
  coordinator_.then([](const RuntimeStartOptions&) -> RuntimeResult<LaunchOutcome> {
    return std::unexpected(velmor::RuntimeError::other(std::string(velmor::kStartTimeoutText)));
  });
  auto failed = runtime.start(request_for("u1:e1"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().joined(), velmor::kStartTimeoutText);
  EXPECT_EQ(runtime.status().dump(), nlohmann::ordered_json({{"status", "failed"}, {"version", nullptr},
                                                            {"last_error", velmor::kStartTimeoutText}}).dump());
  EXPECT_EQ(runtime.endpoint().dump(), "null");

  // Same key after a failure: a new start, last_error cleared while it runs.
  Gate gate;
  then_unavailable(&gate);
  auto second = std::async(std::launch::async, [&] { return runtime.start(request_for("u1:e1")); });
  gate.wait_entered();
  EXPECT_EQ(runtime.status().dump(), R"({"status":"downloading","version":null,"last_error":null})")
      << "a query answers while the start runs";
  // The same user while downloading: that status at once, no second start.
  EXPECT_EQ(runtime.start(request_for("u1:e1")), "downloading");
  gate.open();
  EXPECT_EQ(second.get().error().joined(), "openclaw runtime not available — start korvex-launcher first");
  EXPECT_EQ(coordinator_.calls(), 2u);
}

TEST_F(RuntimeCommands, AnExplicitUserKeyWinsOverTheTokensSubject) {
  OpenclawRuntime runtime = make_runtime();
  then_unavailable();
  then_unavailable();
  (void)runtime.start(StartRequest{token_with(R"({"sub":"u1"})"), "https://core", "e1", ""});
  (void)runtime.start(StartRequest{token_with(R"({"sub":"u1"})"), "https://core", "e1", std::nullopt});
  EXPECT_EQ(coordinator_.seen_keys(), (std::vector<std::string>{"", "u1:e1"}));
}

TEST_F(RuntimeCommands, AnotherUsersStartStopsTheSpawnedGatewayFirst) {
  OpenclawRuntime runtime = make_runtime();
  pid_t helper = 0;
  then_spawn(helper);
  bool stopped_before_next = false;
  coordinator_.then([&](const RuntimeStartOptions&) -> RuntimeResult<LaunchOutcome> {
    stopped_before_next = process_gone(helper) && !std::filesystem::exists(runtime_dir() / "openclaw.port") &&
                          !std::filesystem::exists(runtime_dir() / "openclaw.token");
    return LaunchOutcome(velmor::endpoint_for_port(18796, "b", ""));
  });
  ASSERT_EQ(runtime.start(request_for("A:e")), "running");
  ASSERT_EQ(runtime.start(request_for("B:e")), "running");
  EXPECT_TRUE(stopped_before_next);
  EXPECT_TRUE(std::filesystem::exists(runtime_dir() / "openclaw.pid"));
  EXPECT_EQ(read_file(runtime_dir() / "openclaw.userkey"), "A:e");
}

TEST_F(RuntimeCommands, AnotherUsersStartLeavesAnAttachedGatewayAlone) {
  OpenclawRuntime runtime = make_runtime();
  then_attach_to_published_gateway();
  then_unavailable();
  ASSERT_EQ(runtime.start(request_for("A:e")), "running");
  ASSERT_FALSE(runtime.start(request_for("B:e")));
  expect_published_gateway_files_kept();
}

TEST_F(RuntimeCommands, AGatewayThatDiedIsReportedFailedAndTheNextStartProceeds) {
  OpenclawRuntime runtime = make_runtime();
  pid_t helper = 0;
  then_spawn(helper);
  then_attach(18791, "x");
  ASSERT_EQ(runtime.start(request_for("A:e")), "running");
  ASSERT_EQ(::kill(helper, SIGTERM), 0);
  nlohmann::ordered_json status;
  ASSERT_TRUE(korvex::shell_testing::pump_main_until([&] {
    status = runtime.status();
    return status["status"] == "failed";
  }));
  EXPECT_EQ(status["version"], nullptr);
  EXPECT_TRUE(status["last_error"].get<std::string>().starts_with("openclaw gateway exited (signal: 15"))
      << status.dump();
  EXPECT_EQ(runtime.endpoint().dump(), "null");
  EXPECT_FALSE(std::filesystem::exists(runtime_dir() / "openclaw.port"));
  EXPECT_EQ(runtime.start(request_for("A:e")), "running");
  EXPECT_EQ(coordinator_.calls(), 2u);
}

// A spawned gateway that dies is reaped the moment it dies, before anything asks: no zombie
// is left for the next status check to collect. That check, and the busy check of a start,
// then see it gone: a start for the same user goes to the coordinator again.
TEST_F(RuntimeCommands, AGatewayThatDiesIsReapedAtOnceAndTheNextChecksSeeItGone) {
  OpenclawRuntime runtime = make_runtime();
  start_and_kill_a_spawned_gateway(runtime);
  const auto status = runtime.status();
  EXPECT_EQ(status["status"], "failed");
  EXPECT_EQ(status["last_error"], "openclaw gateway exited (signal: 9 (SIGKILL))");
  EXPECT_EQ(runtime.endpoint().dump(), "null");
  EXPECT_FALSE(std::filesystem::exists(runtime_dir() / "openclaw.port"));
  EXPECT_FALSE(std::filesystem::exists(runtime_dir() / "openclaw.token"));
  EXPECT_EQ(runtime.start(request_for("A:e")), "running");
  EXPECT_EQ(coordinator_.calls(), 2u);
  EXPECT_EQ(runtime.endpoint()["base_url"], "http://127.0.0.1:18791");
}

// The busy check of a start looks at the held gateway too: a gateway that died with no status
// query in between is not answered as "running" to its own user.
TEST_F(RuntimeCommands, AStartForTheSameUserNoticesAGatewayThatDiedUnqueried) {
  OpenclawRuntime runtime = make_runtime();
  start_and_kill_a_spawned_gateway(runtime);
  EXPECT_EQ(runtime.start(request_for("A:e")), "running");
  EXPECT_EQ(coordinator_.calls(), 2u);
  EXPECT_EQ(runtime.endpoint()["base_url"], "http://127.0.0.1:18791");
  EXPECT_FALSE(std::filesystem::exists(runtime_dir() / "openclaw.port"));
  EXPECT_FALSE(std::filesystem::exists(runtime_dir() / "openclaw.token"));
}

TEST_F(RuntimeCommands, ASupersededStartIsRejectedAndItsGatewayStopped) {
  OpenclawRuntime runtime = make_runtime();
  Gate gate_a;
  pid_t helper = 0;
  then_spawn(helper, 18790, &gate_a);
  then_attach(18798, "b");
  auto a = std::async(std::launch::async, [&] { return runtime.start(request_for("A:e")); });
  gate_a.wait_entered();
  ASSERT_EQ(runtime.start(request_for("B:e")), "running");
  gate_a.open();
  auto a_result = a.get();
  ASSERT_FALSE(a_result);
  EXPECT_EQ(a_result.error().joined(), "OpenClaw session identity changed");
  EXPECT_TRUE(process_gone(helper));
  EXPECT_EQ(runtime.status().dump(), R"({"status":"running","version":"","last_error":null})");
  EXPECT_EQ(runtime.endpoint()["base_url"], "http://127.0.0.1:18798");
}

// The threads of this process; with a name, only those that call themselves so (the watchers of
// a child's end call themselves velmor::kWatcherThreadName).
int threads(std::string_view named = {}) {
  int count = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::string name = read_file(task.path() / "comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    if (named.empty() || name == named) ++count;
  }
  return count;
}

bool no_longer_our_child(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD;
}

// A gateway of ours whose handle a later success of the same user releases keeps running (it is
// not stopped), and is reaped the moment it ends with nobody asking: no zombie. Every wait the
// runtime started is joined when it goes; a gateway still running then is left as it is.
TEST_F(RuntimeCommands, AReleasedGatewayIsReapedWhenItEndsAndNoWaitOutlivesTheRuntime) {
  ASSERT_EQ(threads(velmor::kWatcherThreadName), 0);
  const int threads_before = threads();
  pid_t first = 0, second = 0;
  {
    OpenclawRuntime runtime = make_runtime();
    Gate gate_a1, gate_b, gate_a2;
    then_spawn(first, 18790, &gate_a1);
    then_unavailable(&gate_b);
    then_spawn(second, 18792, &gate_a2);
    auto a1 = std::async(std::launch::async, [&] { return runtime.start(request_for("A:e")); });
    gate_a1.wait_entered();
    auto b = std::async(std::launch::async, [&] { return runtime.start(request_for("B:e")); });
    gate_b.wait_entered();
    auto a2 = std::async(std::launch::async, [&] { return runtime.start(request_for("A:e")); });
    gate_a2.wait_entered();
    gate_b.open();
    ASSERT_FALSE(b.get());
    gate_a1.open();
    ASSERT_EQ(a1.get(), "running");
    gate_a2.open();
    ASSERT_EQ(a2.get(), "running");
    EXPECT_EQ(runtime.endpoint()["base_url"], "http://127.0.0.1:18792");
    EXPECT_FALSE(process_gone(first)) << "released, not stopped";

    ASSERT_EQ(::kill(first, SIGKILL), 0);
    EXPECT_TRUE(korvex::shell_testing::pump_main_until([&] { return no_longer_our_child(first); }))
        << "the released gateway stayed a zombie";
    EXPECT_EQ(runtime.status()["status"], "running") << "the held gateway is another";
  }
  EXPECT_EQ(threads(velmor::kWatcherThreadName), 0) << "no wait outlives the runtime";
  EXPECT_EQ(threads(), threads_before) << "nor any other thread";
  EXPECT_FALSE(no_longer_our_child(second)) << "the held gateway is left running, not waited for";
  ASSERT_EQ(::kill(second, SIGKILL), 0);
  int status = 0;
  EXPECT_EQ(::waitpid(second, &status, 0), second);
}

TEST_F(RuntimeCommands, ClosingStopsASpawnedGatewayAndKeepsItsPidAndUserKeyFiles) {
  OpenclawRuntime runtime = make_runtime();
  pid_t helper = 0;
  then_spawn(helper);
  ASSERT_EQ(runtime.start(request_for("A:e")), "running");
  runtime.on_close();
  EXPECT_TRUE(process_gone(helper));
  EXPECT_FALSE(std::filesystem::exists(runtime_dir() / "openclaw.port"));
  EXPECT_FALSE(std::filesystem::exists(runtime_dir() / "openclaw.token"));
  EXPECT_EQ(read_file(runtime_dir() / "openclaw.pid"), std::to_string(helper));
  EXPECT_EQ(read_file(runtime_dir() / "openclaw.userkey"), "A:e");
  EXPECT_EQ(runtime.status()["status"], "running") << "closing changes only the handle";
  EXPECT_EQ(runtime.endpoint().dump(), "null");
}

TEST_F(RuntimeCommands, ClosingLeavesAnAttachedGatewayAndItsFilesAlone) {
  OpenclawRuntime runtime = make_runtime();
  then_attach_to_published_gateway();
  ASSERT_EQ(runtime.start(request_for("A:e")), "running");
  runtime.on_close();
  expect_published_gateway_files_kept();
}

TEST_F(RuntimeCommands, ClosingStopsNothingWhileTheStateIsBusyOrAStartIsInFlight) {
  OpenclawRuntime runtime = make_runtime();
  pid_t first = 0;
  then_spawn(first);
  ASSERT_EQ(runtime.start(request_for("A:e")), "running");
  {
    auto held = OpenclawRuntimeProbe::hold(runtime);
    runtime.on_close();  // must not wait, must not stop
  }
  EXPECT_FALSE(process_gone(first));

  // A start in flight holds no handle yet: closing now stops nothing of it.
  Gate gate;
  pid_t second = 0;
  then_spawn(second, 18791, &gate);
  auto b = std::async(std::launch::async, [&] { return runtime.start(request_for("B:e")); });
  gate.wait_entered();
  EXPECT_TRUE(process_gone(first)) << "B's acceptance stopped A's gateway";
  runtime.on_close();
  gate.open();
  EXPECT_EQ(b.get(), "running");
  EXPECT_FALSE(process_gone(second));
  runtime.on_close();
  EXPECT_TRUE(process_gone(second));
}

TEST_F(RuntimeCommands, ShuttingDownCancelsAStartStillUnderWay) {
  OpenclawRuntime runtime = make_runtime();
  coordinator_.then([](const RuntimeStartOptions& o) -> RuntimeResult<LaunchOutcome> {
    o.cancel.sleep_for(std::chrono::hours(1));  // a start that only ends when cancelled
    return std::unexpected(velmor::RuntimeError::other(std::string(velmor::kStartCancelledText)));
  });
  velmor::Result<std::string> result;
  std::thread start([&] { result = runtime.start(request_for("u1:e1")); });
  while (coordinator_.calls() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(runtime.shut_down(std::chrono::seconds(30)));
  start.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().joined(), "openclaw start cancelled");
  // Nothing under way: shutting down again answers at once.
  EXPECT_TRUE(runtime.shut_down(std::chrono::milliseconds(0)));
}

TEST_F(RuntimeCommands, AStartThatThrowsIsNoLongerUnderWay) {
  OpenclawRuntime runtime = make_runtime();
  coordinator_.then([](const RuntimeStartOptions&) -> RuntimeResult<LaunchOutcome> {
    throw std::runtime_error("coordinator broke");
  });
  EXPECT_THROW((void)runtime.start(request_for("u1:e1")), std::runtime_error);
  EXPECT_TRUE(runtime.shut_down(std::chrono::milliseconds(0))) << "the start is not counted as running any more";
}


// ---- whose gateway: queries, sign-out, the token file -----------------------------------------------

const std::string kIdleView = R"({"status":"idle","version":null,"last_error":null})";
// Two users of one enterprise and one of another; their keys as the program derives them.
const std::string kTokenA = token_with(R"({"sub":"ua","name":"first user"})");
const std::string kTokenB = token_with(R"({"sub":"ub","name":"second user"})");
constexpr const char* kKeyA = "ua:e1";
constexpr const char* kKeyB = "ub:e1";
StartRequest as_user(const std::string& token, std::string enterprise = "e1") {
  return StartRequest{token, "https://core", std::move(enterprise), std::nullopt};
}

// What the runtime holds for user A when another call comes.
enum class Held { SpawnedGateway, AttachedGateway, StartUnderWay, FailedStart };

struct HeldCase {
  const char* name;
  Held held;
};

class HeldForUserA : public RuntimeCommands, public ::testing::WithParamInterface<HeldCase> {
 protected:
  // Brings the runtime into the row's state for user A.
  void hold(OpenclawRuntime& runtime) {
    switch (GetParam().held) {
      case Held::SpawnedGateway:
        then_spawn(helper_);
        ASSERT_EQ(runtime.start(as_user(kTokenA)), "running");
        break;
      case Held::AttachedGateway:
        then_attach_to_published_gateway();
        ASSERT_EQ(runtime.start(as_user(kTokenA)), "running");
        break;
      case Held::StartUnderWay:
        then_until_cancelled(entered_);
        in_flight_ = std::async(std::launch::async, [&] { return runtime.start(as_user(kTokenA)); });
        entered_.get_future().wait();
        break;
      case Held::FailedStart:
        then_unavailable();
        ASSERT_FALSE(runtime.start(as_user(kTokenA)));
        break;
    }
  }

  // Ends a start still under way and waits for it to return, then closes.
  void end(OpenclawRuntime& runtime) {
    runtime.shut_down(std::chrono::seconds(30));
    if (in_flight_.valid()) (void)in_flight_.get();
    runtime.on_close();
  }

  pid_t helper_ = 0;
  std::promise<void> entered_;
  std::future<velmor::Result<std::string>> in_flight_;
};

const HeldCase kHeldCases[] = {{"SpawnedGateway", Held::SpawnedGateway},
                               {"AttachedGateway", Held::AttachedGateway},
                               {"StartUnderWay", Held::StartUnderWay},
                               {"FailedStart", Held::FailedStart}};

// The page of another user never learns of the first user's gateway, start or failure: for it
// nothing runs, so its next step is a start of its own (which goes through the identity check).
TEST_P(HeldForUserA, AnotherUsersQueriesFindNothingAndTheOwnUsersFindItAll) {
  OpenclawRuntime runtime = make_runtime();
  ASSERT_NO_FATAL_FAILURE(hold(runtime));
  const auto whole = runtime.status();
  EXPECT_EQ(runtime.status(kKeyB).dump(), kIdleView);
  EXPECT_EQ(runtime.endpoint(kKeyB).dump(), "null");
  EXPECT_EQ(runtime.status(kKeyA), whole) << "the own user sees what a caller without identity sees";
  EXPECT_EQ(runtime.endpoint(kKeyA), runtime.endpoint());
  EXPECT_NE(whole.dump(), kIdleView);
  end(runtime);
}

// A sign-out or an ended session of user A: whatever of A's the runtime holds ends, the state
// forgets A, and A's token leaves user-jwt. A's next start goes to the coordinator again.
TEST_P(HeldForUserA, TheUsersSignOutEndsWhatIsTheirs) {
  OpenclawRuntime runtime = make_runtime();
  ASSERT_NO_FATAL_FAILURE(write_user_jwt(kTokenA));
  ASSERT_NO_FATAL_FAILURE(hold(runtime));
  const std::size_t calls = coordinator_.calls();

  ASSERT_TRUE(runtime.stop(as_user(kTokenA)));
  EXPECT_EQ(runtime.status().dump(), kIdleView);
  EXPECT_EQ(runtime.endpoint().dump(), "null");
  EXPECT_FALSE(std::filesystem::exists(user_jwt()));
  switch (GetParam().held) {
    case Held::SpawnedGateway:
      EXPECT_TRUE(process_gone(helper_));
      EXPECT_FALSE(std::filesystem::exists(runtime_dir() / "openclaw.port"));
      EXPECT_FALSE(std::filesystem::exists(runtime_dir() / "openclaw.token"));
      break;
    case Held::AttachedGateway:
      expect_published_gateway_files_kept();  // another program's gateway: not ours to end
      break;
    case Held::StartUnderWay:
      EXPECT_EQ(in_flight_.get().error().joined(), velmor::kStartCancelledText);
      EXPECT_EQ(runtime.status().dump(), kIdleView) << "the cancelled start records nothing";
      break;
    case Held::FailedStart:
      break;
  }
  then_unavailable();
  EXPECT_FALSE(runtime.start(as_user(kTokenA)));
  EXPECT_EQ(coordinator_.calls(), calls + 1);
  end(runtime);
}

INSTANTIATE_TEST_SUITE_P(States, HeldForUserA, ::testing::ValuesIn(kHeldCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RuntimeCommands, AnotherUsersSignOutLeavesTheStateAndTheTokenAlone) {
  OpenclawRuntime runtime = make_runtime();
  pid_t helper = 0;
  then_spawn(helper);
  ASSERT_EQ(runtime.start(as_user(kTokenA)), "running");
  ASSERT_NO_FATAL_FAILURE(write_user_jwt(kTokenA));
  ASSERT_TRUE(runtime.stop(as_user(kTokenB)));
  EXPECT_FALSE(process_gone(helper));
  EXPECT_EQ(runtime.status(kKeyA)["status"], "running");
  EXPECT_EQ(read_file(user_jwt()), kTokenA);
  runtime.on_close();
}

// A start of user B gives up user A's start under way: it is cancelled, so the machine's start
// lock is free for B's start at once.
TEST_F(RuntimeCommands, AnotherUsersStartCancelsTheFirstUsersStartUnderWay) {
  OpenclawRuntime runtime = make_runtime();
  std::promise<void> entered;
  then_until_cancelled(entered);
  then_attach(18798, "b");
  auto a = std::async(std::launch::async, [&] { return runtime.start(as_user(kTokenA)); });
  entered.get_future().wait();
  ASSERT_EQ(runtime.start(as_user(kTokenB)), "running");
  EXPECT_EQ(a.get().error().joined(), velmor::kStartCancelledText);
  EXPECT_EQ(runtime.endpoint(kKeyB)["base_url"], "http://127.0.0.1:18798");
}

struct TokenFileCase {
  const char* name;
  std::string token_in_file;
  bool removed;  // by a start of user B
};

class TokenFileAtStart : public RuntimeCommands, public ::testing::WithParamInterface<TokenFileCase> {};

// user-jwt never holds another user's token while a gateway of B's starts: the start takes it
// away before its coordinator runs.
TEST_P(TokenFileAtStart, AnotherUsersTokenGoesBeforeTheStartRuns) {
  OpenclawRuntime runtime = make_runtime();
  ASSERT_NO_FATAL_FAILURE(write_user_jwt(GetParam().token_in_file));
  std::optional<bool> file_there_in_coordinator;
  coordinator_.then([&](const RuntimeStartOptions&) -> RuntimeResult<LaunchOutcome> {
    file_there_in_coordinator = std::filesystem::exists(user_jwt());
    return std::unexpected(velmor::RuntimeError::no_runtime_available());
  });
  (void)runtime.start(as_user(kTokenB));
  ASSERT_TRUE(file_there_in_coordinator);
  EXPECT_EQ(*file_there_in_coordinator, !GetParam().removed);
  EXPECT_EQ(std::filesystem::exists(user_jwt()), !GetParam().removed);
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, TokenFileAtStart,
    ::testing::Values(TokenFileCase{"AnotherUsersToken", kTokenA, true},
                      TokenFileCase{"TheUsersOwnToken", kTokenB, false},
                      TokenFileCase{"NoTokenOfAnyone", "not-a-token-not-a-token", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Where the token of a renewal may be written: never beside another user's gateway, whether this
// program holds it, starts it, or only finds it named by the runtime files.
enum class Beside {
  Nothing,
  OwnGateway,
  OtherUsersGateway,
  OtherUsersStart,
  OtherUsersPublished,
  OwnPublished,
  KeyWithoutPort,
  UnpublishedOfAKilledCopy,  // openclaw.starting names a live gateway this process did not start
  UnpublishedOwnStart,       // openclaw.starting names this process's own child
  UnpublishedEnded,          // openclaw.starting names a process that has ended
};

// A live process that is no descendant of this one (its parent ended; it runs on by itself, as a
// gateway a killed copy started does), ended when the object goes.
class Orphan {
 public:
  Orphan() {
    int ends[2];
    if (::pipe(ends) != 0) return;
    const pid_t middle = ::fork();
    if (middle == 0) {
      ::close(ends[0]);
      const pid_t orphan = ::fork();
      if (orphan == 0) {
        ::setsid();
        ::close(ends[1]);
        for (;;) ::pause();
      }
      (void)!::write(ends[1], &orphan, sizeof orphan);
      ::_exit(0);
    }
    ::close(ends[1]);
    if (::read(ends[0], &pid_, sizeof pid_) != sizeof pid_) pid_ = 0;
    ::close(ends[0]);
    int status = 0;
    ::waitpid(middle, &status, 0);
  }
  ~Orphan() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
};

// A child of this process that waits to be killed, reaped when the object goes.
class OwnChild {
 public:
  OwnChild() : pid_(::fork()) {
    if (pid_ == 0) {
      for (;;) ::pause();
    }
  }
  ~OwnChild() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_;
};

struct TokenStoreCase {
  const char* name;
  Beside beside;
  bool written;
};

class TokenStore : public RuntimeCommands, public ::testing::WithParamInterface<TokenStoreCase> {};

TEST_P(TokenStore, WritesTheUsersTokenOnlyBesideTheirOwnGatewayOrNone) {
  OpenclawRuntime runtime = make_runtime();
  pid_t helper = 0;
  std::promise<void> entered;
  std::future<velmor::Result<std::string>> in_flight;
  std::optional<Orphan> orphan;
  std::optional<OwnChild> own_child;
  switch (GetParam().beside) {
    case Beside::Nothing: break;
    case Beside::OwnGateway:
      then_spawn(helper);
      ASSERT_EQ(runtime.start(as_user(kTokenB)), "running");
      break;
    case Beside::OtherUsersGateway:
      then_spawn(helper);
      ASSERT_EQ(runtime.start(as_user(kTokenA)), "running");
      break;
    case Beside::OtherUsersStart:
      then_until_cancelled(entered);
      in_flight = std::async(std::launch::async, [&] { return runtime.start(as_user(kTokenA)); });
      entered.get_future().wait();
      break;
    case Beside::OtherUsersPublished: velmor::publish_runtime_files(runtime_dir(), 18797, "tok", 4242, kKeyA); break;
    case Beside::OwnPublished: velmor::publish_runtime_files(runtime_dir(), 18797, "tok", 4242, kKeyB); break;
    case Beside::KeyWithoutPort:  // what a stopped gateway leaves
      velmor::publish_runtime_files(runtime_dir(), 18797, "tok", 4242, kKeyA);
      std::filesystem::remove(runtime_dir() / "openclaw.port");
      break;
    case Beside::UnpublishedOfAKilledCopy:
      orphan.emplace();
      ASSERT_GT(orphan->pid(), 0);
      ASSERT_TRUE(velmor::record_starting_gateway(runtime_dir(), orphan->pid()));
      break;
    case Beside::UnpublishedOwnStart:
      own_child.emplace();
      ASSERT_GT(own_child->pid(), 0);
      ASSERT_TRUE(velmor::record_starting_gateway(runtime_dir(), own_child->pid()));
      break;
    case Beside::UnpublishedEnded: {
      orphan.emplace();
      ASSERT_TRUE(velmor::record_starting_gateway(runtime_dir(), orphan->pid()));
      const pid_t ended = orphan->pid();
      orphan.reset();
      // Gone once init has reaped it.
      ASSERT_TRUE(korvex::shell_testing::pump_main_until(
          [&] { return !std::filesystem::exists("/proc/" + std::to_string(ended)); }));
      break;
    }
  }
  auto stored = runtime.store_user_token(kKeyB, [&] { return UserJwtFile::process().refresh(kTokenB, home_.str().c_str()); });
  if (GetParam().written) {
    EXPECT_TRUE(stored) << stored.error().joined();
    EXPECT_EQ(read_file(user_jwt()), kTokenB);
  } else {
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().joined(), kTokenOfAnotherUser);
    EXPECT_FALSE(std::filesystem::exists(user_jwt()));
  }
  runtime.shut_down(std::chrono::seconds(30));
  if (in_flight.valid()) (void)in_flight.get();
  runtime.on_close();
}

INSTANTIATE_TEST_SUITE_P(
    Places, TokenStore,
    ::testing::Values(TokenStoreCase{"NoGatewayAnywhere", Beside::Nothing, true},
                      TokenStoreCase{"TheUsersOwnGateway", Beside::OwnGateway, true},
                      TokenStoreCase{"AnotherUsersGateway", Beside::OtherUsersGateway, false},
                      TokenStoreCase{"AnotherUsersStartUnderWay", Beside::OtherUsersStart, false},
                      TokenStoreCase{"AnotherUsersGatewayInTheRuntimeFiles", Beside::OtherUsersPublished, false},
                      TokenStoreCase{"TheUsersGatewayInTheRuntimeFiles", Beside::OwnPublished, true},
                      TokenStoreCase{"AUserKeyLeftWithoutAGateway", Beside::KeyWithoutPort, true},
                      TokenStoreCase{"AnUnpublishedGatewayOfAKilledCopy", Beside::UnpublishedOfAKilledCopy, false},
                      TokenStoreCase{"ThisProcesssOwnStartUnderWay", Beside::UnpublishedOwnStart, true},
                      TokenStoreCase{"AnUnpublishedGatewayThatEnded", Beside::UnpublishedEnded, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- gateways that stop answering ---------------------------------------------------------------------

// A health check whose answers a test gives, counting the requests; and a clock the test moves.
struct ScriptedHealth {
  std::atomic<bool> answers{true};
  std::atomic<int> asked{0};
  std::atomic<long> now_seconds{1000};
  std::atomic<pid_t> asked_of{0};  // the gateway process the last request was limited to
  HealthCheck check() {
    return [this](std::uint16_t, std::string_view, std::optional<pid_t> gateway_pid) {
      ++asked;
      asked_of = gateway_pid.value_or(0);
      return answers.load();
    };
  }
  CheckClock clock() {
    return [this] { return HealthMisses::Clock::time_point(std::chrono::seconds(now_seconds.load())); };
  }
};

constexpr StatusCheck kPageLoad{CheckPurpose::Look, PageSocket::None};
constexpr StatusCheck kRenewalWithWorkingSocket{CheckPurpose::Look, PageSocket::Working};
constexpr StatusCheck kUsersReconnect{CheckPurpose::Reconnect, PageSocket::None};

bool process_exists(pid_t pid) { return std::filesystem::exists("/proc/" + std::to_string(pid)); }

// A busy gateway (its health answer late) under a page load or a token renewal is kept: one
// miss never stops it, and a page whose connection works is not even asked about.
TEST_F(RuntimeCommands, ABusyGatewayIsKeptThroughPageLoadsAndRenewals) {
  ScriptedHealth health;
  OpenclawRuntime runtime(coordinator_.function(), recorder(), health.check(), health.clock());
  pid_t gateway = 0;
  then_spawn(gateway);
  ASSERT_EQ(runtime.start(as_user(kTokenA)), "running");
  health.answers = false;

  EXPECT_EQ(runtime.status(kKeyA, kPageLoad)["status"], "running");
  EXPECT_EQ(health.asked, 1);
  EXPECT_EQ(health.asked_of, gateway) << "only the started gateway's own socket is asked";
  for (int i = 0; i < 5; ++i) {
    health.now_seconds += 20;
    EXPECT_EQ(runtime.status(kKeyA, kRenewalWithWorkingSocket)["status"], "running");
  }
  EXPECT_EQ(health.asked, 1) << "a working connection is proof enough";
  EXPECT_EQ(runtime.status(kKeyA, {CheckPurpose::Reconnect, PageSocket::Working})["status"], "running");
  EXPECT_EQ(health.asked, 1);
  EXPECT_TRUE(process_exists(gateway));
  EXPECT_EQ(coordinator_.calls(), 1u);
}

// Misses that go on (three, over 30 s) while the page hears nothing from the gateway: it is
// stopped, process group and all, and the status says why; the next start brings a new one.
TEST_F(RuntimeCommands, MissesThatGoOnWithoutAWorkingSocketStopOurGateway) {
  ScriptedHealth health;
  OpenclawRuntime runtime(coordinator_.function(), recorder(), health.check(), health.clock());
  pid_t gateway = 0;
  then_spawn(gateway);
  then_attach(18791, "x");
  ASSERT_EQ(runtime.start(as_user(kTokenA)), "running");
  health.answers = false;

  EXPECT_EQ(runtime.status(kKeyA, kPageLoad)["status"], "running");
  health.now_seconds += 15;
  EXPECT_EQ(runtime.status(kKeyA, kPageLoad)["status"], "running");
  health.now_seconds += 15;
  EXPECT_EQ(runtime.status(kKeyA, kPageLoad).dump(),
            R"({"status":"failed","version":null,"last_error":"openclaw gateway did not answer /_health at 3 checks over 30s, and nothing came from it on the page's connection"})");
  EXPECT_FALSE(process_exists(gateway)) << "stopped, killed and reaped";
  EXPECT_EQ(runtime.endpoint(kKeyA).dump(), "null");
  EXPECT_EQ(runtime.start(as_user(kTokenA)), "running");
  EXPECT_EQ(coordinator_.calls(), 2u);
  // The new gateway starts with a clean record: one miss keeps it.
  EXPECT_EQ(runtime.status(kKeyA, kPageLoad)["status"], "running");
}

// A gateway of ours that no longer answers its health path (stopped with SIGSTOP here): a page
// load keeps it (the health request's 2 s limit can pass on a loaded machine too); the user's
// 重新连接 with no working connection stops it, process group and all, and the next start (what
// 重新连接 runs) goes to the coordinator for a new one.
TEST_F(RuntimeCommands, OurGatewayThatStopsAnsweringIsStoppedOnTheUsersReconnect) {
  OpenclawRuntime runtime = make_probing_runtime();
  pid_t gateway = 0;
  coordinator_.then([&](const RuntimeStartOptions& o) -> RuntimeResult<LaunchOutcome> {
    auto spawned = spawn_answering_gateway(home_.path() / "gateway", o.user_key);
    gateway = static_cast<pid_t>(spawned.pid);
    return LaunchOutcome(std::move(spawned));
  });
  then_attach(18791, "x");
  ASSERT_EQ(runtime.start(as_user(kTokenA)), "running");
  EXPECT_EQ(runtime.status(kKeyA, kUsersReconnect)["status"], "running") << "it answers its health path";

  ASSERT_EQ(::kill(gateway, SIGSTOP), 0);
  EXPECT_EQ(runtime.status(kKeyA, kPageLoad)["status"], "running") << "one miss of a page load";
  EXPECT_TRUE(process_exists(gateway));
  const auto status = runtime.status(kKeyA, kUsersReconnect);
  EXPECT_EQ(status.dump(), R"({"status":"failed","version":null,"last_error":"openclaw gateway did not answer /_health within 2s, and the page had no working connection to it"})");
  EXPECT_FALSE(process_exists(gateway)) << "stopped, killed and reaped";
  EXPECT_FALSE(std::filesystem::exists(runtime_dir() / "openclaw.port"));
  EXPECT_FALSE(std::filesystem::exists(runtime_dir() / "openclaw.token"));
  EXPECT_EQ(runtime.endpoint(kKeyA).dump(), "null");
  EXPECT_EQ(runtime.start(as_user(kTokenA)), "running");
  EXPECT_EQ(coordinator_.calls(), 2u);
}

enum class Gone { Dead, Hung };
struct GoneCase {
  const char* name;
  Gone gone;
};
class AttachedGatewayGone : public RuntimeCommands, public ::testing::WithParamInterface<GoneCase> {};

// A gateway found through the runtime files (another program's) that dies or hangs is reported
// failed on the user's 重新连接 (after a page load's miss it is kept), so the next start looks for
// a gateway again instead of handing out its address. It is not ours: nothing is killed and its
// files stay for the start to judge.
TEST_P(AttachedGatewayGone, IsReportedFailedAndTheNextStartLooksAgain) {
  OpenclawRuntime runtime = make_probing_runtime();
  std::atomic<bool> answering{true};
  auto gateway = std::make_unique<velmor_test::LoopbackServer>(
      [&](int, const velmor_test::SeenRequest&) -> std::optional<velmor_test::CannedResponse> {
        if (!answering) return std::nullopt;
        return velmor_test::CannedResponse{200, "ok", {}};
      });
  const std::uint16_t port = gateway->port();
  velmor::publish_runtime_files(runtime_dir(), port, "tok", 4242, kKeyA);
  then_attach(port, "tok");
  then_unavailable();
  ASSERT_EQ(runtime.start(as_user(kTokenA)), "running");
  EXPECT_EQ(runtime.status(kKeyA)["status"], "running");

  if (GetParam().gone == Gone::Dead) gateway.reset();
  else answering = false;
  EXPECT_EQ(runtime.status(kKeyA, kPageLoad)["status"], "running");
  EXPECT_EQ(runtime.status(kKeyA, kUsersReconnect).dump(),
            R"({"status":"failed","version":null,"last_error":"openclaw gateway did not answer /_health within 2s, and the page had no working connection to it"})");
  EXPECT_EQ(runtime.endpoint(kKeyA).dump(), "null");
  EXPECT_EQ(read_file(runtime_dir() / "openclaw.port"), std::to_string(port));
  (void)runtime.start(as_user(kTokenA));
  EXPECT_EQ(coordinator_.calls(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Ways, AttachedGatewayGone,
                         ::testing::Values(GoneCase{"Dead", Gone::Dead}, GoneCase{"Hung", Gone::Hung}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- whose gateway the page signs in to ------------------------------------------------------------

// The page asks before each sign-in: our own gateway at its address is confirmed; an address it no
// longer holds, or a caller of another user, reads dead (the page's start path brings theirs).
TEST_F(RuntimeCommands, ConfirmsOnlyTheHeldGatewayAtItsOwnAddressForItsOwnUser) {
  OpenclawRuntime runtime = make_probing_runtime();
  coordinator_.then([&](const RuntimeStartOptions& o) -> RuntimeResult<LaunchOutcome> {
    return LaunchOutcome(spawn_answering_gateway(home_.path() / "gateway", o.user_key));
  });
  ASSERT_EQ(runtime.start(as_user(kTokenA)), "running");
  ASSERT_TRUE(runtime.endpoint(kKeyA).is_object());
  const std::string ws_url = runtime.endpoint(kKeyA)["ws_url"];
  EXPECT_EQ(runtime.confirm_gateway(kKeyA, ws_url).dump(), R"({"state":"confirmed","reason":null})");
  EXPECT_EQ(runtime.confirm_gateway(std::nullopt, ws_url)["state"], "confirmed");
  EXPECT_EQ(runtime.confirm_gateway(kKeyA, "ws://127.0.0.1:1").dump(),
            R"({"state":"dead","reason":"the openclaw gateway now listens at )" + ws_url + R"("})");
  EXPECT_EQ(runtime.confirm_gateway("B:e", ws_url).dump(),
            R"({"state":"dead","reason":"no openclaw gateway is held for this user"})");
  EXPECT_EQ(runtime.status(kKeyA)["status"], "running") << "none of these answers gives the gateway up";
  runtime.on_close();
}

// kill -9: the held gateway reads dead, is given up (the status check says failed), and the next
// start goes to the coordinator for a new one, whoever has taken the freed port meanwhile.
TEST_F(RuntimeCommands, AKilledGatewayReadsDeadAndTheNextStartIsANewOne) {
  OpenclawRuntime runtime = make_probing_runtime();
  pid_t gateway = 0;
  coordinator_.then([&](const RuntimeStartOptions& o) -> RuntimeResult<LaunchOutcome> {
    auto spawned = spawn_answering_gateway(home_.path() / "gateway", o.user_key);
    gateway = static_cast<pid_t>(spawned.pid);
    return LaunchOutcome(std::move(spawned));
  });
  then_unavailable();
  ASSERT_EQ(runtime.start(as_user(kTokenA)), "running");
  ASSERT_TRUE(runtime.endpoint(kKeyA).is_object());
  const std::string ws_url = runtime.endpoint(kKeyA)["ws_url"];
  ASSERT_EQ(::kill(gateway, SIGKILL), 0);
  ASSERT_TRUE(korvex::shell_testing::pump_main_until([&] { return !std::filesystem::exists("/proc/" + std::to_string(gateway)); }));
  // Another program of this user takes the freed port (this test process stands for it).
  const auto port = static_cast<std::uint16_t>(std::stoi(ws_url.substr(ws_url.rfind(':') + 1)));
  const int taker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  int on = 1;
  ::setsockopt(taker, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  ASSERT_EQ(::bind(taker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(taker, 4), 0);
  const auto answer = runtime.confirm_gateway(kKeyA, ws_url);
  EXPECT_EQ(answer["state"], "dead") << answer.dump();
  EXPECT_EQ(runtime.status(kKeyA)["status"], "failed");
  EXPECT_EQ(runtime.endpoint(kKeyA).dump(), "null");
  (void)runtime.start(as_user(kTokenA));
  EXPECT_EQ(coordinator_.calls(), 2u);
  ::close(taker);
}

// A gateway of ours that lives but has nobody on its port: dead for the page (it goes through the
// start path), but not given up here; whether it works is the status check's to judge.
TEST_F(RuntimeCommands, OurLiveGatewayWithNothingOnItsPortReadsDeadAndIsKept) {
  OpenclawRuntime runtime = make_runtime();
  // A port that was free a moment ago; the sleeping helper never listens on it.
  const auto free = free_loopback_port();
  ASSERT_TRUE(free);
  const std::uint16_t port = *free;
  pid_t helper = 0;
  then_spawn(helper, port);
  ASSERT_EQ(runtime.start(request_for(kKeyA)), "running");
  EXPECT_EQ(runtime.confirm_gateway(kKeyA, "ws://127.0.0.1:" + std::to_string(port)).dump(),
            R"({"state":"dead","reason":"nothing listens on 127.0.0.1:)" + std::to_string(port) + R"("})");
  EXPECT_EQ(runtime.status(kKeyA)["status"], "running");
  EXPECT_FALSE(process_gone(helper));
  runtime.on_close();
}

// An attached gateway is judged by the pid its runtime files name: a listener of this very test
// process on its port (another program of the same user) is not ours; a pid that names no process is dead.
TEST_F(RuntimeCommands, AnAttachedGatewayIsJudgedByItsPublishedPid) {
  OpenclawRuntime runtime = make_runtime();
  velmor_test::LoopbackServer listener(velmor_test::LoopbackServer::always(200));
  velmor::SpawnOptions spawn;
  spawn.program = "/bin/sleep";
  spawn.args = {"1000"};
  spawn.environment = velmor::Environment::current();
  auto sleeper = velmor::ChildProcess::spawn(spawn);
  ASSERT_TRUE(sleeper) << sleeper.error().joined();
  velmor::publish_runtime_files(runtime_dir(), listener.port(), "tok", static_cast<std::uint32_t>(sleeper->pid()), kKeyA);
  then_attach(listener.port(), "tok");
  ASSERT_EQ(runtime.start(as_user(kTokenA)), "running");
  const std::string ws_url = "ws://127.0.0.1:" + std::to_string(listener.port());
  const auto not_ours = runtime.confirm_gateway(kKeyA, ws_url);
  EXPECT_EQ(not_ours["state"], "not_ours") << not_ours.dump();
  EXPECT_EQ(not_ours["reason"], "127.0.0.1:" + std::to_string(listener.port()) +
                                    " is held by another program, not the gateway (pid " + std::to_string(sleeper->pid()) + ")");
  EXPECT_EQ(runtime.status(kKeyA)["status"], "running") << "not ours is no reason to give ours up";

  ASSERT_EQ(::kill(sleeper->pid(), SIGKILL), 0);
  (void)sleeper->wait();
  EXPECT_EQ(runtime.confirm_gateway(kKeyA, ws_url)["state"], "dead");
  EXPECT_EQ(runtime.status(kKeyA)["status"], "failed");
  EXPECT_EQ(read_file(runtime_dir() / "openclaw.port"), std::to_string(listener.port())) << "an attached gateway's files stay";
}

}  // namespace
}  // namespace korvex::shell::runtime
