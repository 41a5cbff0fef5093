// The whole program under X: the fitted main window, the bridge as the page sees it, hand-off
// tickets at start-up and from a second start. These tests need a display (run under xvfb-run)
// and skip themselves without one. The program under test is this executable itself, started
// with "--run-app" by WebKitWebDriver, so that it serves the small fixture front end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/config/context.h"
#include "shell/app.h"
#include "shell/window_fit.h"
#include "app_home.h"
#include "shell_test_support.h"
#include "velmor/base/paths.h"
#include "velmor/gateway/coordinator.h"
#include "velmor/gateway/health.h"
#include "velmor/gateway/spawn.h"
#include "velmor/gateway/runtime_files.h"
#include "webdriver_client.h"

// Leak checking (sanitizer builds) of the program runs: the font cache and the JavaScript engine
// keep process-lifetime allocations that they never free.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libjavascriptcoregtk-4.1.so\n";
}

namespace korvex::context {
std::string_view fixture_asset_blob();
}

namespace {

using korvex::shell_testing::AppHome;
using korvex::shell_testing::read_file;
using korvex::shell_testing::ScratchDir;
using korvex::shell_testing::WebDriverSession;
using nlohmann::json;

const std::string kTicket = "feedc0de00112233445566778899aabbccddeeff";
const std::string kRealProgram = std::string(KORVEX_BINARY_DIR) + "/src/korvex-site";

std::string self_path() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

bool have_display() { return std::getenv("DISPLAY") != nullptr && std::getenv("DISPLAY")[0] != '\0'; }

#define REQUIRE_DISPLAY()                                                   \
  if (!have_display()) GTEST_SKIP() << "no DISPLAY (run under xvfb-run)"

std::string invoke_script(const std::string& command, const std::string& args_json) {
  return "const done = arguments[arguments.length - 1];"
         "window.__KORVEX_HOST__.invoke(" + json(command).dump() + ", " + args_json + ")"
         ".then(v => done({ok: true, value: v}), e => done({ok: false, type: typeof e, error: e}));";
}

// The program started and its page is loaded with the host global in place.
void wait_for_host(WebDriverSession& app) {
  ASSERT_TRUE(app.ok()) << app.error();
  ASSERT_TRUE(app.wait_for("return document.readyState === 'complete' && !!window.__KORVEX_HOST__"))
      << app.last_failure();
}

// Starts recording "launcher-handoff" events in the page.
void record_handoff_events(WebDriverSession& app) {
  auto listening = app.execute_async(
      "const done = arguments[arguments.length - 1]; window.__seen = [];"
      "window.__KORVEX_HOST__.listen('launcher-handoff', e => window.__seen.push(e)).then(() => done(true));");
  ASSERT_TRUE(listening && *listening == true) << app.last_failure();
}

// Runs a second start of the program against the same home until it ends.
velmor::Result<velmor::ExitStatus> run_second_start(const AppHome& home, std::vector<std::string> args) {
  velmor::SpawnOptions second;
  second.program = self_path();
  second.args = std::move(args);
  second.environment = home.environment();
  auto child = velmor::ChildProcess::spawn(second);
  if (!child) return std::unexpected(child.error());
  return child->wait();
}

void expect_one_handoff_event(WebDriverSession& app) {
  EXPECT_EQ(app.execute("return window.__seen"),
            (json::array({{{"event", "launcher-handoff"}, {"payload", kTicket}}})));
}

TEST(AppWindow, ShowsFittedAndCentredOnItsMonitor) {
  REQUIRE_DISPLAY();
  for (const char* scale : {"1", "2"}) {
    SCOPED_TRACE(std::string("GDK_SCALE=") + scale);
    AppHome home;
    WebDriverSession app(self_path(), {"--run-app", "--automation"}, home.environment({{"GDK_SCALE", scale}}));
    ASSERT_NO_FATAL_FAILURE(wait_for_host(app));
    auto screen = app.execute("return [screen.availLeft, screen.availTop, screen.availWidth, screen.availHeight]");
    auto rect = app.get("/window/rect");
    ASSERT_TRUE(screen && rect) << app.last_failure();
    const int s = std::atoi(scale);
    korvex::shell::WorkArea work{(*screen)[0].get<int>() * s, (*screen)[1].get<int>() * s,
                                 (*screen)[2].get<std::uint32_t>() * s, (*screen)[3].get<std::uint32_t>() * s};
    auto fit = korvex::shell::compute_window_fit(work, s, 1280 * s, 800 * s, 1280 * s, 800 * s);
    EXPECT_EQ((*rect)["width"].get<int>(), static_cast<int>(fit.width) / s);
    EXPECT_EQ((*rect)["height"].get<int>(), static_cast<int>(fit.height) / s);
    EXPECT_EQ((*rect)["x"].get<int>(), fit.x / s);
    EXPECT_EQ((*rect)["y"].get<int>(), fit.y / s);
    if (s == 1 && work == korvex::shell::WorkArea{0, 0, 1366, 768}) {
      EXPECT_EQ(*rect, (json{{"x", 68}, {"y", 38}, {"width", 1229}, {"height", 691}}));
    }
  }
}

TEST(AppWindow, PageCallsGetTheCommandTextsAsPlainStrings) {
  REQUIRE_DISPLAY();
  AppHome home;
  WebDriverSession app(self_path(), {"--run-app", "--automation"}, home.environment());
  ASSERT_NO_FATAL_FAILURE(wait_for_host(app));

  struct Case {
    std::string command, args;
    json expected;
  };
  const std::vector<Case> cases = {
      {"nope", "{}", {{"ok", false}, {"type", "string"}, {"error", "Command nope not found"}}},
      {"Take_pending_launcher_handoffs", "{}",
       {{"ok", false}, {"type", "string"}, {"error", "Command Take_pending_launcher_handoffs not found"}}},
      {"start_openclaw_runtime", "{coreBaseUrl: 'https://core'}",
       {{"ok", false},
        {"type", "string"},
        {"error",
         "invalid args `jwt` for command `start_openclaw_runtime`: command start_openclaw_runtime missing required "
         "key jwt"}}},
      {"take_pending_launcher_handoffs", "{}", {{"ok", true}, {"value", json::array()}}},
      {"plugin:app|version", "{}", {{"ok", true}, {"value", "0.1.1"}}},
  };
  for (const Case& c : cases) {
    auto answer = app.execute_async(invoke_script(c.command, c.args));
    ASSERT_TRUE(answer) << app.last_failure();
    EXPECT_EQ(*answer, c.expected) << c.command;
  }
  // The page's own scripts find no message handler: only the bridge's script world posts.
  EXPECT_EQ(app.execute("const h = window.webkit && window.webkit.messageHandlers; return typeof (h && h.korvexHost)"),
            json("undefined"))
      << app.last_failure();
  // Frames never get the host global, not even frames of our own origin. (Our own page never
  // loads in a frame at all: host_window_test.)
  auto framed = app.execute(
      "const f = document.createElement('iframe'); document.body.appendChild(f);"
      "const found = typeof f.contentWindow.__KORVEX_HOST__; f.remove(); return found;");
  EXPECT_EQ(framed, json("undefined")) << app.last_failure();

  // Replies keep their key order.
  auto status = app.execute_async(
      "const done = arguments[arguments.length - 1];"
      "window.__KORVEX_HOST__.invoke('get_openclaw_status').then(v => done(JSON.stringify(v)));");
  ASSERT_TRUE(status) << app.last_failure();
  EXPECT_EQ(*status, R"({"status":"idle","version":null,"last_error":null})");
}

TEST(AppWindow, AStartUpTicketIsPendingOnceWithoutAnEvent) {
  REQUIRE_DISPLAY();
  AppHome home;
  WebDriverSession app(self_path(), {"--run-app", "--automation", "korvex-site://handoff?ticket=" + kTicket},
                       home.environment());
  ASSERT_NO_FATAL_FAILURE(wait_for_host(app));
  record_handoff_events(app);
  auto first = app.execute_async(invoke_script("take_pending_launcher_handoffs", "{}"));
  auto second = app.execute_async(invoke_script("take_pending_launcher_handoffs", "{}"));
  ASSERT_TRUE(first && second) << app.last_failure();
  EXPECT_EQ(*first, (json{{"ok", true}, {"value", {kTicket}}}));
  EXPECT_EQ(*second, (json{{"ok", true}, {"value", json::array()}}));
  EXPECT_EQ(app.execute("return window.__seen.length"), json(0));
}

TEST(AppWindow, ASecondStartWithALinkGivesThePageOneEventAndOnePendingTicket) {
  REQUIRE_DISPLAY();
  AppHome home;
  WebDriverSession app(self_path(), {"--run-app", "--automation"}, home.environment());
  ASSERT_NO_FATAL_FAILURE(wait_for_host(app));
  record_handoff_events(app);

  auto status = run_second_start(home, {"--run-app", "korvex-site://handoff?ticket=" + kTicket});
  ASSERT_TRUE(status) << status.error().joined();
  EXPECT_EQ(status->code(), 0) << status->display();

  ASSERT_TRUE(app.wait_for("return window.__seen.length > 0")) << app.last_failure();
  auto taken = app.execute_async(invoke_script("take_pending_launcher_handoffs", "{}"));
  ASSERT_TRUE(taken) << app.last_failure();
  EXPECT_EQ(*taken, (json{{"ok", true}, {"value", {kTicket}}}));
  expect_one_handoff_event(app);
}

TEST(AppWindow, EventsStillReachThePageAfterANavigationThatWasRefused) {
  REQUIRE_DISPLAY();
  AppHome home;
  WebDriverSession app(self_path(), {"--run-app", "--automation"}, home.environment());
  ASSERT_NO_FATAL_FAILURE(wait_for_host(app));
  record_handoff_events(app);
  // A main-frame load that starts and is then refused: the page that said it is ready stays.
  (void)app.post("/url", json{{"url", "data:text/html,elsewhere"}});
  ASSERT_EQ(app.execute("return window.__seen.length"), json(0)) << "still the same document";

  auto status = run_second_start(home, {"--run-app", "--handoff=" + kTicket});
  ASSERT_TRUE(status) << status.error().joined();
  ASSERT_TRUE(app.wait_for("return window.__seen.length > 0")) << app.last_failure();
  expect_one_handoff_event(app);
}

json invoke(WebDriverSession& app, const std::string& command, const std::string& args_json) {
  auto answer = app.execute_async(invoke_script(command, args_json));
  EXPECT_TRUE(answer) << app.last_failure();
  return answer ? *answer : json();
}

std::string ordered(WebDriverSession& app, const std::string& command) {
  auto text = app.execute_async(
      "const done = arguments[arguments.length - 1];"
      "window.__KORVEX_HOST__.invoke(" + json(command).dump() + ").then(v => done(JSON.stringify(v)));");
  EXPECT_TRUE(text) << app.last_failure();
  return text ? text->get<std::string>() : std::string();
}

TEST(AppRuntime, WithoutAGatewayTheStartFailsAndTheQueriesTellWhy) {
  REQUIRE_DISPLAY();
  AppHome home;
  WebDriverSession app(self_path(), {"--run-app", "--automation"}, home.environment());
  ASSERT_NO_FATAL_FAILURE(wait_for_host(app));
  const std::string unavailable = "openclaw runtime not available — start korvex-launcher first";
  EXPECT_EQ(ordered(app, "get_openclaw_status"), R"({"status":"idle","version":null,"last_error":null})");
  EXPECT_EQ(ordered(app, "get_openclaw_endpoint"), "null");
  EXPECT_EQ(invoke(app, "start_openclaw_runtime", "{jwt: 'a.b.c', coreBaseUrl: 'https://core.example'}"),
            (json{{"ok", false}, {"type", "string"}, {"error", unavailable}}));
  EXPECT_EQ(ordered(app, "get_openclaw_status"),
            R"({"status":"failed","version":null,"last_error":")" + unavailable + R"("})");
  EXPECT_EQ(ordered(app, "get_openclaw_endpoint"), "null");
  // Nothing held: whatever listens there, the page is told that no gateway of ours is.
  EXPECT_EQ(invoke(app, "confirm_openclaw_gateway", "{wsUrl: 'ws://127.0.0.1:18789'}"),
            (json{{"ok", true}, {"value", {{"state", "dead"}, {"reason", "no openclaw gateway is running"}}}}));

  const std::string token = "header.payload.signature-0123456789";
  EXPECT_EQ(invoke(app, "refresh_openclaw_jwt", "{jwt: " + json(token).dump() + "}"),
            (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(read_file(home.home.path() / ".korvex/runtime/user-jwt"), token);
}

TEST(AppRuntime, ClosingTheWindowStopsTheGatewayThisProgramStarted) {
  REQUIRE_DISPLAY();
  AppHome home;
  // The helper gateway answers its health path there: the status check asks it.
  const auto free_port = velmor::pick_free_port(21000, 21299);
  ASSERT_TRUE(free_port);
  const std::string port = std::to_string(*free_port);
  auto app = std::make_unique<WebDriverSession>(
      self_path(), std::vector<std::string>{"--run-app", "--automation"},
      home.environment({{"KORVEX_TEST_COORDINATOR", "spawn:" + port}}));
  ASSERT_NO_FATAL_FAILURE(wait_for_host(*app));
  auto listening = app->execute_async(
      "const done = arguments[arguments.length - 1]; window.__progress = [];"
      "window.__KORVEX_HOST__.listen('openclaw-download-progress', e => window.__progress.push(JSON.stringify(e)))"
      ".then(() => done(true));");
  ASSERT_TRUE(listening) << app->last_failure();

  EXPECT_EQ(invoke(*app, "start_openclaw_runtime", "{jwt: 'a.b.c', coreBaseUrl: 'https://core.example'}"),
            (json{{"ok", true}, {"value", "running"}}));
  EXPECT_EQ(ordered(*app, "get_openclaw_endpoint"),
            R"({"base_url":"http://127.0.0.1:)" + port + R"(","ws_url":"ws://127.0.0.1:)" + port + R"(","token":")" +
                std::string(64, 'k') + R"(","version":"2026.11.1"})");
  EXPECT_EQ(ordered(*app, "get_openclaw_status"), R"({"status":"running","version":"2026.11.1","last_error":null})");
  // The page may sign in there: the listener is the gateway this program started.
  EXPECT_EQ(invoke(*app, "confirm_openclaw_gateway", "{wsUrl: 'ws://127.0.0.1:" + port + "'}"),
            (json{{"ok", true}, {"value", {{"state", "confirmed"}, {"reason", nullptr}}}}));
  ASSERT_TRUE(app->wait_for("return window.__progress.length >= 2"));
  EXPECT_EQ(app->execute("return window.__progress"),
            (json::array({R"({"event":"openclaw-download-progress","payload":{"phase":"manifest","downloaded":0,"total":1,"message":null}})",
                          R"({"event":"openclaw-download-progress","payload":{"phase":"done","downloaded":1,"total":1,"message":"ok"}})"})));

  const auto runtime_dir = home.home.path() / ".korvex/runtime";
  const int pid = std::atoi(read_file(runtime_dir / "openclaw.pid").c_str());
  ASSERT_GT(pid, 1);
  ASSERT_EQ(::kill(pid, 0), 0) << "the helper runs while the window is open";

  app.reset();  // closes the window
  bool gone = false;
  for (int i = 0; i < 400 && !gone; ++i) {
    gone = ::kill(pid, 0) != 0;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(gone) << "the helper survived the window";
  EXPECT_FALSE(std::filesystem::exists(runtime_dir / "openclaw.port"));
  EXPECT_FALSE(std::filesystem::exists(runtime_dir / "openclaw.token"));
  EXPECT_TRUE(std::filesystem::exists(runtime_dir / "openclaw.pid"));
  EXPECT_EQ(read_file(runtime_dir / "openclaw.userkey"), "unknown:none");
}

// The runtime commands as the page calls them: the queries answer for the caller's user only,
// another user's token is not stored beside the gateway, and the user's sign-out stops it.
TEST(AppRuntime, TheGatewayIsTheStartingUsersOnlyUntilTheySignOut) {
  REQUIRE_DISPLAY();
  AppHome home;
  // A range of its own: tests run side by side would otherwise pick the same free port, and the
  // helper gateway of the later one could not bind it.
  const auto free_port = velmor::pick_free_port(21300, 21599);
  ASSERT_TRUE(free_port);
  auto app = std::make_unique<WebDriverSession>(
      self_path(), std::vector<std::string>{"--run-app", "--automation"},
      home.environment({{"KORVEX_TEST_COORDINATOR", "spawn:" + std::to_string(*free_port)}}));
  ASSERT_NO_FATAL_FAILURE(wait_for_host(*app));
  // Tokens of two users (the subjects u1 and u2) of one enterprise.
  const std::string first = "eyJhbGciOiJub25lIn0.eyJzdWIiOiJ1MSJ9.signature";
  const std::string second = "eyJhbGciOiJub25lIn0.eyJzdWIiOiJ1MiJ9.signature";
  const auto as = [](const std::string& token) { return "{jwt: '" + token + "', enterpriseId: 'e1'}"; };
  const auto start = "{jwt: '" + first + "', coreBaseUrl: 'https://core.example', enterpriseId: 'e1'}";
  ASSERT_EQ(invoke(*app, "start_openclaw_runtime", start), (json{{"ok", true}, {"value", "running"}}));
  EXPECT_EQ(invoke(*app, "get_openclaw_status", as(first))["value"]["status"], "running");
  EXPECT_EQ(invoke(*app, "get_openclaw_status", as(second)),
            (json{{"ok", true}, {"value", {{"status", "idle"}, {"version", nullptr}, {"last_error", nullptr}}}}));
  EXPECT_EQ(invoke(*app, "get_openclaw_endpoint", as(second)), (json{{"ok", true}, {"value", nullptr}}));
  // Why the page asks and how its connection stands, in its words; other words are refused.
  EXPECT_EQ(invoke(*app, "get_openclaw_status", "{jwt: '" + first + "', enterpriseId: 'e1', purpose: 'look', socket: 'working'}")["value"]["status"],
            "running");
  EXPECT_EQ(invoke(*app, "get_openclaw_status", "{purpose: 'later'}"),
            (json{{"ok", false}, {"type", "string"}, {"error", "unknown status check purpose \"later\" (look or reconnect)"}}));
  EXPECT_EQ(invoke(*app, "get_openclaw_status", "{socket: 'open'}"),
            (json{{"ok", false}, {"type", "string"}, {"error", "unknown page connection state \"open\" (working or none)"}}));
  EXPECT_EQ(invoke(*app, "refresh_openclaw_jwt", as(second)),
            (json{{"ok", false}, {"type", "string"}, {"error", "jwt not stored: the openclaw gateway here belongs to another user"}}));
  ASSERT_EQ(invoke(*app, "refresh_openclaw_jwt", as(first)), (json{{"ok", true}, {"value", nullptr}}));
  const auto runtime_dir = home.home.path() / ".korvex/runtime";
  EXPECT_EQ(read_file(runtime_dir / "user-jwt"), first);
  const int pid = std::atoi(read_file(runtime_dir / "openclaw.pid").c_str());
  ASSERT_GT(pid, 1);

  EXPECT_EQ(invoke(*app, "stop_openclaw_runtime", as(first)), (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_NE(::kill(pid, 0), 0) << "the first user's gateway survived their sign-out";
  EXPECT_FALSE(std::filesystem::exists(runtime_dir / "user-jwt"));
  EXPECT_EQ(ordered(*app, "get_openclaw_status"), R"({"status":"idle","version":null,"last_error":null})");
}

TEST(AppRuntime, ClosingDuringAStartCancelsItAndTheProgramEndsByReturning) {
  REQUIRE_DISPLAY();
  AppHome home;
  const auto returned = home.home.path() / "run-returned";
  auto app = std::make_unique<WebDriverSession>(
      self_path(), std::vector<std::string>{"--run-app", "--automation"},
      home.environment({{"KORVEX_TEST_COORDINATOR", "until-cancelled"},
                        {"KORVEX_TEST_RETURNED_MARKER", returned.string()}}));
  ASSERT_NO_FATAL_FAILURE(wait_for_host(*app));
  auto started = app->execute(
      "window.__progress = [];"
      "window.__KORVEX_HOST__.listen('openclaw-download-progress', e => window.__progress.push(e));"
      "window.__KORVEX_HOST__.invoke('start_openclaw_runtime', {jwt: 'a.b.c', coreBaseUrl: 'https://core.example'});"
      "return true;");
  ASSERT_TRUE(started) << app->last_failure();
  // The start is inside the coordinator, which waits for nothing but its cancellation.
  ASSERT_TRUE(app->wait_for("return window.__progress.length >= 1")) << app->last_failure();
  EXPECT_EQ(ordered(*app, "get_openclaw_status"), R"({"status":"downloading","version":null,"last_error":null})");

  app.reset();  // closes the window while the start runs
  // The start ends through its cancellation token, its thread is joined, and run() returns
  // (a program that gave up on its threads would end with _exit and write nothing).
  ASSERT_TRUE(korvex::shell_testing::wait_for_file(returned)) << "the program did not return from run()";
  EXPECT_EQ(read_file(returned), "0");
}

TEST(AppStart, WithoutADisplayFailsWithStatus101) {
  AppHome home;
  velmor::SpawnOptions spawn;
  spawn.program = kRealProgram;
  spawn.environment = home.environment();
  spawn.environment.remove("DISPLAY");
  spawn.environment.remove("WAYLAND_DISPLAY");
  spawn.stderr_to = velmor::ChildOutput::pipe();
  auto child = velmor::ChildProcess::spawn(spawn);
  ASSERT_TRUE(child) << child.error().joined();
  auto outputs = child->wait_with_output(nullptr, std::nullopt);
  ASSERT_TRUE(outputs && outputs->status);
  EXPECT_EQ(outputs->status->code(), 101) << outputs->status->display();
  EXPECT_NE(outputs->err.find("error while running korvex-site app"), std::string::npos) << outputs->err;
}

}  // namespace

// The coordinator of the program under test, chosen by KORVEX_TEST_COORDINATOR:
//   unset          none available (the start fails as without a launcher)
//   "spawn:<port>" reports progress, starts a helper gateway (the fake node) answering its health
//                  path on <port> and publishes its runtime files, as a real start does
korvex::shell::runtime::AttachOrSpawn test_coordinator() {
  const char* mode = std::getenv("KORVEX_TEST_COORDINATOR");
  if (mode != nullptr && std::string_view(mode) == "until-cancelled") {
    return [](const velmor::RuntimeStartOptions& options) -> velmor::RuntimeResult<velmor::LaunchOutcome> {
      options.on_progress({"manifest", 0, 1, std::nullopt});
      while (options.cancel.sleep_for(std::chrono::hours(1))) {
      }
      return std::unexpected(velmor::RuntimeError::other(std::string(velmor::kStartCancelledText)));
    };
  }
  if (mode == nullptr || !std::string_view(mode).starts_with("spawn:")) {
    return korvex::shell::runtime::unavailable_coordinator();
  }
  const auto port = static_cast<std::uint16_t>(std::atoi(mode + 6));
  return [port](const velmor::RuntimeStartOptions& options) -> velmor::RuntimeResult<velmor::LaunchOutcome> {
    options.on_progress({"manifest", 0, 1, std::nullopt});
    options.on_progress({"done", 1, 1, "ok"});
    const std::string token(64, 'k');
    const auto script = std::filesystem::path(std::getenv("HOME")) / "helper-gateway" / "openclaw.mjs";
    std::filesystem::create_directories(script.parent_path());
    std::ofstream(script) << "{}";
    velmor::SpawnOptions spawn;
    spawn.program = KORVEX_TEST_PROGRAMS_DIR "/fake_node";
    spawn.args = {script.string(), "gateway"};
    spawn.environment = velmor::Environment::current();
    spawn.environment.set("OPENCLAW_GATEWAY_PORT", std::to_string(port));
    spawn.environment.set("OPENCLAW_GATEWAY_TOKEN", token);
    auto child = velmor::ChildProcess::spawn(spawn);
    if (!child) return std::unexpected(velmor::RuntimeError::spawn(child.error().joined()));
    if (auto healthy = velmor::wait_until_healthy(port, token, std::chrono::seconds(60)); !healthy) {
      return std::unexpected(healthy.error());
    }
    const auto pid = static_cast<std::uint32_t>(child->pid());
    if (auto dir = velmor::openclaw_runtime_dir()) velmor::publish_runtime_files(*dir, port, token, pid, options.user_key);
    velmor::SpawnedRuntime spawned{std::move(*child), velmor::endpoint_for_port(port, token, "2026.11.1"), token, pid, port};
    return velmor::LaunchOutcome(std::move(spawned));
  };
}

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--run-app") {
    argv[1] = argv[0];
    const int status =
        korvex::shell::run(argc - 1, argv + 1, {korvex::context::fixture_asset_blob(), test_coordinator()});
    // Tells a test that the program ended by returning from run(), and with which status.
    if (const char* marker = std::getenv("KORVEX_TEST_RETURNED_MARKER")) {
      const std::string written = std::string(marker) + ".tmp";
      std::ofstream(written) << status;
      std::filesystem::rename(written, marker);
    }
    return status;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
