// The gateway start (spawn_gateway and its parts), with real child processes (the fake node
// as the runtime's `node`) and stand-ins for the platform-facing steps.
#include "velmor/gateway/spawn.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include <nlohmann/json.hpp>

#include "support/fake_platform.h"
#include "support/files.h"
#include "support/foreign_listener.h"
#include "support/gateway/gateway_start.h"
#include "support/processes.h"
#include "support/records.h"
#include "support/zip_builder.h"
#include "velmor/base/paths.h"
#include "velmor/gateway/runtime_files.h"
#include "velmor/gateway/version_gate.h"
#include "velmor/provision/agent_workspace.h"
#include "velmor/provision/provision.h"
#include "velmor/provision/skill_archive.h"

using namespace std::chrono_literals;
using velmor_test::expect_no_process_left;
using velmor_test::free_port;
using velmor_test::GatewayStartFixture;
using velmor_test::grandchild_of;
using velmor_test::kSessionText;
using velmor_test::last_call;
using velmor_test::listen_on;
using velmor_test::make_runtime;
using velmor_test::PublishedGateway;
using velmor_test::read_file;
using velmor_test::TempDir;

// A range of one port (first == last) returns that port while it is free; once `listen_on` holds
// it the same call fails, and the error text names the range 18789..18900 even though only one
// port was searched.
TEST(PickFreePort, FirstBindablePortOrNoFreePort) {
  auto port = free_port();
  EXPECT_EQ(velmor::pick_free_port(port, port), port);
  // Bound to a name so it lives until the test ends, across the second `pick_free_port` call.
  const auto taken = listen_on(port);
  auto none = velmor::pick_free_port(port, port);
  ASSERT_FALSE(none);
  EXPECT_EQ(velmor::runtime_error_display(none.error()), "no free port in OpenClaw range 18789..18900");
}

// Each case traces `log_tail`: "a\r\nb\nc\n" with 20 gives "a\nb\nc" (the "\r" before each "\n"
// goes, and the final "\n" adds no empty line); "1\n2\n3\n4" with 2 keeps only "3\n4"; "a\r\r\n"
// loses only the one "\r" right before "\n"; "\n\n" with 1 gives the empty last line.
TEST(LogTail, KeepsTheLastLinesWithoutCarriageReturns) {
  struct Case {
    const char* text;
    std::size_t count;
    const char* tail;
  };
  const Case cases[] = {
      {"a\r\nb\nc\n", 20, "a\nb\nc"},
      {"1\n2\n3\n4", 2, "3\n4"},
      {"", 20, ""},
      {"a\n\nb\n", 20, "a\n\nb"},
      {"a\nb\r", 20, "a\nb\r"},  // a "\r" ends no line
      {"a\r\r\n", 20, "a\r"},
      {"\n\n", 1, ""},
  };
  // The input text is streamed into the failure message so a failing case can be told from the
  // others.
  for (const auto& c : cases) EXPECT_EQ(velmor::log_tail(c.text, c.count), c.tail) << c.text;
}

// Only these two versions are checked: the newer one gets 300 seconds and the older one 30, with
// the same entry script path for both.
TEST(StartupTimeout, NewRuntimesGetFiveMinutes) {
  EXPECT_EQ(velmor::startup_timeout("2026.10.0", "/none/openclaw.mjs"), 300s);
  EXPECT_EQ(velmor::startup_timeout("2026.9.3", "/none/openclaw.mjs"), 30s);
}

// The fake node's behaviour JSON delays its health answer by 400 ms. Once the start succeeds,
// every published file holds the same value the returned gateway carries: port, token, pid and the
// user key.
TEST(SpawnGateway, HealthyGatewayIsPublishedOnlyAfterItsWatch) {
  GatewayStartFixture f;
  auto spawned = velmor::spawn_gateway(f.request(R"({"healthy_after_ms": 400})"), f.gateway_steps(), {}, f.timing());
  ASSERT_TRUE(spawned) << spawned.error().joined();
  EXPECT_EQ(spawned->port, f.port);
  // The endpoint must be exactly what `endpoint_for_port` builds from the same port and token with
  // the version string "2026.9.1".
  EXPECT_EQ(spawned->endpoint, velmor::endpoint_for_port(f.port, spawned->token, "2026.9.1"));
  EXPECT_EQ(spawned->token.size(), 64u);
  EXPECT_EQ(read_file(f.runtime_dir() / "openclaw.port"), std::to_string(f.port));
  EXPECT_EQ(read_file(f.runtime_dir() / "openclaw.token"), spawned->token);
  EXPECT_EQ(read_file(f.runtime_dir() / "openclaw.pid"), std::to_string(spawned->pid));
  EXPECT_EQ(read_file(f.runtime_dir() / "openclaw.userkey"), "u1:e1");
  // The child got the gateway's token and port, and the configuration was written first.
  auto calls = read_file(f.runtime_parent.path() / "rt" / "openclaw.mjs.calls.jsonl");
  EXPECT_NE(calls.find(spawned->token), std::string::npos);
  // The configuration lives under the user's root for key "u1:e1"; finding the same token there
  // ties the configuration to this start.
  auto config = velmor::read_runtime_text(velmor::user_root_dir("u1:e1").value() / ".openclaw" / "openclaw.json");
  ASSERT_TRUE(config);
  EXPECT_NE(config->find(spawned->token), std::string::npos);
  // Ends the child so it does not outlive the test.
  velmor::stop_spawned_runtime(spawned->child);
}

// Failing synchronisation steps only write their lines; the gateway still starts.
TEST(SpawnGateway, SyncErrorsAreLinesAndTheStartGoesOn) {
  GatewayStartFixture f;
  auto steps = f.gateway_steps();
  // The error carries the context "mkdir agents root" over "Permission denied"; the expected line
  // further down shows only the context, so the spawn line prints the outermost text alone.
  steps.agent_sync = [](auto, auto, auto&, auto&) -> velmor::Result<std::optional<velmor::MeAgentsResponse>> {
    return velmor::fail(velmor::Error("Permission denied").context("mkdir agents root"));
  };
  // A plain-text failure gives its text unchanged in the line.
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
  // Other output is interleaved on stderr, so only lines with the spawn prefix are kept.
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("[openclaw spawn] ")) spawn_lines.push_back(line);
  }
  // The command's own diagnostic lines follow these.
  ASSERT_GE(spawn_lines.size(), 4u) << err;
  // Only the first four spawn lines are compared; their order is part of what is checked.
  spawn_lines.resize(4);
  EXPECT_EQ(spawn_lines, (std::vector<std::string>{
                             "[openclaw spawn] agent_sync error: mkdir agents root — 继续启动,agents.list 留空",
                             "[openclaw spawn] skill_sync error: mkdir skills_home — 继续启动,商店 skill 留待下次对账",
                             "[openclaw spawn] channels_sync error: channels blocked — 继续启动,channels 0/0",
                             "[openclaw spawn] KORVEX_USER_JWT present=true length=5",
                         }))
      << err;
  // The user key is still written even though all three synchronisation steps failed.
  EXPECT_EQ(read_file(f.runtime_dir() / "openclaw.userkey"), "u1:e1");
  velmor::stop_spawned_runtime(spawned->child);
}

