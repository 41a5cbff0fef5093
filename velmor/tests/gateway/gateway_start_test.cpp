// The gateway start and the coordinator, with real child processes (the fake node as the
// runtime's `node`) and stand-ins for the platform-facing steps.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/fake_platform.h"
#include "support/files.h"
#include "support/foreign_listener.h"
#include "support/loopback_server.h"
#include "support/processes.h"
#include "support/temp_home.h"
#include "support/zip_builder.h"
#include "velmor/base/paths.h"
#include "velmor/base/unique_fd.h"
#include "velmor/gateway/coordinator.h"
#include "velmor/gateway/gateway_command.h"
#include "velmor/gateway/runtime_files.h"
#include "velmor/gateway/spawn.h"
#include "velmor/gateway/version_gate.h"
#include "velmor/provision/agent_workspace.h"
#include "velmor/provision/provision.h"

using namespace std::chrono_literals;
using velmor_test::read_file;
using velmor_test::TempDir;
using velmor_test::TempHome;

namespace {

// The error text SessionOwner::check gives on any mismatch; several tests expect a start to fail
// with exactly this text.
const std::string kSessionText = "OpenClaw session identity changed";

// A free loopback port, so tests never depend on the gateway range being free.
std::uint16_t free_port() {
  // Binding to port 0 lets the kernel pick an unused loopback port. The socket closes when fd
  // leaves scope, so the returned port is unbound again when the test uses it.
  velmor::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t len = sizeof(addr);
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

// The session on disk, as the stand-in session check sees it.
class SessionOwner {
 public:
  // key_ is the owner recorded on disk. check passes only for a non-empty key equal to it, and
  // counts every call.
  explicit SessionOwner(std::string key) : key_(std::move(key)) {}
  void set(std::string key) {
    std::lock_guard lock(mutex_);
    key_ = std::move(key);
  }
  // The mutex guards key_ and checks_ because switcher threads call set while the start calls
  // check from its own thread.
  velmor::RuntimeStatus check(std::string_view key) {
    std::lock_guard lock(mutex_);
    ++checks_;
    // An empty key never passes, even when the stored key is empty too.
    if (key_ == key && !key.empty()) return {};
    return std::unexpected(velmor::RuntimeError::other(kSessionText));
  }
  int checks() {
    std::lock_guard lock(mutex_);
    return checks_;
  }

 private:
  std::mutex mutex_;
  std::string key_;
  int checks_ = 0;
};

// An installed runtime whose node is the fake node, behaving as `behaviour` says.
velmor::InstalledRuntime make_runtime(const std::filesystem::path& dir, const std::string& behaviour,
                                      const std::string& version = "2026.9.1") {
  // Copies the test node program into dir as node and writes the behaviour JSON as the entry
  // script's contents. overwrite_existing lets repeated calls reuse one folder.
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(velmor_test::test_program("fake_node"), dir / "node",
                             std::filesystem::copy_options::overwrite_existing);
  std::ofstream(dir / "openclaw.mjs") << behaviour;
  return {version, dir};
}

// Each test gets its own home, a separate parent for runtimes, a session owned by "u1:e1" and one
// free port.
struct Fixture {
  TempHome home;
  TempDir runtime_parent;
  SessionOwner session{"u1:e1"};
  std::uint16_t port = free_port();

  velmor::GatewayStartSteps gateway_steps() {
    velmor::GatewayStartSteps steps;
    // Session checks go through SessionOwner, so a test can switch the owner while a start runs.
    steps.verify_session = [this](std::string_view key) { return session.check(key); };
    // The remaining steps succeed without doing anything, returning no agents, channels or
    // migration backup, so only the gateway launch itself is exercised.
    steps.migrate_legacy_home = [](const std::filesystem::path&) {};
    steps.agent_sync = [](auto, auto, auto&, auto&) -> velmor::Result<std::optional<velmor::MeAgentsResponse>> {
      return std::nullopt;
    };
    steps.skill_sync = [](auto, auto, auto&, auto&) -> velmor::Status { return {}; };
    steps.channels_sync = [](auto, auto, auto&) -> velmor::Result<std::optional<std::vector<velmor::MeChannel>>> {
      return std::nullopt;
    };
    steps.migration_prepare = [](auto&, auto&, auto&, auto) -> velmor::Result<std::optional<std::filesystem::path>> {
      return std::nullopt;
    };
    steps.migration_finish = [](auto&, auto&, auto&, auto&, auto, auto&) -> velmor::Status { return {}; };
    return steps;
  }

  // first_port equals last_port, so the start may use only this fixture's port. The short tick and
  // health pauses make failures quick, and startup_limit defaults to 10 s.
  velmor::SpawnTiming timing(std::chrono::nanoseconds startup_limit = 10s) {
    velmor::SpawnTiming t;
    t.settle_pause = 300ms;
    t.watch_tick = 20ms;
    t.health.pause = 20ms;
    t.health.request_timeout = 500ms;
    t.startup_limit = startup_limit;
    t.first_port = port;
    t.last_port = port;
    return t;
  }

  // The user key "u1:e1" matches the session owner, and the core URL points at port 9 on loopback.
  // Each call rewrites the rt runtime with the given behaviour.
  velmor::GatewayStartRequest request(const std::string& behaviour) {
    return {make_runtime(runtime_parent.path() / "rt", behaviour), "jwt-x", "http://127.0.0.1:9", "e1", "u1:e1",
            std::nullopt};
  }

  std::filesystem::path runtime_dir() const { return home.runtime_dir(); }
  std::filesystem::path stderr_log() const { return runtime_dir() / "logs" / "openclaw-stderr.log"; }
  // Checks for one of the runtime files a start publishes or removes.
  bool has(std::string_view name) const { return std::filesystem::exists(runtime_dir() / std::string(name)); }
};

// The entry script writes its grandchild's pid next to itself; a missing or empty file gives 0,
// meaning none yet.
pid_t grandchild_of(const Fixture& f) {
  auto text = read_file(f.runtime_parent.path() / "rt" / "openclaw.mjs.grandchild.pid");
  return text.empty() ? 0 : std::stoi(text);
}

// The last call the fake node recorded for a script: its argv, environment and pid (null
// before a complete record).
nlohmann::json last_call(const std::filesystem::path& script) {
  std::ifstream in(script.string() + ".calls.jsonl");
  std::string line, last;
  while (std::getline(in, line)) {
    // Empty lines are skipped, so a trailing newline does not hide the last record.
    if (!line.empty()) last = line;
  }
  // Parsing without exceptions turns a half-written final line into a discarded value, which maps
  // to null.
  auto call = nlohmann::json::parse(last, nullptr, /*allow_exceptions=*/false);
  return call.is_discarded() ? nlohmann::json() : call;
}

// Nothing the start's gateway started still runs: neither the gateway nor its grandchild.
// A limit may end a start on a slow machine before the gateway wrote its grandchild's pid,
// or before the gateway ran at all; then there is nothing of it to outlive the start.
void expect_no_process_left(const Fixture& f) {
  const auto call = last_call(f.runtime_parent.path() / "rt" / "openclaw.mjs");
  // A null record gives gateway pid 0, which the loop below skips along with a missing grandchild.
  const pid_t gateway = call.is_object() ? call["pid"].get<pid_t>() : 0;
  for (const pid_t pid : {gateway, grandchild_of(f)}) {
    if (pid > 0) {
      // Polled, because a process tree ends some time after the start returns.
      EXPECT_TRUE(velmor_test::eventually([&] { return !velmor_test::process_alive(pid); })) << pid;
    }
  }
}

// A listening socket on a loopback port, so that the port counts as taken.
velmor::UniqueFd listen_on(std::uint16_t port) {
  // Uses EXPECT rather than ASSERT, because gtest's fatal assertions only compile in functions
  // returning void.
  velmor::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  EXPECT_EQ(::listen(fd.get(), 1), 0);
  return fd;
}

// A fake gateway started as another process would have started it (from an installed
// runtime in `dir`), published in the runtime files.
struct PublishedGateway {
  velmor::ChildProcess child;
  PublishedGateway(const std::filesystem::path& dir, const std::filesystem::path& runtime_files,
                   const std::string& owner_key) {
    // The runtime gets an empty JSON behaviour, and the gateway is started from the current
    // environment plus its port and token.
    make_runtime(dir, "{}");
    auto port = free_port();
    auto token = velmor::generate_gateway_token();
    velmor::SpawnOptions options;
    options.program = dir / "node";
    options.args = {(dir / "openclaw.mjs").string(), "gateway"};
    options.environment = velmor::Environment::current();
    options.environment.set("OPENCLAW_GATEWAY_PORT", std::to_string(port));
    options.environment.set("OPENCLAW_GATEWAY_TOKEN", token);
    // value() turns a failed spawn into an exception, which fails the test.
    child = std::move(velmor::ChildProcess::spawn(options).value());
    // Publishing waits for a healthy answer, so the runtime files always describe a gateway that
    // responds.
    EXPECT_TRUE(velmor_test::eventually([&] { return velmor::health_request_ok(port, token); }));
    velmor::publish_runtime_files(runtime_files, port, token, static_cast<std::uint32_t>(child.pid()), owner_key);
  }
  // An error from try_wait counts as not ended, because value_or maps it to an empty optional.
  bool ended() { return child.try_wait().value_or(std::nullopt).has_value(); }
  // Stops the gateway on destruction, so it cannot outlive the test.
  ~PublishedGateway() { velmor::stop_spawned_runtime(child); }
};

}  // namespace

// pick_free_port returns the first port in its range it can bind; with its only port held by a
// listener it fails.
TEST(PickFreePort, FirstBindablePortOrNoFreePort) {
  auto port = free_port();
  EXPECT_EQ(velmor::pick_free_port(port, port), port);
  velmor::UniqueFd taken(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(taken.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(::listen(taken.get(), 1), 0);
  auto none = velmor::pick_free_port(port, port);
  ASSERT_FALSE(none);
  EXPECT_EQ(velmor::runtime_error_display(none.error()), "no free port in OpenClaw range 18789..18900");
}

// log_tail keeps the last count lines, drops one "\r" before each "\n", and gives no empty line
// for a final "\n".
TEST(LogTail, KeepsTheLastLinesWithoutCarriageReturns) {
  struct Case {
    const char* text;
    std::size_t count;
    const char* tail;
  };
  // "a\r\r\n" loses only the "\r" next to the "\n". "\n\n" with count 1 keeps only the empty last
  // line.
  const Case cases[] = {
      {"a\r\nb\nc\n", 20, "a\nb\nc"},
      {"1\n2\n3\n4", 2, "3\n4"},
      {"", 20, ""},
      {"a\n\nb\n", 20, "a\n\nb"},
      {"a\nb\r", 20, "a\nb\r"},  // a "\r" ends no line
      {"a\r\r\n", 20, "a\r"},
      {"\n\n", 1, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(velmor::log_tail(c.text, c.count), c.tail) << c.text;
}

TEST(StartupTimeout, NewRuntimesGetFiveMinutes) {
  // The entry path does not exist, so only the version decides: 2026.10.0 gets 300 s and 2026.9.3
  // gets 30 s.
  EXPECT_EQ(velmor::startup_timeout("2026.10.0", "/none/openclaw.mjs"), 300s);
  EXPECT_EQ(velmor::startup_timeout("2026.9.3", "/none/openclaw.mjs"), 30s);
}

TEST(SpawnGateway, HealthyGatewayIsPublishedOnlyAfterItsWatch) {
  Fixture f;
  // Healthy after 400 ms, later than the 300 ms settle pause, so the files appear only once the
  // watch sees health.
  auto spawned = velmor::spawn_gateway(f.request(R"({"healthy_after_ms": 400})"), f.gateway_steps(), {}, f.timing());
  ASSERT_TRUE(spawned) << spawned.error().joined();
  EXPECT_EQ(spawned->port, f.port);
  EXPECT_EQ(spawned->endpoint, velmor::endpoint_for_port(f.port, spawned->token, "2026.9.1"));
  EXPECT_EQ(spawned->token.size(), 64u);
  // The four files hold the port, the token, the pid as decimal text and the owner key.
  EXPECT_EQ(read_file(f.runtime_dir() / "openclaw.port"), std::to_string(f.port));
  EXPECT_EQ(read_file(f.runtime_dir() / "openclaw.token"), spawned->token);
  EXPECT_EQ(read_file(f.runtime_dir() / "openclaw.pid"), std::to_string(spawned->pid));
  EXPECT_EQ(read_file(f.runtime_dir() / "openclaw.userkey"), "u1:e1");
  // The child got the gateway's token and port, and the configuration was written first.
  auto calls = read_file(f.runtime_parent.path() / "rt" / "openclaw.mjs.calls.jsonl");
  EXPECT_NE(calls.find(spawned->token), std::string::npos);
  // The configuration under the user root must already hold the same token.
  auto config = velmor::read_runtime_text(velmor::user_root_dir("u1:e1").value() / ".openclaw" / "openclaw.json");
  ASSERT_TRUE(config);
  EXPECT_NE(config->find(spawned->token), std::string::npos);
  velmor::stop_spawned_runtime(spawned->child);
}

// Failing synchronisation steps only write their lines; the gateway still starts.
TEST(SpawnGateway, SyncErrorsAreLinesAndTheStartGoesOn) {
  Fixture f;
  auto steps = f.gateway_steps();
  steps.agent_sync = [](auto, auto, auto&, auto&) -> velmor::Result<std::optional<velmor::MeAgentsResponse>> {
    return velmor::fail(velmor::Error("Permission denied").context("mkdir agents root"));
  };
  steps.skill_sync = [](auto, auto, auto&, auto&) -> velmor::Status { return velmor::fail("mkdir skills_home"); };
  steps.channels_sync = [](auto, auto, auto&) -> velmor::Result<std::optional<std::vector<velmor::MeChannel>>> {
    return velmor::fail("channels blocked");
  };
  ::testing::internal::CaptureStderr();
  auto spawned = velmor::spawn_gateway(f.request(R"({"healthy_after_ms": 0})"), steps, {}, f.timing());
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(spawned) << spawned.error().joined();
  std::vector<std::string> spawn_lines;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("[openclaw spawn] ")) spawn_lines.push_back(line);
  }
  // The command's own diagnostic lines follow these.
  ASSERT_GE(spawn_lines.size(), 4u) << err;
  // Only the first four lines are compared; the command's own diagnostics follow them.
  spawn_lines.resize(4);
  // The agent line shows only the outer context "mkdir agents root", not "Permission denied". The
  // JWT appears only as length 5, the size of "jwt-x".
  EXPECT_EQ(spawn_lines, (std::vector<std::string>{
                             "[openclaw spawn] agent_sync error: mkdir agents root — 继续启动,agents.list 留空",
                             "[openclaw spawn] skill_sync error: mkdir skills_home — 继续启动,商店 skill 留待下次对账",
                             "[openclaw spawn] channels_sync error: channels blocked — 继续启动,channels 0/0",
                             "[openclaw spawn] KORVEX_USER_JWT present=true length=5",
                         }))
      << err;
  EXPECT_EQ(read_file(f.runtime_dir() / "openclaw.userkey"), "u1:e1");
  velmor::stop_spawned_runtime(spawned->child);
}

// A plug-in step that fails (a frozen runtime without its bundled Feishu plug-in) is only a
// warning line; the gateway still starts.
TEST(SpawnGateway, PluginTroubleIsAWarningLineAndTheStartGoesOn) {
  Fixture f;
  auto steps = f.gateway_steps();
  steps.channels_sync = [](auto, auto, auto&) -> velmor::Result<std::optional<std::vector<velmor::MeChannel>>> {
    // One channel whose platform needs a bundled plug-in that this runtime folder lacks.
    velmor::MeChannel feishu;
    feishu.id = "c1";
    feishu.platform = "feishu";
    feishu.account_id = "app";
    feishu.app_secret = "secret";
    return std::vector<velmor::MeChannel>{feishu};
  };
  auto request = f.request(R"({"healthy_after_ms": 0})");
  // Version 2026.10.0, matched by package.json, makes the runtime go through the plug-in step that
  // warns.
  request.runtime = make_runtime(f.runtime_parent.path() / "rt", R"({"healthy_after_ms": 0})", "2026.10.0");
  std::ofstream(request.runtime.dir / "package.json") << R"({"name":"openclaw","version":"2026.10.0"})";
  ::testing::internal::CaptureStderr();
  auto spawned = velmor::spawn_gateway(request, steps, {}, f.timing());
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(spawned) << spawned.error().joined();
  EXPECT_NE(err.find("[openclaw spawn] ensure_channel_plugins_installed warn: frozen runtime is missing matching "
                     "bundled channel plugin @openclaw/feishu — channels 可能 0/0\n"),
            std::string::npos)
      << err;
  velmor::stop_spawned_runtime(spawned->child);
}

TEST(SpawnGateway, ImmediateExitReportsTheEndOfItsStderrLog) {
  // Three lines fit the tail whole. Thirty are cut to the last twenty: i runs from max(1, 11) = 11
  // to 30.
  for (int lines : {3, 30}) {
    Fixture f;
    auto behaviour = R"({"exit_after_ms": 50, "exit_code": 1, "stderr_lines": )" + std::to_string(lines) + "}";
    auto timing = f.timing();
    // With an hour's settle pause, only the child's exit can end this start.
    timing.settle_pause = 1h;  // ends with the child's exit, however slowly it starts
    // A previous start's log: truncated by this start.
    std::filesystem::create_directories(f.stderr_log().parent_path());
    // An earlier start's log. Its 360 'x' and "old line" must not reach the tail, which shows the
    // log is truncated.
    std::ofstream(f.stderr_log()) << std::string(40 * 9, 'x') << "\nold line\n";
    auto spawned = velmor::spawn_gateway(f.request(behaviour), f.gateway_steps(), {}, timing);
    ASSERT_FALSE(spawned);
    std::string tail;
    for (int i = std::max(1, lines - 19); i <= lines; ++i) {
      if (!tail.empty()) tail += "\n";
      tail += "stderr line " + std::to_string(i);
    }
    EXPECT_EQ(spawned.error().joined(), "openclaw 进程立即退出 (status=exit code: 1)\nstderr 末尾:\n" + tail +
                                            "\n完整日志: " + f.stderr_log().string());
    // A failed start publishes neither port nor pid.
    EXPECT_FALSE(f.has("openclaw.port"));
    EXPECT_FALSE(f.has("openclaw.pid"));
  }
}

// Listeners of another user on the gateway's port at other addresses (another loopback
// address, the IPv6 loopback) never take a connection to 127.0.0.1: the start goes on as if
// they were not there, and they never see a request.
TEST(SpawnGateway, ListenersOfAnotherUserOnOtherAddressesChangeNothing) {
  if (!velmor_test::ForeignListener::can_start()) GTEST_SKIP() << "needs root to run a listener as another uid";
  Fixture f;
  std::vector<std::unique_ptr<velmor_test::ForeignListener>> foreign;
  std::vector<std::string> addresses = {"127.0.0.2"};
  // The IPv6 loopback is added only where the machine has it.
  if (velmor_test::ipv6_loopback_available()) addresses.push_back("::1");
  for (const std::string& address : addresses) {
    // Each listener runs as another uid on the gateway's own port, with its log starting with the
    // port it bound.
    foreign.push_back(std::make_unique<velmor_test::ForeignListener>(
        f.home.path() / ("foreign-" + std::to_string(foreign.size()) + ".log"), address, f.port));
    ASSERT_EQ(foreign.back()->port(), f.port) << address;
  }
  // A 120 s limit leaves room for a slow machine; the start must still succeed on f.port.
  auto spawned = velmor::spawn_gateway(f.request(R"({"healthy_after_ms": 0})"), f.gateway_steps(), {}, f.timing(120s));
  ASSERT_TRUE(spawned) << spawned.error().joined();
  EXPECT_EQ(spawned->port, f.port);
  EXPECT_EQ(read_file(f.runtime_dir() / "openclaw.port"), std::to_string(f.port));
  // A log holding only the port line shows that no connection ever reached these listeners.
  for (const auto& listener : foreign) EXPECT_EQ(listener->log_text(), "port " + std::to_string(f.port) + "\n");
  velmor::stop_spawned_runtime(spawned->child);
}

TEST(SpawnGateway, ExitDuringTheWatchIsNotReady) {
  Fixture f;
  // The child exits on the first health probe, which only the watch sends.
  auto spawned = velmor::spawn_gateway(f.request(R"({"exit_on_request": true, "exit_code": 4})"), f.gateway_steps(), {},
                                       f.timing());
  ASSERT_FALSE(spawned);
  // The exit status from the watch is part of the error text.
  EXPECT_EQ(spawned.error().joined(),
            "openclaw failed health check: openclaw exited before becoming ready (status=exit code: 4)");
  EXPECT_FALSE(f.has("openclaw.port"));
}

TEST(SpawnGateway, NeverHealthyEndsTheWholeTreeAtTheLimit) {
  Fixture f;
  // A health status of 503 never passes, so the 1 s limit ends the start; "within 1s" in the text
  // comes from that limit.
  auto spawned = velmor::spawn_gateway(f.request(R"({"health_status": 503, "grandchild": true})"), f.gateway_steps(),
                                       {}, f.timing(1s));
  ASSERT_FALSE(spawned);
  EXPECT_EQ(spawned.error().joined(),
            "openclaw failed health check: openclaw runtime token mismatch / health probe failed: "
            "/_health not 2xx within 1s");
  expect_no_process_left(f);
  // The token is never published for a gateway that never became healthy.
  EXPECT_FALSE(f.has("openclaw.token"));
}

TEST(SpawnGateway, SessionSwitchDuringTheWatchStopsTheGateway) {
  Fixture f;
  auto steps = f.gateway_steps();
  // The switch comes once the child runs its grandchild, so after the start's own last check.
  std::thread switcher([&] {
    // The switch waits for the grandchild's pid file, which can take long on a slow machine.
    EXPECT_TRUE(velmor_test::eventually([&] { return grandchild_of(f) > 0; }, 120s));
    f.session.set("u2:e1");
  });
  // Healthy only after 600000 ms with a 600 s limit, so nothing but the session switch can end
  // this start.
  auto spawned = velmor::spawn_gateway(f.request(R"({"healthy_after_ms": 600000, "grandchild": true})"), steps, {},
                                       f.timing(600s));
  switcher.join();
  ASSERT_FALSE(spawned);
  EXPECT_EQ(spawned.error().joined(), "openclaw failed health check: " + kSessionText);
  auto grandchild = grandchild_of(f);
  // The grandchild > 0 guard keeps a missing pid from passing as an ended process.
  EXPECT_TRUE(velmor_test::eventually([&] { return grandchild > 0 && !velmor_test::process_alive(grandchild); }));
}

TEST(SpawnGateway, MissingNodeOrEntryScript) {
  Fixture f;
  auto request = f.request("{}");
  // With only the entry script missing, its error is reported. Once node is removed too, the node
  // error wins, so node is checked first.
  std::filesystem::remove(request.runtime.dir / "openclaw.mjs");
  auto no_entry = velmor::spawn_gateway(request, f.gateway_steps(), {}, f.timing());
  ASSERT_FALSE(no_entry);
  EXPECT_EQ(no_entry.error().joined(), "openclaw.mjs not found at " + (request.runtime.dir / "openclaw.mjs").string());
  std::filesystem::remove(request.runtime.dir / "node");
  auto no_node = velmor::spawn_gateway(request, f.gateway_steps(), {}, f.timing());
  ASSERT_FALSE(no_node);
  EXPECT_EQ(no_node.error().joined(), "node binary not found at " + (request.runtime.dir / "node").string());
}

TEST(SpawnGateway, ChildEnvironmentAsTheChildSeesIt) {
  struct Case {
    std::optional<std::string> path;  // this process's PATH
    std::string child_path_after_home_bin;
  };
  // "/opt/tools::/usr/bin" gives the child home/.local/bin followed by ":/opt/tools::/usr/bin",
  // empty entry kept. An unset PATH leaves the home bin alone.
  const Case cases[] = {{std::string("/opt/tools::/usr/bin"), ":/opt/tools::/usr/bin"}, {std::nullopt, ""}};
  for (const auto& c : cases) {
    Fixture f;
    std::optional<velmor::ChildProcess> child;
    {
      // The ScopedEnv values are restored when the block ends. The child is moved out so it can
      // still be stopped afterwards.
      velmor_test::ScopedEnv path("PATH", c.path);
      // Proxy variables in this process's own environment, upper and lower case, must not reach
      // the child.
      velmor_test::ScopedEnv proxy("HTTPS_PROXY", std::string("http://proxy.invalid:3128"));
      velmor_test::ScopedEnv lower_proxy("all_proxy", std::string("http://proxy.invalid:3128"));
      auto request = f.request(R"({"healthy_after_ms": 0})");
      // Three trailing slashes: kept in KORVEX_CORE_BASE, dropped from the derived URL.
      request.core_base_url = "https://core.example///";
      request.default_llm = velmor::DefaultLlm{"moonshotai-cn", "kimi"};
      auto spawned = velmor::spawn_gateway(request, f.gateway_steps(), {}, f.timing());
      ASSERT_TRUE(spawned) << spawned.error().joined();
      child = std::move(spawned->child);
    }
    auto call = last_call(f.runtime_parent.path() / "rt" / "openclaw.mjs");
    ASSERT_TRUE(call.is_object());
    const auto& env = call["env"];
    EXPECT_EQ(env.value("PATH", "?"), (f.home.path() / ".local" / "bin").string() + c.child_path_after_home_bin);
    for (auto name : velmor::kProxyVariables) EXPECT_FALSE(env.contains(std::string(name))) << name;
    EXPECT_EQ(env.value("NO_PROXY", ""), "localhost,127.0.0.1,::1");
    EXPECT_EQ(env.value("no_proxy", ""), "localhost,127.0.0.1,::1");
    EXPECT_EQ(env.value("KORVEX_CORE_BASE", ""), "https://core.example///");
    EXPECT_EQ(env.value("KORVEX_CORE_BASE_URL", ""), "https://core.example/api/v1");
    // This provider's mapped variable carries the 47-character placeholder.
    EXPECT_EQ(env.value("MOONSHOT_API_KEY", "").size(), 47u);
    // The child's parent pid is this test process, the one that ran the start.
    EXPECT_EQ(env.value("KORVEX_PARENT_PID", ""), std::to_string(::getpid()));
    // argv[0] is the node program, followed by the entry script and "gateway".
    EXPECT_EQ(call["argv"][1], (f.runtime_parent.path() / "rt" / "openclaw.mjs").string());
    EXPECT_EQ(call["argv"][2], "gateway");
    velmor::stop_spawned_runtime(*child);
  }
}

TEST(SpawnGateway, HomeWithAColonChangesNothing) {
  Fixture f;
  // A HOME containing a colon, under which both the runtime files and the install root are placed.
  const auto home = f.home.path() / "a:b";
  std::filesystem::create_directories(home);
  velmor_test::ScopedEnv home_env("HOME", home.string());
  const auto runtime_files = home / ".korvex" / "runtime";
  // A running gateway of the same owner, published under that home.
  PublishedGateway previous(velmor::install_root_dir().value() / "previous", runtime_files, "u1:e1");
  auto spawned = velmor::spawn_gateway(f.request("{}"), f.gateway_steps(), {}, f.timing());
  ASSERT_FALSE(spawned);
  // The start fails on the PATH step while the previous gateway still runs and its pid file stays,
  // so this check comes before stopping a previous gateway.
  EXPECT_EQ(spawned.error().joined(), "prepend korvex CLI directory to runtime PATH");
  EXPECT_FALSE(previous.ended());
  EXPECT_TRUE(std::filesystem::exists(runtime_files / "openclaw.pid"));
}

TEST(SpawnGateway, NoFreePortAfterThePreviousGatewayWasStopped) {
  Fixture f;
  PublishedGateway previous(velmor::install_root_dir().value() / "previous", f.runtime_dir(), "u1:e1");
  // The fixture's only port is taken, so the port search must fail.
  auto taken = listen_on(f.port);
  auto spawned = velmor::spawn_gateway(f.request("{}"), f.gateway_steps(), {}, f.timing());
  ASSERT_FALSE(spawned);
  EXPECT_EQ(spawned.error().joined(), "no free port in OpenClaw range 18789..18900");
  // The previous gateway was stopped and its files removed before the port search failed.
  EXPECT_TRUE(velmor_test::eventually([&] { return previous.ended(); }));
  for (const char* gone : {"openclaw.pid", "openclaw.port", "openclaw.token"}) EXPECT_FALSE(f.has(gone)) << gone;
}

TEST(SpawnGateway, FilesFoldersAndChildThatCannotBeMade) {
  struct Case {
    const char* name;
    // Each arrange breaks one thing and returns the error text the start must then give.
    std::function<std::string(Fixture&, const velmor::InstalledRuntime&)> arrange;  // gives the expected text
  };
  const Case cases[] = {
      {"node not executable",
       [](Fixture&, const velmor::InstalledRuntime& runtime) {
         ::chmod((runtime.dir / "node").c_str(), 0644);
         return "spawn " + (runtime.dir / "node").string() + ": Permission denied (os error 13)";
       }},
      {"stderr log is a folder",
       [](Fixture& f, const velmor::InstalledRuntime&) {
         // A folder where the stderr log goes makes opening the log fail with EISDIR.
         std::filesystem::create_directories(f.stderr_log());
         return std::string("Is a directory (os error 21)");
       }},
      {"log folder is a file",
       [](Fixture& f, const velmor::InstalledRuntime&) {
         std::filesystem::create_directories(f.runtime_dir());
         // A plain file named logs makes creating the log folder fail with ENOTDIR.
         std::ofstream(f.runtime_dir() / "logs") << "x";
         return std::string("mkdir runtime logs: Not a directory (os error 20)");
       }},
      {"gateway home is a file",
       [](Fixture&, const velmor::InstalledRuntime&) {
         const auto user_root = velmor::user_root_dir("u1:e1").value();
         std::filesystem::create_directories(user_root);
         // A plain file in place of the .openclaw folder makes creating the configuration folder
         // fail.
         std::ofstream(user_root / ".openclaw") << "x";
         return std::string("mkdir openclaw-config: Not a directory (os error 20)");
       }},
      {"configuration file is a folder",
       [](Fixture&, const velmor::InstalledRuntime&) {
         // A folder in place of openclaw.json makes writing the configuration fail.
         std::filesystem::create_directories(velmor::user_root_dir("u1:e1").value() / ".openclaw" / "openclaw.json");
         return std::string("write openclaw.json: Is a directory (os error 21)");
       }},
  };
  for (const auto& c : cases) {
    Fixture f;
    auto request = f.request("{}");
    const std::string expected = c.arrange(f, request.runtime);
    auto spawned = velmor::spawn_gateway(request, f.gateway_steps(), {}, f.timing());
    ASSERT_FALSE(spawned) << c.name;
    EXPECT_EQ(spawned.error().joined(), expected) << c.name;
    // No case leaves a published port behind.
    EXPECT_FALSE(f.has("openclaw.port")) << c.name;
  }
}

// A full disk when the healthy gateway is to be published: the start fails with the write
// error, ends the gateway it started and leaves no runtime file. HOME is a small tmpfs,
// filled up at the last session check before the gateway starts.
TEST(SpawnGateway, FullDiskEndsTheStartAndTheGatewayItStarted) {
  Fixture f;
  const auto home = f.home.path();
  // Mounting needs privileges, so the test is skipped where the mount fails.
  if (::mount("tmpfs", home.c_str(), "tmpfs", 0, "size=1m,mode=0700") != 0)
    GTEST_SKIP() << "a small tmpfs cannot be mounted here: " << std::strerror(errno);
  struct Unmount {
    std::filesystem::path at;
    // MNT_DETACH unmounts even when files are still open there.
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{home};
  auto steps = f.gateway_steps();
  // The filler runs once, on the first session check, writing 64 KiB blocks until a write fails;
  // later checks only consult the session.
  bool filled = false;
  steps.verify_session = [&](std::string_view key) {
    if (!filled) {
      filled = true;
      std::ofstream filler(home / "filler", std::ios::binary);
      const std::string block(64 * 1024, 'x');
      while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
      }
    }
    return f.session.check(key);
  };
  auto spawned = velmor::spawn_gateway(f.request("{}"), steps, {}, f.timing());
  ASSERT_FALSE(spawned);
  // Only the start of the text is fixed, since more may follow the write error.
  EXPECT_TRUE(spawned.error().joined().starts_with("publish runtime files: write openclaw.port: No space left on device"))
      << spawned.error().joined();
  // None of the four runtime files remains after the failed publish.
  for (const char* name : {"openclaw.port", "openclaw.token", "openclaw.pid", "openclaw.userkey"})
    EXPECT_FALSE(f.has(name)) << name;
  // The gateway that started (its pid in the fake node's call log) is gone.
  std::istringstream calls(read_file(f.runtime_parent.path() / "rt" / "openclaw.mjs.calls.jsonl"));
  std::string line, last;
  while (std::getline(calls, line)) last = line;
  // The last record of the calls log gives the pid of the gateway that started.
  const auto pid = nlohmann::json::parse(last).at("pid").get<pid_t>();
  EXPECT_TRUE(velmor_test::eventually([&] { return !velmor_test::process_alive(pid); }));
}

// A whole start with the real synchronisation steps against a fake platform: every folder
// it makes under ~/.korvex is 0700, every file 0600 (0700 where a skill archive marks a
// file executable), and a ~/.korvex and runtime folder left open to others are tightened.
TEST(SpawnGateway, EverythingUnderTheProfileFolderIsPrivate) {
  Fixture f;
  const auto korvex = f.home.path() / ".korvex";
  std::filesystem::create_directories(f.runtime_dir());
  // Both folders are loosened beforehand so the start must tighten them back to 0700.
  std::filesystem::permissions(korvex, std::filesystem::perms(0755));
  std::filesystem::permissions(f.runtime_dir(), std::filesystem::perms(0775));
  velmor_test::FakePlatform platform;
  velmor_test::TempDir files;
  // The archive marks run.sh as mode 0100755, a regular executable file, and SKILL.md as 0100644.
  const std::string zip = velmor_test::build_zip_with_python(
      {{"tool/SKILL.md", "tool", true, 0100644}, {"tool/scripts/run.sh", "#!/bin/sh\n", true, 0100755}});
  velmor_test::write_file(files.path() / "tool.zip", zip);
  // Three routes: the archive itself, the agent list with one default agent, and a skills manifest
  // whose sha256 matches the archive.
  platform.add_route({{"path", "/files/tool.zip"}, {"body_file", (files.path() / "tool.zip").string()}});
  platform.add_route({{"path", std::string(velmor::kAgentsPath)},
                      {"body_json", {{"default", "a1"},
                                     {"agents", {{{"id", "a1"}, {"name", "Ada"}, {"workspace", {{"soulMd", "soul"}}}}}}}}});
  platform.add_route(
      {{"path", std::string(velmor::kSkillsManifestPath)},
       {"body_json",
        {{{"slug", "tool"}, {"sha256", velmor_test::sha256_hex(zip)}, {"archiveUrl", "/files/tool.zip"}, {"origin", "store"}}}}});
  auto steps = f.gateway_steps();
  // The real agent and skill synchronisation run against the fake platform; the remaining steps
  // stay no-ops.
  const auto real = velmor::default_gateway_start_steps();
  steps.agent_sync = real.agent_sync;
  steps.skill_sync = real.skill_sync;
  auto request = f.request("{}");
  request.core_base_url = platform.base_url();
  auto spawned = velmor::spawn_gateway(request, steps, {}, f.timing());
  ASSERT_TRUE(spawned) << spawned.error().joined();
  velmor::stop_spawned_runtime(spawned->child);

  const auto user_root = velmor::user_root_dir("u1:e1").value();
  const auto skill = velmor::skills_home_dir(user_root) / "tool";
  // Both steps must have produced files before their modes mean anything.
  ASSERT_TRUE(std::filesystem::exists(skill / "scripts" / "run.sh"));
  ASSERT_TRUE(std::filesystem::exists(velmor::agents_workspace_root(user_root) / "a1" / "SOUL.md"));
  std::string open_to_others;
  // recursive_directory_iterator does not yield its starting folder, so ~/.korvex itself is
  // checked after the loop.
  for (auto it = std::filesystem::recursive_directory_iterator(korvex); it != std::filesystem::end(it); ++it) {
    struct stat info {};
    // lstat judges a link by its own mode, not by its target's.
    ASSERT_EQ(::lstat(it->path().c_str(), &info), 0);
    // Masking with 07777 keeps the setuid, setgid and sticky bits, so any extra bit counts as a
    // mismatch.
    const auto mode = info.st_mode & 07777;
    const bool script = it->path() == skill / "scripts" / "run.sh";
    // Folders and the executable script should be 0700; every other entry 0600.
    const auto wanted = S_ISDIR(info.st_mode) || script ? 0700u : 0600u;
    // Mismatches are collected, so one failure lists every offending path with its decimal mode.
    if (mode != wanted) open_to_others += " " + it->path().string() + "=" + std::to_string(mode);
  }
  EXPECT_EQ(open_to_others, "");
  struct stat top {};
  ASSERT_EQ(::stat(korvex.c_str(), &top), 0);
  EXPECT_EQ(top.st_mode & 07777, 0700u);
}

TEST(SpawnGateway, DeveloperRuntimeRunsTheNodeOnTheChildsSearchPath) {
  struct Case {
    const char* node_version;  // what `node --version` prints
    bool entry;                // whether upstream/openclaw/openclaw.mjs exists
    bool ok;
  };
  // A node at 22.12 with the entry present succeeds; 22.11 is refused; a missing entry fails
  // before the version matters.
  const Case cases[] = {{"v22.12.0\n", true, true}, {"v22.11.0\n", true, false}, {"v23.0.0\n", false, false}};
  for (const auto& c : cases) {
    Fixture f;
    const auto bin = f.home.path() / ".local" / "bin";
    std::filesystem::create_directories(bin);
    // The node goes into HOME/.local/bin, which the child's PATH puts first; fake-node-version
    // sets what it prints for --version.
    std::filesystem::copy_file(velmor_test::test_program("fake_node"), bin / "node");
    std::ofstream(bin / "fake-node-version") << c.node_version;
    const auto dir = f.runtime_parent.path() / "dev";
    const auto entry = dir / "upstream" / "openclaw" / "openclaw.mjs";
    std::filesystem::create_directories(entry.parent_path());
    // package.json gives the developer runtime its package version.
    std::ofstream(entry.parent_path() / "package.json") << R"({"version": "2026.9.1"})";
    if (c.entry) std::ofstream(entry) << R"({"healthy_after_ms": 0})";
    auto steps = f.gateway_steps();
    std::filesystem::path migration_node;
    // Returning a backup path makes the start call migration_finish, which records the node it was
    // given.
    steps.migration_prepare = [&](auto&, auto&, auto&, auto) -> velmor::Result<std::optional<std::filesystem::path>> {
      return std::optional<std::filesystem::path>(dir / "backup.tar");
    };
    steps.migration_finish = [&](auto&, const std::filesystem::path& node, auto&, auto&, auto, auto&) -> velmor::Status {
      migration_node = node;
      return {};
    };
    // Runtime version "dev" selects the developer path, with the entry under upstream/openclaw.
    velmor::GatewayStartRequest request{{"dev", dir}, "jwt-x", "http://127.0.0.1:9", "e1", "u1:e1", std::nullopt};
    auto spawned = velmor::spawn_gateway(request, steps, {}, f.timing());
    if (!c.entry) {
      ASSERT_FALSE(spawned);
      // The error names the missing entry and the build commands.
      EXPECT_EQ(spawned.error().joined(),
                "dev 模式:找不到 " + entry.string() + "(请先 cd upstream/openclaw && pnpm install && pnpm build)");
      continue;
    }
    // Both cases with an entry reach migration_finish with the home-bin node, so the version
    // refusal comes after migration.
    EXPECT_EQ(migration_node, bin / "node");
    if (!c.ok) {
      ASSERT_FALSE(spawned);
      EXPECT_EQ(spawned.error().joined(), "openclaw 需要 Node.js >= 22.12,当前 PATH 上 node 是 v22.11.0\n"
                                          "请升级:n install 22 && n use 22 && n alias default 22");
      // The refused start has already written the configuration, but the entry never ran, so there
      // is no calls log.
      EXPECT_TRUE(std::filesystem::exists(velmor::user_root_dir("u1:e1").value() / ".openclaw" / "openclaw.json"));
      EXPECT_FALSE(std::filesystem::exists(entry.string() + ".calls.jsonl"));
      continue;
    }
    ASSERT_TRUE(spawned) << spawned.error().joined();
    auto call = last_call(entry);
    ASSERT_TRUE(call.is_object());
    EXPECT_EQ(call["argv"][0], (bin / "node").string());
    // A developer runtime reports its version as "dev".
    EXPECT_EQ(spawned->endpoint.version, "dev");
    velmor::stop_spawned_runtime(spawned->child);
  }
}

// The real migration step asks the version gate first: older runtimes never search or back
// up, and a developer runtime without its package version stops the start.
TEST(GatewayStartSteps, MigrationAppliesOnlyPastTheVersionGate) {
  TempHome home;
  TempDir runtime;
  const auto user_root = velmor::user_root_dir("u1:e1").value();
  // A sessions file gives the migration something it could act on, so skipping it means something.
  velmor_test::place_file(user_root / ".openclaw" / "state" / "agents" / "main" / "sessions" / "sessions.json", "{}");
  const auto prepare = velmor::default_gateway_start_steps().migration_prepare;
  for (const char* version : {"2026.9.6", "2025.12.1"}) {
    // Both versions return an empty optional: nothing found and nothing backed up.
    auto prepared = prepare({version, runtime.path()}, runtime.path() / "openclaw.mjs", user_root, "u1:e1");
    ASSERT_TRUE(prepared) << version << ": " << prepared.error().joined();
    EXPECT_FALSE(*prepared) << version;
  }
  auto dev = prepare({"dev", runtime.path()}, runtime.path() / "openclaw.mjs", user_root, "u1:e1");
  ASSERT_FALSE(dev);
  EXPECT_EQ(dev.error().joined(), velmor::kDevVersionRequiredError);
  // Neither the skipped versions nor the refused developer runtime made a backup folder.
  EXPECT_FALSE(std::filesystem::exists(user_root / ".migration-backups"));
}

// --- the coordinator ---

namespace {

// Counts installs and progress reports, so tests can show whether a start installed at all.
struct CoordinatorFixture : Fixture {
  int installs = 0;
  int progress_reports = 0;
  std::string behaviour = R"({"healthy_after_ms": 100})";

  velmor::StartSequenceSteps steps() {
    velmor::StartSequenceSteps s;
    s.install = [this](auto, auto, const velmor::ProgressCallback& progress,
                       const velmor::CancelToken&) -> velmor::Result<velmor::InstalledRuntime> {
      ++installs;
      // One progress report per install, so progress_reports equals installs whenever the callback
      // is passed through.
      if (progress) progress({"done", 1, 1, std::nullopt});
      return make_runtime(runtime_parent.path() / "rt", behaviour);
    };
    s.default_llm = [](auto, auto) -> std::optional<velmor::DefaultLlm> { return std::nullopt; };
    s.gateway = gateway_steps();
    return s;
  }

  velmor::CoordinatorTiming coordinator_timing() {
    velmor::CoordinatorTiming t;
    // A held lock is retried for four rounds of 50 ms before the start gives up.
    t.lock_wait_rounds = 4;
    t.lock_wait_pause = 50ms;
    t.probe.request_timeout = 500ms;
    t.spawn = timing();
    return t;
  }

  velmor::RuntimeStartOptions options(std::string key = "u1:e1") {
    velmor::RuntimeStartOptions o;
    o.jwt = "jwt-x";
    o.core_base_url = "http://127.0.0.1:9";
    o.user_key = std::move(key);
    o.enterprise_id = "e1";
    // Every progress report reaching the caller's options is counted.
    o.on_progress = [this](velmor::DownloadProgress) { ++progress_reports; };
    return o;
  }
};

// A live gateway published in the runtime files, as another process would leave it.
struct LiveGateway : PublishedGateway {
  LiveGateway(CoordinatorFixture& f, const std::string& owner_key)
      : PublishedGateway(velmor::install_root_dir().value() / "live", f.runtime_dir(), owner_key) {}
};

// True only when an acquire succeeds and yields a lock; an empty optional means another holder has
// it.
bool lock_is_free() {
  auto lock = velmor::try_acquire_runtime_lock();
  return lock && lock->has_value();
}

}  // namespace

TEST(UserKeyScope, NeedsBothSidesOfTheFirstColon) {
  // The key is split at the first colon, so "a:b:c" gives "a" and "b:c", both non-empty.
  EXPECT_TRUE(velmor::is_scoped_user_key("u1:e1"));
  EXPECT_TRUE(velmor::is_scoped_user_key("unknown:none"));
  EXPECT_TRUE(velmor::is_scoped_user_key("a:b:c"));
  for (const char* key : {"abc", "u1:", ":e1", "", ":"}) EXPECT_FALSE(velmor::is_scoped_user_key(key)) << key;
}

TEST(AttachOrSpawn, ForeignSessionFailsBeforeAnythingElse) {
  CoordinatorFixture f;
  // The session belongs to another key before the start begins.
  f.session.set("someone:else");
  auto outcome = velmor::attach_or_spawn(f.options(), f.steps(), f.coordinator_timing());
  ASSERT_FALSE(outcome);
  EXPECT_EQ(velmor::runtime_error_display(outcome.error()), kSessionText);
  EXPECT_EQ(f.installs, 0);
  // The lock file was never created, so the session check comes before the lock.
  EXPECT_FALSE(std::filesystem::exists(f.runtime_dir() / "openclaw.lock"));
}

TEST(AttachOrSpawn, ReusesTheLiveGatewayOfTheSameUser) {
  CoordinatorFixture f;
  LiveGateway live(f, "u1:e1");
  auto outcome = velmor::attach_or_spawn(f.options(), f.steps(), f.coordinator_timing());
  ASSERT_TRUE(outcome);
  ASSERT_TRUE(std::holds_alternative<velmor::OpenclawEndpoint>(*outcome));
  // An attached gateway is returned with an empty version, without install or progress.
  EXPECT_EQ(std::get<velmor::OpenclawEndpoint>(*outcome).version, "");
  EXPECT_EQ(f.installs, 0);
  EXPECT_EQ(f.progress_reports, 0);
}

TEST(AttachOrSpawn, UnscopedKeysReuseAnyLiveGateway) {
  for (const char* key : {"abc", "u1:", ":e1"}) {
    CoordinatorFixture f;
    // The session is set to the unscoped key itself, so the check passes; a live gateway of a
    // different owner is still reused.
    f.session.set(key);
    LiveGateway live(f, "someone:else");
    auto outcome = velmor::attach_or_spawn(f.options(key), f.steps(), f.coordinator_timing());
    ASSERT_TRUE(outcome) << key;
    EXPECT_TRUE(std::holds_alternative<velmor::OpenclawEndpoint>(*outcome)) << key;
  }
}

TEST(AttachOrSpawn, AnotherUsersGatewayIsStoppedAndANewOneStarted) {
  CoordinatorFixture f;
  LiveGateway live(f, "u2:e1");
  const auto old_pid = live.child.pid();
  auto outcome = velmor::attach_or_spawn(f.options(), f.steps(), f.coordinator_timing());
  ASSERT_TRUE(outcome) << velmor::runtime_error_display(outcome.error());
  ASSERT_TRUE(std::holds_alternative<velmor::SpawnedRuntime>(*outcome));
  auto& spawned = std::get<velmor::SpawnedRuntime>(*outcome);
  // The other user's gateway must end, polled because stopping is asynchronous.
  EXPECT_TRUE(velmor_test::eventually([&] { return live.child.try_wait().value_or(std::nullopt).has_value(); }))
      << old_pid;
  EXPECT_EQ(f.installs, 1);
  // The new start installed once and passed its one progress report through.
  EXPECT_EQ(f.progress_reports, 1);
  EXPECT_TRUE(lock_is_free());
  velmor::stop_spawned_runtime(spawned.child);
}

TEST(AttachOrSpawn, LockHeldByAnotherProcessMeansNoStart) {
  CoordinatorFixture f;
  std::filesystem::create_directories(f.runtime_dir());
  const auto ready = f.runtime_parent.path() / "holding";
  velmor::SpawnOptions holder_options;
  // util-linux flock holds the lock file while its shell runs; the ready file is written only once
  // the lock is taken.
  holder_options.program = "/usr/bin/flock";
  holder_options.args = {(f.runtime_dir() / "openclaw.lock").string(), "-c",
                         "echo > '" + ready.string() + "'; exec sleep 60"};
  holder_options.environment = velmor::Environment::current();
  auto holder = velmor::ChildProcess::spawn(holder_options);
  // Skipped where flock cannot be spawned.
  if (!holder) GTEST_SKIP() << "util-linux flock: " << holder.error().joined();
  ASSERT_TRUE(velmor_test::eventually([&] { return std::filesystem::exists(ready); }));
  auto nothing = velmor::attach_or_spawn(f.options(), f.steps(), f.coordinator_timing());
  ASSERT_FALSE(nothing);
  EXPECT_EQ(velmor::runtime_error_display(nothing.error()), "openclaw runtime not available — start korvex-launcher first");
  EXPECT_EQ(f.installs, 0);
  // kill_group ends the shell and its sleep, which both hold the locked file.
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
  // The link points at a path that does not exist, so any follow would create it.
  std::filesystem::create_symlink(target, f.runtime_dir() / "openclaw.lock");
  auto lock = velmor::try_acquire_runtime_lock();
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().kind(), velmor::RuntimeErrorKind::Io);
  // The target still does not exist, so the acquire neither created nor locked it.
  EXPECT_FALSE(std::filesystem::exists(target));
  auto start = velmor::attach_or_spawn(f.options(), f.steps(), f.coordinator_timing());
  ASSERT_FALSE(start);
  EXPECT_EQ(f.installs, 0);
}

TEST(AttachOrSpawn, HeldLockWaitsForAReusableGatewayOrGivesUp) {
  CoordinatorFixture f;
  std::filesystem::create_directories(f.runtime_dir());
  // This process holds the lock through its own acquire, and the start's later acquire finds it
  // held.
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
  // Published with this process's pid, which is alive, and the same owner key, so the gateway
  // qualifies for reuse.
  velmor::publish_runtime_files(f.runtime_dir(), gateway.port(), velmor::generate_gateway_token(),
                                static_cast<std::uint32_t>(::getpid()), "u1:e1");
  auto timing = f.coordinator_timing();
  timing.lock_wait_rounds = 1000;
  timing.probe.request_timeout = 60s;
  auto attached = velmor::attach_or_spawn(f.options(), f.steps(), timing);
  ASSERT_TRUE(attached) << velmor::runtime_error_display(attached.error());
  EXPECT_TRUE(std::holds_alternative<velmor::OpenclawEndpoint>(*attached));
  // Exactly three health requests: two failed ones and the one that led to reuse.
  EXPECT_EQ(gateway.requests().size(), 3u);
  EXPECT_EQ(f.installs, 0);
}

TEST(AttachOrSpawn, OverallLimitEndsTheStartAndFreesTheLock) {
  CoordinatorFixture f;
  auto steps = f.steps();
  steps.install = [](auto, auto, auto&, const velmor::CancelToken& cancel) -> velmor::Result<velmor::InstalledRuntime> {
    // The install waits on the cancel token, so only start_limit can end it.
    cancel.sleep_for(1h);
    return velmor::fail("download GET: cancelled");
  };
  auto timing = f.coordinator_timing();
  timing.start_limit = 200ms;
  auto outcome = velmor::attach_or_spawn(f.options(), steps, timing);
  ASSERT_FALSE(outcome);
  // The expected text names 1800s even with a 200 ms start_limit.
  EXPECT_EQ(velmor::runtime_error_display(outcome.error()), "openclaw spawn 超时(1800s),已释放单例锁;请重试");
  EXPECT_TRUE(lock_is_free());
}

TEST(AttachOrSpawn, LimitDuringTheWatchLeavesNoGatewayRunning) {
  CoordinatorFixture f;
  // Healthy only after 60 s, so the 1.5 s limit ends the start during the health watch.
  f.behaviour = R"({"healthy_after_ms": 60000, "grandchild": true})";
  auto timing = f.coordinator_timing();
  timing.start_limit = 1500ms;
  auto outcome = velmor::attach_or_spawn(f.options(), f.steps(), timing);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(velmor::runtime_error_display(outcome.error()), "openclaw spawn 超时(1800s),已释放单例锁;请重试");
  expect_no_process_left(f);
  EXPECT_TRUE(lock_is_free());
}

TEST(AttachOrSpawn, CancellingTheStartLeavesNoGatewayRunning) {
  CoordinatorFixture f;
  f.behaviour = R"({"healthy_after_ms": 600000, "grandchild": true})";
  auto options = f.options();
  // The program quits while the gateway is being watched.
  std::thread quitter([&] {
    EXPECT_TRUE(velmor_test::eventually([&] { return grandchild_of(f) > 0; }, 120s));
    // Cancelling the caller's token once the grandchild runs puts the cancel inside the watch.
    options.cancel.cancel();
  });
  auto timing = f.coordinator_timing();
  // The spawn's own limit is 600 s, so the cancel is what ends the start.
  timing.spawn = f.timing(600s);  // only the cancel ends this start
  auto outcome = velmor::attach_or_spawn(options, f.steps(), timing);
  quitter.join();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(velmor::runtime_error_display(outcome.error()), "openclaw start cancelled");
  auto grandchild = grandchild_of(f);
  EXPECT_TRUE(velmor_test::eventually([&] { return grandchild > 0 && !velmor_test::process_alive(grandchild); }));
  // No pid file is left for a cancelled start.
  EXPECT_FALSE(f.has("openclaw.pid"));
  EXPECT_TRUE(lock_is_free());
}

TEST(AttachOrSpawn, InstallFailureCarriesItsWholeChain) {
  CoordinatorFixture f;
  auto steps = f.steps();
  steps.install = [](auto, auto, auto&, auto&) -> velmor::Result<velmor::InstalledRuntime> {
    // The install error's context and cause are joined as "download GET: connection refused" after
    // the coordinator's own prefix.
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
  // The original check is kept, so the wrapper only changes the owner and then delegates.
  auto inner = steps.gateway.verify_session;
  // The check after the gateway start is the first one once the runtime files exist.
  steps.gateway.verify_session = [&, inner](std::string_view key) -> velmor::RuntimeStatus {
    // The switch happens once openclaw.userkey exists, that is, on the first check after
    // publishing.
    if (std::filesystem::exists(f.runtime_dir() / "openclaw.userkey")) f.session.set("u2:e1");
    return inner(key);
  };
  auto outcome = velmor::attach_or_spawn(f.options(), steps, f.coordinator_timing());
  ASSERT_FALSE(outcome);
  EXPECT_EQ(velmor::runtime_error_display(outcome.error()), kSessionText);
  // The pid, port and token files are removed, while openclaw.userkey and the lock file stay.
  for (const char* gone : {"openclaw.pid", "openclaw.port", "openclaw.token"}) EXPECT_FALSE(f.has(gone)) << gone;
  EXPECT_TRUE(f.has("openclaw.userkey"));
  EXPECT_TRUE(f.has("openclaw.lock"));
  const pid_t child = last_call(f.runtime_parent.path() / "rt" / "openclaw.mjs").value("pid", 0);
  const pid_t grandchild = grandchild_of(f);
  // Both the gateway and its grandchild must have started and then ended.
  EXPECT_TRUE(velmor_test::eventually([&] {
    return child > 0 && !velmor_test::process_alive(child) && grandchild > 0 && !velmor_test::process_alive(grandchild);
  }));
  EXPECT_TRUE(lock_is_free());
}
