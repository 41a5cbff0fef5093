// The runtime commands with a fake coordinator: user keys, queries, the start's state rules,
// progress events, dead and superseded gateways, and the close handler.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "shell/runtime/openclaw_runtime.h"
#include "shell_test_support.h"
#include "velmor/base/paths.h"
#include "velmor/gateway/runtime_files.h"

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

  OpenclawRuntime make_runtime() {
    return OpenclawRuntime(coordinator_.function(), [this](std::string_view event, nlohmann::ordered_json payload) {
      std::lock_guard lock(events_mutex_);
      events_.push_back(std::string(event) + " " + payload.dump());
    });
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

}  // namespace
}  // namespace korvex::shell::runtime