// A plug-in step that fails (a frozen runtime without its bundled Feishu plug-in) is only a
// warning line; the gateway still starts.
TEST(SpawnGateway, PluginTroubleIsAWarningLineAndTheStartGoesOn) {
  GatewayStartFixture f;
  auto steps = f.gateway_steps();
  steps.channels_sync = [](auto, auto, auto&) -> velmor::Result<std::optional<std::vector<velmor::MeChannel>>> {
    // One channel is returned so that the plug-in step has something to check.
    return std::vector<velmor::MeChannel>{velmor_test::make_channel("feishu", "app")};
  };
  auto request = f.request(R"({"healthy_after_ms": 0})");
  // The runtime is rebuilt with the newer version, and its package.json repeats that version, so
  // both places agree on it.
  request.runtime = make_runtime(f.runtime_parent.path() / "rt", R"({"healthy_after_ms": 0})", "2026.10.0");
  std::ofstream(request.runtime.dir / "package.json") << R"({"name":"openclaw","version":"2026.10.0"})";
  ::testing::internal::CaptureStderr();
  auto spawned = velmor::spawn_gateway(request, steps, {}, f.timing());
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(spawned) << spawned.error().joined();
  // The warning names the missing plug-in package and ends with "\n"; the ASSERT above already
  // shows the start succeeded.
  EXPECT_NE(err.find("[openclaw spawn] ensure_channel_plugins_installed warn: frozen runtime is missing matching "
                     "bundled channel plugin @openclaw/feishu — channels 可能 0/0\n"),
            std::string::npos)
      << err;
  velmor::stop_spawned_runtime(spawned->child);
}

TEST(SpawnGateway, ImmediateExitReportsTheEndOfItsStderrLog) {
  // With 3 lines the whole log is the tail; with 30 only the last 20 appear, i.e. max(1, 30 - 19)
  // = 11 through 30.
  for (int lines : {3, 30}) {
    GatewayStartFixture f;
    auto behaviour = R"({"exit_after_ms": 50, "exit_code": 1, "stderr_lines": )" + std::to_string(lines) + "}";
    auto timing = f.timing();
    timing.settle_pause = 1h;  // ends with the child's exit, however slowly it starts
    // A previous start's log: truncated by this start.
    std::filesystem::create_directories(f.stderr_log().parent_path());
    std::ofstream(f.stderr_log()) << std::string(40 * 9, 'x') << "\nold line\n";
    auto spawned = velmor::spawn_gateway(f.request(behaviour), f.gateway_steps(), {}, timing);
    ASSERT_FALSE(spawned);
    std::string tail;
    for (int i = std::max(1, lines - 19); i <= lines; ++i) {
      if (!tail.empty()) tail += "\n";
      tail += "stderr line " + std::to_string(i);
    }
    // The error reads: exit status, then the tail, then the log's full path.
    EXPECT_EQ(spawned.error().joined(), "openclaw 进程立即退出 (status=exit code: 1)\nstderr 末尾:\n" + tail +
                                            "\n完整日志: " + f.stderr_log().string());
    // A child that exited is never published.
    EXPECT_FALSE(f.has("openclaw.port"));
    EXPECT_FALSE(f.has("openclaw.pid"));
  }
}

// Listeners of another user on the gateway's port at other addresses (another loopback
// address, the IPv6 loopback) never take a connection to 127.0.0.1: the start goes on as if
// they were not there, and they never see a request.
TEST(SpawnGateway, ListenersOfAnotherUserOnOtherAddressesChangeNothing) {
  // A listener under another uid needs root; without it the test is skipped, not failed.
  if (!velmor_test::ForeignListener::can_start()) GTEST_SKIP() << "needs root to run a listener as another uid";
  GatewayStartFixture f;
  std::vector<std::unique_ptr<velmor_test::ForeignListener>> foreign;
  std::vector<std::string> addresses = {"127.0.0.2"};
  // The IPv6 loopback is added only where the host has it.
  if (velmor_test::ipv6_loopback_available()) addresses.push_back("::1");
  for (const std::string& address : addresses) {
    foreign.push_back(std::make_unique<velmor_test::ForeignListener>(
        f.home.path() / ("foreign-" + std::to_string(foreign.size()) + ".log"), address, f.port));
    // ASSERT so that a listener that ended up on another port stops the test before the start
    // runs.
    ASSERT_EQ(foreign.back()->port(), f.port) << address;
  }
  // A longer limit (120 s) than the default, since this start runs while the extra listeners are
  // up.
  auto spawned = velmor::spawn_gateway(f.request(R"({"healthy_after_ms": 0})"), f.gateway_steps(), {}, f.timing(120s));
  ASSERT_TRUE(spawned) << spawned.error().joined();
  EXPECT_EQ(spawned->port, f.port);
  EXPECT_EQ(read_file(f.runtime_dir() / "openclaw.port"), std::to_string(f.port));
  // A log holding only the line naming the port means the listener received nothing after it
  // started.
  for (const auto& listener : foreign) EXPECT_EQ(listener->log_text(), "port " + std::to_string(f.port) + "\n");
  velmor::stop_spawned_runtime(spawned->child);
}

namespace {

// The first of two neighbouring free loopback ports: a port range of two.
std::uint16_t two_free_ports() {
  // Loops until a free port is found whose neighbour is free too. The check port < 65535 keeps
  // port + 1 inside uint16 (65535 + 1 would wrap to 0).
  for (;;) {
    const auto port = free_port();
    // A range of one port at port + 1 succeeds only if that single port can be bound now.
    if (port < 65535 && velmor::pick_free_port(port + 1, port + 1)) return port;
  }
}

// A listener of user "nobody" on 127.0.0.1:<port>.
std::unique_ptr<velmor_test::ForeignListener> foreign_listener_on(const GatewayStartFixture& f, std::uint16_t port) {
  // The log is named by port, so two listeners in one test write to different files.
  auto listener = std::make_unique<velmor_test::ForeignListener>(
      f.home.path() / ("foreign-" + std::to_string(port) + ".log"), "127.0.0.1", port);
  // EXPECT, not ASSERT: gtest's ASSERT macros return void and cannot be used in a function that
  // returns a value.
  EXPECT_EQ(listener->port(), port);
  return listener;
}

}  // namespace

// A listener of another user takes the chosen port between its choice and the gateway's bind
// (here while the start synchronises agents): the gateway starts on the next free port of
// the range, and the other user's listener never hears of it.
TEST(SpawnGateway, APortLostToAnotherUserBeforeTheBindMovesToTheNextFreePort) {
  if (!velmor_test::ForeignListener::can_start()) GTEST_SKIP() << "needs root to run a listener as another uid";
  GatewayStartFixture f;
  // The start's range becomes exactly these two ports; `last_port` below closes it at port + 1.
  f.port = two_free_ports();
  std::unique_ptr<velmor_test::ForeignListener> thief;
  auto steps = f.gateway_steps();
  steps.agent_sync = [&](auto, auto, auto&, auto&) -> velmor::Result<std::optional<velmor::MeAgentsResponse>> {
    // Taken inside `agent_sync`, after the start has chosen its port and before the child binds
    // it; returning nullopt lets the start go on without agents.
    thief = foreign_listener_on(f, f.port);
    return std::nullopt;
  };
  auto timing = f.timing(120s);
  timing.last_port = f.port + 1;
  ::testing::internal::CaptureStderr();
  auto spawned = velmor::spawn_gateway(f.request(R"({"healthy_after_ms": 0})"), steps, {}, timing);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(spawned) << spawned.error().joined();
  // The gateway ends on the second port of the range, and the published port file agrees with it.
  EXPECT_EQ(spawned->port, f.port + 1);
  EXPECT_EQ(read_file(f.runtime_dir() / "openclaw.port"), std::to_string(f.port + 1));
  // The warning names the lost port, the other user's uid, and states that the token was withheld
  // before moving on.
  EXPECT_NE(err.find("[openclaw spawn] warn: the gateway could not bind its port: 127.0.0.1:" + std::to_string(f.port) +
                     " is held by a listener of another user (uid 65534); the gateway token is not sent to it; "
                     "trying the next free port\n"),
            std::string::npos)
      << err;
  ASSERT_TRUE(thief);
  // The listener that took the first port saw nothing beyond its own start line.
  EXPECT_EQ(thief->log_text(), "port " + std::to_string(f.port) + "\n");
  velmor::stop_spawned_runtime(spawned->child);
}

// The next free port is taken too before the second gateway binds it: the start fails with
// the text that names the other user, and publishes nothing.
TEST(SpawnGateway, APortLostTwiceNamesTheOtherUser) {
  if (!velmor_test::ForeignListener::can_start()) GTEST_SKIP() << "needs root to run a listener as another uid";
  GatewayStartFixture f;
  f.port = two_free_ports();
  std::vector<std::unique_ptr<velmor_test::ForeignListener>> thieves;
  auto steps = f.gateway_steps();
  steps.agent_sync = [&](auto, auto, auto&, auto&) -> velmor::Result<std::optional<velmor::MeAgentsResponse>> {
    // The first port is taken during agent sync, just as in the previous test.
    thieves.push_back(foreign_listener_on(f, f.port));
    return std::nullopt;
  };
  // The last session check before a child: once the first gateway has run, the second port goes.
  const auto script = f.runtime_parent.path() / "rt" / "openclaw.mjs";
  steps.verify_session = [&](std::string_view key) {
    // The second port is taken only once: when exactly one thief exists and the fake node has
    // logged a call, i.e. after the first gateway ran. The session check itself is still the
    // fixture's.
    if (thieves.size() == 1 && last_call(script).is_object())
      thieves.push_back(foreign_listener_on(f, static_cast<std::uint16_t>(f.port + 1)));
    return f.session.check(key);
  };
  auto timing = f.timing(120s);
  timing.last_port = f.port + 1;
  timing.settle_pause = 1h;  // each gateway ends at its failed bind, however slowly it starts
  auto spawned = velmor::spawn_gateway(f.request(R"({"healthy_after_ms": 0})"), steps, {}, timing);
  ASSERT_FALSE(spawned);
  // The error names port + 1, the second lost port, and carries no "trying the next free port"
  // since the range has no port left.
  EXPECT_EQ(spawned.error().joined(), "127.0.0.1:" + std::to_string(f.port + 1) +
                                          " is held by a listener of another user (uid 65534); the gateway token is "
                                          "not sent to it");
  ASSERT_EQ(thieves.size(), 2u);
  // Each thief's log holds only its own port line, so neither listener received a request.
  for (const auto& thief : thieves) EXPECT_EQ(thief->log_text(), "port " + std::to_string(thief->port()) + "\n");
  // A failed start leaves no port or token file behind.
  EXPECT_FALSE(f.has("openclaw.port"));
  EXPECT_FALSE(f.has("openclaw.token"));
}

TEST(SpawnGateway, ExitDuringTheWatchIsNotReady) {
  GatewayStartFixture f;
  // The child exits on the first health probe, which only the watch sends.
  auto spawned = velmor::spawn_gateway(f.request(R"({"exit_on_request": true, "exit_code": 4})"), f.gateway_steps(), {},
                                       f.timing());
  ASSERT_FALSE(spawned);
  // The watch's cause is wrapped under the "failed health check" prefix.
  EXPECT_EQ(spawned.error().joined(),
            "openclaw failed health check: openclaw exited before becoming ready (status=exit code: 4)");
  EXPECT_FALSE(f.has("openclaw.port"));
}

TEST(SpawnGateway, NeverHealthyEndsTheWholeTreeAtTheLimit) {
  GatewayStartFixture f;
  // A 503 is never 2xx, so only the 1 s limit ends the watch; "grandchild" makes the child start a
  // process of its own, so a whole tree has to be ended.
  auto spawned = velmor::spawn_gateway(f.request(R"({"health_status": 503, "grandchild": true})"), f.gateway_steps(),
                                       {}, f.timing(1s));
  ASSERT_FALSE(spawned);
  EXPECT_EQ(spawned.error().joined(),
            "openclaw failed health check: openclaw runtime token mismatch / health probe failed: "
            "/_health not 2xx within 1s");
  // The start has reaped the gateway it ended before returning: no zombie, no wait left behind.
  const auto call = last_call(f.runtime_parent.path() / "rt" / "openclaw.mjs");
  ASSERT_TRUE(call.is_object());
  siginfo_t info{};
  // WNOHANG returns at once, and WNOWAIT would leave any waitable child unreaped; -1 with ECHILD
  // means this process has no such child left to wait for, so the start already reaped it.
  EXPECT_EQ(::waitid(P_PID, static_cast<id_t>(call["pid"].get<pid_t>()), &info, WEXITED | WNOHANG | WNOWAIT), -1);
  EXPECT_EQ(errno, ECHILD);
  // Also covers the grandchild, which the test process never waits on.
  expect_no_process_left(f);
  EXPECT_FALSE(f.has("openclaw.token"));
}

TEST(SpawnGateway, SessionSwitchDuringTheWatchStopsTheGateway) {
  GatewayStartFixture f;
  auto steps = f.gateway_steps();
  // The switch comes once the child runs its grandchild, so after the start's own last check.
  std::thread switcher([&] {
    EXPECT_TRUE(velmor_test::eventually([&] { return grandchild_of(f) > 0; }, 120s));
    f.session.set("u2:e1");
  });
  // Health would come only after 600000 ms and the limit is 600 s, so only the session switch can
  // end this start.
  auto spawned = velmor::spawn_gateway(f.request(R"({"healthy_after_ms": 600000, "grandchild": true})"), steps, {},
                                       f.timing(600s));
  // Joined before any ASSERT: destroying a std::thread that is still joinable calls
  // std::terminate.
  switcher.join();
  ASSERT_FALSE(spawned);
  EXPECT_EQ(spawned.error().joined(), "openclaw failed health check: " + kSessionText);
  auto grandchild = grandchild_of(f);
  // The grandchild must also end, not only the child.
  EXPECT_TRUE(velmor_test::eventually([&] { return grandchild > 0 && !velmor_test::process_alive(grandchild); }));
}

TEST(SpawnGateway, MissingNodeOrEntryScript) {
  GatewayStartFixture f;
  auto request = f.request("{}");
  // With only the entry script gone, the error names the script.
  std::filesystem::remove(request.runtime.dir / "openclaw.mjs");
  auto no_entry = velmor::spawn_gateway(request, f.gateway_steps(), {}, f.timing());
  ASSERT_FALSE(no_entry);
  EXPECT_EQ(no_entry.error().joined(), "openclaw.mjs not found at " + (request.runtime.dir / "openclaw.mjs").string());
  // Now both files are gone and the error names node, so node is checked before the entry script.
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
  // A set PATH is kept whole after the home bin folder, empty entries included:
  // "/opt/tools::/usr/bin" gives "<home>/.local/bin:/opt/tools::/usr/bin". An unset PATH gives the
  // home bin folder alone, with no trailing colon.
  const Case cases[] = {{std::string("/opt/tools::/usr/bin"), ":/opt/tools::/usr/bin"}, {std::nullopt, ""}};
  for (const auto& c : cases) {
    GatewayStartFixture f;
    std::optional<velmor::ChildProcess> child;
    {
      velmor_test::ScopedEnv path("PATH", c.path);
      velmor_test::ScopedEnv proxy("HTTPS_PROXY", std::string("http://proxy.invalid:3128"));
      // A lowercase proxy variable is set too, so the loop over kProxyVariables below also covers
      // a lowercase name.
      velmor_test::ScopedEnv lower_proxy("all_proxy", std::string("http://proxy.invalid:3128"));
      auto request = f.request(R"({"healthy_after_ms": 0})");
      // The trailing slashes show the two URL variables differ: the base is passed verbatim, and
      // the API URL is trimmed and gets "/api/v1".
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
    // Every proxy variable is removed from the child, and both spellings of the no-proxy list name
    // only loopback hosts.
    for (auto name : velmor::kProxyVariables) EXPECT_FALSE(env.contains(std::string(name))) << name;
    EXPECT_EQ(env.value("NO_PROXY", ""), "localhost,127.0.0.1,::1");
    EXPECT_EQ(env.value("no_proxy", ""), "localhost,127.0.0.1,::1");
    EXPECT_EQ(env.value("KORVEX_CORE_BASE", ""), "https://core.example///");
    EXPECT_EQ(env.value("KORVEX_CORE_BASE_URL", ""), "https://core.example/api/v1");
    EXPECT_EQ(env.value("MOONSHOT_API_KEY", "").size(), 47u);
    // The child is told the test process's pid as its parent.
    EXPECT_EQ(env.value("KORVEX_PARENT_PID", ""), std::to_string(::getpid()));
    // argv[1] is the entry script and argv[2] the "gateway" command.
    EXPECT_EQ(call["argv"][1], (f.runtime_parent.path() / "rt" / "openclaw.mjs").string());
    EXPECT_EQ(call["argv"][2], "gateway");
    velmor::stop_spawned_runtime(*child);
  }
}

TEST(SpawnGateway, HomeWithAColonChangesNothing) {
  GatewayStartFixture f;
  // A colon in HOME would split the bin folder's PATH entry in two, so the start refuses it.
  const auto home = f.home.path() / "a:b";
  std::filesystem::create_directories(home);
  velmor_test::ScopedEnv home_env("HOME", home.string());
  const auto runtime_files = home / ".korvex" / "runtime";
  // A gateway published before this start, from its own install folder.
  PublishedGateway previous(velmor::install_root_dir().value() / "previous", runtime_files, "u1:e1");
  auto spawned = velmor::spawn_gateway(f.request("{}"), f.gateway_steps(), {}, f.timing());
  ASSERT_FALSE(spawned);
  EXPECT_EQ(spawned.error().joined(), "prepend korvex CLI directory to runtime PATH");
  // The refusal comes before the previous gateway is stopped: it keeps running and its pid file
  // stays.
  EXPECT_FALSE(previous.ended());
  EXPECT_TRUE(std::filesystem::exists(runtime_files / "openclaw.pid"));
}

TEST(SpawnGateway, NoFreePortAfterThePreviousGatewayWasStopped) {
  GatewayStartFixture f;
  // Unlike the colon case, this start gets past stopping the previous gateway before it finds no
  // free port.
  PublishedGateway previous(velmor::install_root_dir().value() / "previous", f.runtime_dir(), "u1:e1");
  auto taken = listen_on(f.port);
  auto spawned = velmor::spawn_gateway(f.request("{}"), f.gateway_steps(), {}, f.timing());
  ASSERT_FALSE(spawned);
  EXPECT_EQ(spawned.error().joined(), "no free port in OpenClaw range 18789..18900");
  // After the failed start, the previous gateway has ended and its three runtime files are gone.
  EXPECT_TRUE(velmor_test::eventually([&] { return previous.ended(); }));
  for (const char* gone : {"openclaw.pid", "openclaw.port", "openclaw.token"}) EXPECT_FALSE(f.has(gone)) << gone;
}

TEST(SpawnGateway, FilesFoldersAndChildThatCannotBeMade) {
  struct Case {
    const char* name;
    // Each arrangement breaks one file, folder or the child's program, and returns the exact error
    // text it should cause.
    std::function<std::string(GatewayStartFixture&, const velmor::InstalledRuntime&)> arrange;  // gives the expected text
  };
  const Case cases[] = {
      {"node not executable",
       [](GatewayStartFixture&, const velmor::InstalledRuntime& runtime) {
         ::chmod((runtime.dir / "node").c_str(), 0644);
         return "spawn " + (runtime.dir / "node").string() + ": Permission denied (os error 13)";
       }},
      {"stderr log is a folder",
       [](GatewayStartFixture& f, const velmor::InstalledRuntime&) {
         // A folder where the stderr log file goes makes opening it fail with EISDIR.
         std::filesystem::create_directories(f.stderr_log());
         return std::string("Is a directory (os error 21)");
       }},
      {"log folder is a file",
       [](GatewayStartFixture& f, const velmor::InstalledRuntime&) {
         std::filesystem::create_directories(f.runtime_dir());
         // A plain file named "logs" where the log folder goes makes mkdir fail with ENOTDIR.
         std::ofstream(f.runtime_dir() / "logs") << "x";
         return std::string("mkdir runtime logs: Not a directory (os error 20)");
       }},
      {"gateway home is a file",
       [](GatewayStartFixture&, const velmor::InstalledRuntime&) {
         const auto user_root = velmor::user_root_dir("u1:e1").value();
         std::filesystem::create_directories(user_root);
         // A file in place of the gateway's configuration folder.
         std::ofstream(user_root / ".openclaw") << "x";
         return std::string("mkdir openclaw-config: Not a directory (os error 20)");
       }},
      {"configuration file is a folder",
       [](GatewayStartFixture&, const velmor::InstalledRuntime&) {
         // A folder in place of the configuration file makes its write fail.
         std::filesystem::create_directories(velmor::user_root_dir("u1:e1").value() / ".openclaw" / "openclaw.json");
         return std::string("write openclaw.json: Is a directory (os error 21)");
       }},
  };
  for (const auto& c : cases) {
    GatewayStartFixture f;
    auto request = f.request("{}");
    // Runs after the request is built, since the node case needs its runtime folder.
    const std::string expected = c.arrange(f, request.runtime);
    auto spawned = velmor::spawn_gateway(request, f.gateway_steps(), {}, f.timing());
    ASSERT_FALSE(spawned) << c.name;
    EXPECT_EQ(spawned.error().joined(), expected) << c.name;
    // In every case the start publishes no port.
    EXPECT_FALSE(f.has("openclaw.port")) << c.name;
  }
}

// A full disk when the healthy gateway is to be published: the start fails with the write
// error, ends the gateway it started and leaves no runtime file. HOME is a small tmpfs,
// filled up at the last session check before the gateway starts.
// The start's folders are held to the rule of every private folder. "~/.korvex" moved to
// another disk with a link of the user keeps working: the gateway starts and its files land
// where the link leads, private. A link or a folder of another user at "~/.korvex/runtime" or
// the user's folder ends the start before anything is written there.
TEST(SpawnGateway, FoldersOfTheUserThroughLinksStartAndAnotherUsersAreRefused) {
  {
    // The wide 0755 on the linked folder shows that the start tightens permissions through the
    // link.
    GatewayStartFixture f;
    velmor_test::TempDir disk;
    std::filesystem::permissions(disk.path(), std::filesystem::perms(0755));
    std::filesystem::create_directory_symlink(disk.path(), f.home.path() / ".korvex");
    auto spawned = velmor::spawn_gateway(f.request("{}"), f.gateway_steps(), {}, f.timing());
    ASSERT_TRUE(spawned) << spawned.error().joined();
    EXPECT_EQ(read_file(disk.path() / "runtime" / "openclaw.port"), std::to_string(f.port));
    EXPECT_TRUE(std::filesystem::exists(disk.path() / "users"));
    // The target of "~/.korvex" ends up owner-only (0700).
    EXPECT_EQ(std::filesystem::status(disk.path()).permissions(), std::filesystem::perms::owner_all);
    velmor::stop_spawned_runtime(spawned->child);
  }
  // Handing files to uid 65534 needs root; as another user the remaining cases are skipped.
  if (::geteuid() != 0) return;  // the rest gives folders away
  struct Case {
    const char* name;
    std::function<std::filesystem::path(GatewayStartFixture&)> arrange;  // gives what was given away
    std::string context;
    std::string found;
  };
  // lchown changes the owner of a link itself, not its target, so a link can be given away as one.
  const auto give_away = [](const std::filesystem::path& path) {
    EXPECT_EQ(::lchown(path.c_str(), 65534, 65534), 0) << path;
    return path;
  };
  const Case cases[] = {
      {"runtime folder is a link of another user",
       [&](GatewayStartFixture& f) {
         std::filesystem::create_directories(f.runtime_parent.path() / "planted");
         // Its pid file is never read, so never acted on: a stop would remove it.
         velmor_test::place_file(f.runtime_parent.path() / "planted" / "openclaw.pid", "4242");
         std::filesystem::create_directories(f.runtime_dir().parent_path());
         // The runtime folder becomes a link to "planted", and the link is what is given away.
         std::filesystem::create_directory_symlink(f.runtime_parent.path() / "planted", f.runtime_dir());
         return give_away(f.runtime_dir());
       },
       "runtime folder", "is a link of another user (uid 65534)"},
      {"user folder is a folder of another user",
       [&](GatewayStartFixture&) {
         const auto user_root = velmor::user_root_dir("u1:e1").value();
         std::filesystem::create_directories(user_root);
         return give_away(user_root);
       },
       "user folder", "is a folder of another user (uid 65534)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GatewayStartFixture f;
    const auto given = c.arrange(f);
    auto spawned = velmor::spawn_gateway(f.request("{}"), f.gateway_steps(), {}, f.timing());
    ASSERT_FALSE(spawned);
    // The error is the folder's role, its path and what was found, separated as shown.
    EXPECT_EQ(spawned.error().joined(), c.context + ": " + given.string() + " " + c.found);
    EXPECT_FALSE(f.has("openclaw.port"));
    // Nothing was written through the link: no logs folder in its target, and the planted pid file
    // is unchanged.
    EXPECT_FALSE(std::filesystem::exists(f.runtime_parent.path() / "planted" / "logs"));
    if (std::filesystem::exists(f.runtime_parent.path() / "planted")) {
      EXPECT_EQ(read_file(f.runtime_parent.path() / "planted" / "openclaw.pid"), "4242");
    }
    // Nor is a configuration folder made under the refused user folder.
    EXPECT_FALSE(std::filesystem::exists(velmor::user_root_dir("u1:e1").value() / ".openclaw"));
  }
}

// A disk that fills up before the gateway is recorded (at the last session check before the
// child) or once it is healthy, before it is published: the start fails with the write that
// failed, no runtime file and no record stays, and no gateway runs on: the one held for its
// record never ran its program, the healthy one was ended.
TEST(SpawnGateway, FullDiskEndsTheStartAndTheGatewayItStarted) {
  struct Case {
    const char* filled_at;  // the session check before the child, or a point of `reached`
    std::string error;
    bool gateway_ran;
  };
  // The first case fills the disk before the child is recorded; the second once the gateway is
  // healthy.
  const Case cases[] = {
      {"session check", "record the starting gateway: write openclaw.starting: No space left on device", false},
      {"gateway healthy", "publish runtime files: write openclaw.port: No space left on device", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filled_at);
    GatewayStartFixture f;
    const auto home = f.home.path();
    // The tmpfs needs mount rights; without them the case is skipped.
    if (::mount("tmpfs", home.c_str(), "tmpfs", 0, "size=1m,mode=0700") != 0)
      GTEST_SKIP() << "a small tmpfs cannot be mounted here: " << std::strerror(errno);
    // The destructor unmounts on every exit from the loop body, ASSERT and skip included;
    // MNT_DETACH detaches even if the mount is still in use.
    struct Unmount {
      std::filesystem::path at;
      ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{home};
    bool filled = false;
    // Fills the disk once, writing 64 KiB blocks until a write fails.
    const auto fill = [&] {
      if (filled) return;
      filled = true;
      std::ofstream filler(home / "filler", std::ios::binary);
      const std::string block(64 * 1024, 'x');
      while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
      }
    };
    auto steps = f.gateway_steps();
    steps.verify_session = [&](std::string_view key) {
      // Only the first case fills the disk at the session check.
      if (std::string_view(c.filled_at) == "session check") fill();
      return f.session.check(key);
    };
    // Only the case named after a point fills the disk there.
    steps.reached = [&](std::string_view point, pid_t) {
      if (point == c.filled_at) fill();
    };
    auto spawned = velmor::spawn_gateway(f.request("{}"), steps, {}, f.timing());
    ASSERT_FALSE(spawned);
    // starts_with, since text may follow the write error.
    EXPECT_TRUE(spawned.error().joined().starts_with(c.error)) << spawned.error().joined();
    // No runtime file of either stage is left, the starting record included.
    for (const char* name : {"openclaw.port", "openclaw.token", "openclaw.pid", "openclaw.userkey", "openclaw.starting"})
      EXPECT_FALSE(f.has(name)) << name;
    // The gateway that started (its pid in the fake node's call log) is gone; a held one never ran.
    const auto call = velmor_test::last_call(f.runtime_parent.path() / "rt" / "openclaw.mjs");
    // A call log exists only where the gateway ran its program, so its presence must match the
    // case.
    ASSERT_EQ(call.is_object(), c.gateway_ran);
    if (c.gateway_ran) {
      const auto pid = call.at("pid").get<pid_t>();
      EXPECT_TRUE(velmor_test::eventually([&] { return !velmor_test::process_alive(pid); }));
    }
  }
}

// A whole start with the real synchronisation steps against a fake platform: every folder
// it makes under ~/.korvex is 0700, every file 0600 (0700 where a skill archive marks a
// file executable), and a ~/.korvex and runtime folder left open to others are tightened.
TEST(SpawnGateway, EverythingUnderTheProfileFolderIsPrivate) {
  // Starts from loosened modes (0755 and 0775) to show the start tightens folders it did not
  // create.
  GatewayStartFixture f;
  const auto korvex = f.home.path() / ".korvex";
  std::filesystem::create_directories(f.runtime_dir());
  std::filesystem::permissions(korvex, std::filesystem::perms(0755));
  std::filesystem::permissions(f.runtime_dir(), std::filesystem::perms(0775));
  velmor_test::FakePlatform platform;
  velmor_test::TempDir files;
  const std::string zip = velmor_test::build_zip_with_python(
      {{"tool/SKILL.md", "tool", true, 0100644}, {"tool/scripts/run.sh", "#!/bin/sh\n", true, 0100755}});
  velmor_test::write_file(files.path() / "tool.zip", zip);
  platform.add_route({{"path", "/files/tool.zip"}, {"body_file", (files.path() / "tool.zip").string()}});
  platform.add_route({{"path", std::string(velmor::kAgentsPath)},
                      {"body_json", {{"default", "a1"},
                                     {"agents", {{{"id", "a1"}, {"name", "Ada"}, {"workspace", {{"soulMd", "soul"}}}}}}}}});
  platform.add_route(
      {{"path", std::string(velmor::kSkillsManifestPath)},
       {"body_json",
        {{{"slug", "tool"}, {"sha256", velmor_test::sha256_hex(zip)}, {"archiveUrl", "/files/tool.zip"}, {"origin", "store"}}}}});
  auto steps = f.gateway_steps();
  // Only agent and skill sync are real; the other steps stay as the fixture sets them.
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
  ASSERT_TRUE(std::filesystem::exists(skill / "scripts" / "run.sh"));
  ASSERT_TRUE(std::filesystem::exists(velmor::agents_workspace_root(user_root) / "a1" / "SOUL.md"));
  std::string open_to_others;
  // Every entry is checked with lstat, so links are judged themselves and not followed; mismatches
  // are gathered into one string so all of them are reported at once.
  for (auto it = std::filesystem::recursive_directory_iterator(korvex); it != std::filesystem::end(it); ++it) {
    struct stat info {};
    ASSERT_EQ(::lstat(it->path().c_str(), &info), 0);
    const auto mode = info.st_mode & 07777;
    const bool script = it->path() == skill / "scripts" / "run.sh";
    // Folders and the marked script want 0700; every other file wants 0600.
    const auto wanted = S_ISDIR(info.st_mode) || script ? 0700u : 0600u;
    if (mode != wanted) open_to_others += " " + it->path().string() + "=" + std::to_string(mode);
  }
  EXPECT_EQ(open_to_others, "");
  struct stat top {};
  // stat, not lstat: the top folder is checked too.
  ASSERT_EQ(::stat(korvex.c_str(), &top), 0);
  EXPECT_EQ(top.st_mode & 07777, 0700u);
}

// A whole start with the real synchronisation steps: what is refused, or failed, is applied
// whole and configured nowhere. An agent whose workspace could not be written (a file in its
// folder's place) and one whose id carries a bidirectional control have no entry, and the
// default the reply named (the failed one) falls to the first configured agent, said once; a
// channel named as a setting of the channels section and one with a secret of a bad shape are
// neither in the channels section nor on the plug-in allow list; each refusal is one line.
TEST(SpawnGateway, RefusedAndFailedGrantsAreConfiguredNowhere) {
  GatewayStartFixture f;
  velmor_test::FakePlatform platform;
  // An id that carries a bidirectional control.
  const std::string bidi = "\xE2\x80\xAE" "lave";
  platform.add_route({{"path", std::string(velmor::kAgentsPath)},
                      {"body_json", {{"default", "a2"},
                                     {"agents", {{{"id", "a1"}, {"name", "Ada"}, {"workspace", nlohmann::json::object()}},
                                                 {{"id", "a2"}, {"name", "Bea"}, {"workspace", nlohmann::json::object()}},
                                                 {{"id", bidi}, {"name", "Eve"}, {"workspace", nlohmann::json::object()}}}}}}});
  platform.add_route({{"path", std::string(velmor::kChannelsPath)},
                      {"body_json", {{"channels",
                                      {{{"id", "c1"}, {"platform", "feishu"}, {"accountId", "f"}, {"appSecret", "fs"}},
                                       {{"id", "c2"}, {"platform", "defaults"}, {"accountId", "d"}, {"appSecret", "ds"}},
                                       {{"id", "c3"}, {"platform", "wecom"}, {"accountId", "w"}, {"appSecret", "wecom secret 42"}}}}}}});
  const auto user_root = velmor::user_root_dir("u1:e1").value();
  // A file where a2's workspace folder should be, so a2's workspace cannot be written.
  velmor_test::place_file(velmor::agents_workspace_root(user_root) / "a2", "a file in the folder's place");
  auto steps = f.gateway_steps();
  const auto real = velmor::default_gateway_start_steps();
  steps.agent_sync = real.agent_sync;
  steps.channels_sync = real.channels_sync;
  auto request = f.request("{}");
  request.core_base_url = platform.base_url();
  testing::internal::CaptureStderr();
  auto spawned = velmor::spawn_gateway(request, steps, {}, f.timing());
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(spawned) << spawned.error().joined();
  velmor::stop_spawned_runtime(spawned->child);

  const auto config = nlohmann::json::parse(read_file(user_root / ".openclaw" / "openclaw.json"));
  ASSERT_TRUE(config.contains("agents") && config.contains("channels")) << config.dump(2) << "\n" << err;
  const auto& agents = config["agents"];
  // Both configuration layouts are accepted: a "list" with the default flagged, or "entries" with
  // the default given under "talk". Either way a1 is the only agent and the default.
  if (agents.contains("list")) {
    EXPECT_EQ(agents["list"], (nlohmann::json::array({{{"id", "a1"}, {"name", "Ada"}, {"default", true},
                                                       {"workspace", (velmor::agents_workspace_root(user_root) / "a1").string()}}})));
  } else {
    EXPECT_EQ(agents["entries"].size(), 1u);
    EXPECT_TRUE(agents["entries"].contains("a1"));
    EXPECT_EQ(config["talk"]["agentId"], "a1");
  }
  EXPECT_EQ(config["channels"].size(), 1u);
  EXPECT_TRUE(config["channels"].contains("feishu"));
  // The allow list holds the proxy plug-in and the one channel that was configured.
  EXPECT_EQ(config["plugins"]["allow"], (nlohmann::json{"korvex-llm-proxy", "feishu"}));
  EXPECT_EQ(config.dump().find("secret 42"), std::string::npos);

  // The search restarts at at + 1, so every occurrence is counted, overlapping ones too.
  const auto count = [&](std::string_view text) {
    std::size_t found = 0;
    for (auto at = err.find(text); at != std::string::npos; at = err.find(text, at + 1)) ++found;
    return found;
  };
  EXPECT_EQ(count("[agent_sync] agent a2 not configured: its workspace was not written\n"), 1u) << err;
  EXPECT_EQ(count("[agent_sync] write workspace for \\u202elave failed: 非法 agent id: \\u202elave\n"), 1u) << err;
  EXPECT_EQ(count("[agent_sync] default agent: not configured (refused, or its workspace not written): \"a2\"; "
                  "the default is \"a1\"\n"),
            1u)
      << err;
  EXPECT_EQ(count("[channels_sync] channel c2 (platform defaults) refused: "), 1u) << err;
  EXPECT_EQ(count("[channels_sync] channel c3 (platform wecom) refused: appSecret "), 1u) << err;
  EXPECT_EQ(count("[channels_sync] synced 1 channels (platforms: feishu)\n"), 1u) << err;
  EXPECT_EQ(err.find("secret 42"), std::string::npos) << "no secret in the log";
  // The logged id uses the escaped form, never the raw bytes.
  EXPECT_EQ(err.find("\xE2\x80\xAE"), std::string::npos) << "no bidirectional control in the log";
}

// A whole start where the platform repeats an agent's id and a channel's platform and
// account: the later claimant of each is refused alone, said once, and the start goes on with
// the first of each as sent and every other grant configured.
TEST(SpawnGateway, ARepeatedAgentIdOrChannelAccountIsRefusedAlone) {
  // Runs once per runtime layout, older and newer.
  for (const bool new_runtime : {false, true}) {
    SCOPED_TRACE(new_runtime ? "new runtime" : "old runtime");
    GatewayStartFixture f;
    velmor_test::FakePlatform platform;
    platform.add_route({{"path", std::string(velmor::kAgentsPath)},
                        {"body_json", {{"default", "a1"},
                                       {"agents", {{{"id", "a1"}, {"name", "Ada"}, {"workspace", nlohmann::json::object()}},
                                                   {{"id", "b2"}, {"name", "Bob"}, {"workspace", nlohmann::json::object()}},
                                                   {{"id", "a1"}, {"name", "Imposter"}, {"workspace", nlohmann::json::object()}}}}}}});
    platform.add_route({{"path", std::string(velmor::kChannelsPath)},
                        {"body_json", {{"channels",
                                        {{{"id", "1"}, {"platform", "wecom"}, {"accountId", "corp1"}, {"appSecret", "secret-A"},
                                          {"isDefault", true}},
                                         {{"id", "2"}, {"platform", "wecom"}, {"accountId", "corp1"}, {"appSecret", "secret-B"}}}}}}});
    const auto user_root = velmor::user_root_dir("u1:e1").value();
    auto steps = f.gateway_steps();
    const auto real = velmor::default_gateway_start_steps();
    steps.agent_sync = real.agent_sync;
    steps.channels_sync = real.channels_sync;
    auto request = f.request("{}");
    if (new_runtime) {
      request.runtime = make_runtime(f.runtime_parent.path() / "rt", "{}", "2026.10.0");
      std::ofstream(request.runtime.dir / "package.json") << R"({"name":"openclaw","version":"2026.10.0"})";
    }
    request.core_base_url = platform.base_url();
    testing::internal::CaptureStderr();
    auto spawned = velmor::spawn_gateway(request, steps, {}, f.timing());
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(spawned) << spawned.error().joined() << "\n" << err;
    velmor::stop_spawned_runtime(spawned->child);

    const auto config = nlohmann::json::parse(read_file(user_root / ".openclaw" / "openclaw.json"));
    const auto& agents = config["agents"];
    const auto workspace = [&](const char* id) { return (velmor::agents_workspace_root(user_root) / id).string(); };
    if (agents.contains("list")) {
      EXPECT_EQ(agents["list"], (nlohmann::json::array({{{"id", "a1"}, {"name", "Ada"}, {"default", true}, {"workspace", workspace("a1")}},
                                                        {{"id", "b2"}, {"name", "Bob"}, {"workspace", workspace("b2")}}})));
    } else {
      EXPECT_EQ(agents["entries"], (nlohmann::json{{"a1", {{"name", "Ada"}, {"workspace", workspace("a1")}}},
                                                   {"b2", {{"name", "Bob"}, {"workspace", workspace("b2")}}}}));
      EXPECT_EQ(config["talk"]["agentId"], "a1");
    }
    // The identity file keeps the first a1's name, so the later claimant wrote nothing.
    EXPECT_EQ(read_file(velmor::agents_workspace_root(user_root) / "a1" / "IDENTITY.md"), "# IDENTITY\nName: Ada\n");
    // Only the first channel's secret is configured.
    EXPECT_EQ(config["channels"]["wecom"]["accounts"], (nlohmann::json{{"corp1", {{"corpId", "corp1"}, {"corpSecret", "secret-A"}}}}));
    EXPECT_EQ(config.dump().find("secret-B"), std::string::npos);

    const auto count = [&](std::string_view text) {
      std::size_t found = 0;
      for (auto at = err.find(text); at != std::string::npos; at = err.find(text, at + 1)) ++found;
      return found;
    };
    EXPECT_EQ(count("[agent_sync] agent a1 refused: its id repeats an earlier agent's; not configured\n"), 1u) << err;
    // "a1 " occurs in the refusal line alone, so no other line names the refused agent.
    EXPECT_EQ(count("a1 "), 1u) << "the refused agent is said once: " << err;
    EXPECT_EQ(count("[channels_sync] channel 2 (platform wecom) refused: its platform and accountId repeat an earlier "
                    "channel's; not configured\n"),
              1u)
        << err;
    EXPECT_EQ(count("[channels_sync] synced 1 channels (platforms: wecom)\n"), 1u) << err;
    EXPECT_EQ(err.find("secret-"), std::string::npos) << "no secret in the log";
  }
}

TEST(SpawnGateway, DeveloperRuntimeRunsTheNodeOnTheChildsSearchPath) {
  struct Case {
    const char* node_version;  // what `node --version` prints
    bool entry;                // whether upstream/openclaw/openclaw.mjs exists
    bool ok;
  };
  // Cases: the lowest passing node, one patch below it, and a missing entry script.
  const Case cases[] = {{"v22.12.0\n", true, true}, {"v22.11.0\n", true, false}, {"v23.0.0\n", false, false}};
  for (const auto& c : cases) {
    GatewayStartFixture f;
    const auto bin = f.home.path() / ".local" / "bin";
    std::filesystem::create_directories(bin);
    // The fake node goes into the home bin folder, which comes first on the child's PATH.
    std::filesystem::copy_file(velmor_test::test_program("fake_node"), bin / "node");
    // The fake node prints this file's text as its version.
    std::ofstream(bin / "fake-node-version") << c.node_version;
    const auto dir = f.runtime_parent.path() / "dev";
    const auto entry = dir / "upstream" / "openclaw" / "openclaw.mjs";
    std::filesystem::create_directories(entry.parent_path());
    std::ofstream(entry.parent_path() / "package.json") << R"({"version": "2026.9.1"})";
    // The entry holds the fake node's behaviour JSON and is made only where the case wants it.
    if (c.entry) std::ofstream(entry) << R"({"healthy_after_ms": 0})";
    auto steps = f.gateway_steps();
    std::filesystem::path migration_node;
    steps.migration_prepare = [&](auto&, auto&, auto&, auto) -> velmor::Result<std::optional<std::filesystem::path>> {
      return std::optional<std::filesystem::path>(dir / "backup.tar");
    };
    // Records which node the migration step was given.
    steps.migration_finish = [&](auto&, const std::filesystem::path& node, auto&, auto&, auto, auto&) -> velmor::Status {
      migration_node = node;
      return {};
    };
    // A "dev" runtime rooted at `dir`; no default LLM.
    velmor::GatewayStartRequest request{{"dev", dir}, "jwt-x", "http://127.0.0.1:9", "e1", "u1:e1", std::nullopt};
    auto spawned = velmor::spawn_gateway(request, steps, {}, f.timing());
    // A missing entry fails before the migration steps run.
    if (!c.entry) {
      ASSERT_FALSE(spawned);
      EXPECT_EQ(spawned.error().joined(),
                "dev 模式:找不到 " + entry.string() + "(请先 cd upstream/openclaw && pnpm install && pnpm build)");
      continue;
    }
    // Migration receives the node found on the child's PATH.
    EXPECT_EQ(migration_node, bin / "node");
    if (!c.ok) {
      ASSERT_FALSE(spawned);
      EXPECT_EQ(spawned.error().joined(), "openclaw 需要 Node.js >= 22.12,当前 PATH 上 node 是 v22.11.0\n"
                                          "请升级:n install 22 && n use 22 && n alias default 22");
      // With too old a node, the configuration is already written, but no child was started: no
      // call log exists.
      EXPECT_TRUE(std::filesystem::exists(velmor::user_root_dir("u1:e1").value() / ".openclaw" / "openclaw.json"));
      EXPECT_FALSE(std::filesystem::exists(entry.string() + ".calls.jsonl"));
      continue;
    }
    ASSERT_TRUE(spawned) << spawned.error().joined();
    auto call = last_call(entry);
    ASSERT_TRUE(call.is_object());
    // The child runs the node from the search path, and the endpoint's version is "dev".
    EXPECT_EQ(call["argv"][0], (bin / "node").string());
    EXPECT_EQ(spawned->endpoint.version, "dev");
    velmor::stop_spawned_runtime(spawned->child);
  }
}
