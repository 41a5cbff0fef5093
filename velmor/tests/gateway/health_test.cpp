#include "velmor/gateway/health.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "support/files.h"
#include "support/loopback_server.h"
#include "support/processes.h"
#include "support/temp_home.h"
#include "velmor/base/unique_fd.h"
#include "velmor/net/listener_owner.h"
#include "velmor/process/child_process.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using velmor_test::place_file;
using velmor_test::LoopbackServer;

// Short limits for tests where no answer comes or none is wanted; the product's values are the defaults.
const HealthTiming kFast{std::chrono::milliseconds(300), std::chrono::milliseconds(10), std::nullopt};
// For gateways that do answer: the request limit only ends a hung run, since a loaded machine may take
// seconds to serve a loopback request.
const HealthTiming kAnswered{std::chrono::seconds(60), std::chrono::milliseconds(10), std::nullopt};

TEST(HealthTest, DurationShortForm) {
  using namespace std::chrono;
  const std::pair<nanoseconds, std::string> cases[] = {
      {seconds(30), "30s"}, {seconds(300), "300s"}, {milliseconds(1500), "1.5s"}, {milliseconds(250), "250ms"},
      {microseconds(12), "12\xC2\xB5s"}, {nanoseconds(7), "7ns"}, {nanoseconds(1'000'000'001), "1.000000001s"},
      {microseconds(2500), "2.5ms"}, {nanoseconds(0), "0ns"},
  };
  for (const auto& [duration, text] : cases) EXPECT_EQ(duration_short_form(duration), text);
}

// Port and token file contents against a healthy gateway: endpoint or NoRuntimeAvailable.
TEST(HealthTest, ProbeReadsThePublishedFiles) {
  LoopbackServer gateway(LoopbackServer::always(200));
  const std::string port = std::to_string(gateway.port());
  struct Case {
    std::optional<std::string> port_file;
    std::optional<std::string> token_file;
    bool found;
    bool requested;
  };
  const Case cases[] = {
      {port + "\n", "tok-1\n", true, true},
      {"+" + port, " tok-1 ", true, true},
      {"-" + port, "tok-1", false, false},
      {port + "x", "tok-1", false, false},
      {"65536", "tok-1", false, false},
      {"", "tok-1", false, false},
      {"\xff", "tok-1", false, false},
      {std::nullopt, "tok-1", false, false},
      {port, " \n\t\r\n", false, false},
      {port, std::nullopt, false, false},
      {port, "\xc3", false, false},
      {port, "tok-1\r\nX-Injected: 1", false, false},
      {port, "tok\x01", false, false},
  };
  int expected_requests = 0;
  for (const auto& c : cases) {
    velmor_test::TempHome home;
    SCOPED_TRACE(c.port_file.value_or("<none>") + " / " + c.token_file.value_or("<none>"));
    if (c.port_file) place_file(home.runtime_dir() / "openclaw.port", *c.port_file);
    if (c.token_file) place_file(home.runtime_dir() / "openclaw.token", *c.token_file);
    auto probe = probe_live_runtime(kAnswered);
    if (c.requested) ++expected_requests;
    ASSERT_EQ(gateway.requests().size(), static_cast<std::size_t>(expected_requests));
    if (!c.found) {
      ASSERT_FALSE(probe);
      EXPECT_EQ(probe.error().kind(), RuntimeErrorKind::NoRuntimeAvailable);
      continue;
    }
    ASSERT_TRUE(probe) << runtime_error_display(probe.error());
    EXPECT_EQ(*probe, endpoint_for_port(gateway.port(), "tok-1", ""));
    EXPECT_EQ(probe->version, "");
    const auto seen = gateway.requests().back();
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.target, "/_health");
    EXPECT_EQ(seen.headers.at("authorization"), "Bearer tok-1");
  }
}

// A FIFO in place of the port or token file is never opened: no runtime, no request.
TEST(HealthTest, ProbeNeverOpensAFifo) {
  LoopbackServer gateway(LoopbackServer::always(200));
  for (const char* fifo : {"openclaw.port", "openclaw.token"}) {
    velmor_test::TempHome home;
    place_file(home.runtime_dir() / "openclaw.port", std::to_string(gateway.port()));
    place_file(home.runtime_dir() / "openclaw.token", "tok");
    fs::remove(home.runtime_dir() / fifo);
    ASSERT_EQ(::mkfifo((home.runtime_dir() / fifo).c_str(), 0600), 0);
    auto probe = probe_live_runtime(kFast);
    ASSERT_FALSE(probe) << fifo;
    EXPECT_EQ(probe.error().kind(), RuntimeErrorKind::NoRuntimeAvailable);
  }
  EXPECT_EQ(gateway.requests().size(), 0u);
}

TEST(HealthTest, OnlyTwoHundredsAreHealthy) {
  const std::pair<int, bool> cases[] = {{200, true}, {204, true}, {401, false}, {503, false}, {302, false}};
  for (const auto& [status, healthy] : cases) {
    velmor_test::TempHome home;
    LoopbackServer gateway(LoopbackServer::always(status));
    place_file(home.runtime_dir() / "openclaw.port", std::to_string(gateway.port()));
    place_file(home.runtime_dir() / "openclaw.token", "tok");
    EXPECT_EQ(probe_live_runtime(kAnswered).has_value(), healthy) << status;
    EXPECT_EQ(health_request_ok(gateway.port(), "tok", kAnswered.request_timeout), healthy) << status;
  }
}

TEST(HealthTest, ProbeOfAHangingGatewayGivesNoRuntime) {
  velmor_test::TempHome home;
  LoopbackServer gateway(LoopbackServer::never_answer());
  place_file(home.runtime_dir() / "openclaw.port", std::to_string(gateway.port()));
  place_file(home.runtime_dir() / "openclaw.token", "tok");
  auto probe = probe_live_runtime(kFast);
  ASSERT_FALSE(probe);
  EXPECT_EQ(runtime_error_display(probe.error()),
            "openclaw runtime not available \xE2\x80\x94 start korvex-launcher first");
}

TEST(HealthTest, WaitSucceedsOnceTheGatewayTurnsHealthy) {
  LoopbackServer gateway(LoopbackServer::healthy_from(3, 401));
  auto result = wait_until_healthy(gateway.port(), "tok", std::chrono::minutes(5), nullptr, kAnswered);
  ASSERT_TRUE(result) << runtime_error_display(result.error());
  ASSERT_EQ(gateway.requests().size(), 3u);
  for (const auto& seen : gateway.requests()) EXPECT_EQ(seen.headers.at("authorization"), "Bearer tok");
}

TEST(HealthTest, WaitGivesTheLimitTextWhenNeverHealthy) {
  const std::pair<std::chrono::nanoseconds, std::string> limits[] = {
      {std::chrono::milliseconds(100), "100ms"},
      {std::chrono::milliseconds(150), "150ms"},
  };
  LoopbackServer gateway(LoopbackServer::always(503));
  for (const auto& [limit, text] : limits) {
    auto result = wait_until_healthy(gateway.port(), "tok", limit, nullptr, kFast);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), RuntimeErrorKind::HealthProbeFailed);
    EXPECT_EQ(runtime_error_display(result.error()),
              "openclaw runtime token mismatch / health probe failed: /_health not 2xx within " + text);
  }
  EXPECT_GE(gateway.requests().size(), 2u) << "the wait polls more than once";
}

TEST(HealthTest, WaitPollsANotListeningPortUntilItsLimit) {
  // Take a port and close it again, so nothing listens there.
  std::uint16_t port;
  { LoopbackServer gone(LoopbackServer::always(200)); port = gone.port(); }
  auto result = wait_until_healthy(port, "tok", std::chrono::milliseconds(100), nullptr, kFast);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "/_health not 2xx within 100ms");
}

TEST(HealthTest, CancellationEndsTheWaitEarly) {
  LoopbackServer gateway(LoopbackServer::always(503));
  CancelToken cancel;
  std::thread canceller([&] {
    while (gateway.requests().size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    cancel.cancel();
  });
  // Without the cancel this wait would run for an hour.
  auto result = wait_until_healthy(gateway.port(), "tok", std::chrono::hours(1), &cancel, kFast);
  canceller.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), RuntimeErrorKind::HealthProbeFailed);
}

// The probe sends the token only to a listener of the expected uid (this process's own by
// default); here an own listener stands for another user's by naming another uid.
TEST(HealthTest, ProbeSendsTheTokenOnlyToAListenerOfTheExpectedUser) {
  LoopbackServer gateway(LoopbackServer::always(200));
  velmor_test::TempHome home;
  place_file(home.runtime_dir() / "openclaw.port", std::to_string(gateway.port()));
  place_file(home.runtime_dir() / "openclaw.token", "tok-1");
  struct Case {
    std::optional<uid_t> owner;
    bool found;
  };
  for (const Case& c : {Case{std::nullopt, true}, Case{::geteuid() + 1, false}}) {
    const auto before = gateway.requests().size();
    HealthTiming timing = kFast;
    timing.listener_owner = c.owner;
    auto probe = probe_live_runtime(timing);
    EXPECT_EQ(probe.has_value(), c.found);
    if (!c.found) {
      EXPECT_EQ(probe.error().kind(), RuntimeErrorKind::NoRuntimeAvailable);
    }
    EXPECT_EQ(gateway.requests().size(), before + (c.found ? 1 : 0));
    EXPECT_EQ(wait_until_healthy(gateway.port(), "tok-1", std::chrono::milliseconds(50), nullptr, timing).has_value(),
              c.found);
  }
}

// A listener of another uid on the recorded port (a real process of user 65534, where the
// test may switch uids): no gateway, and the token never reaches it.
TEST(HealthTest, ListenerOfAnotherUserNeverGetsTheToken) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a listener as another uid";
  velmor_test::TempHome home;
  const auto log = home.path() / "foreign.log";
  velmor::UniqueFd out(::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  ASSERT_TRUE(out);
  SpawnOptions options;
  options.program = "/usr/bin/setpriv";
  options.args = {"--reuid=65534", "--regid=65534", "--clear-groups",
                  velmor_test::test_program("process_tree_helper").string(), "serve"};
  options.environment = Environment::current();
  options.stdout_to = ChildOutput::to_fd(out.get());
  auto foreign = ChildProcess::spawn(options);
  ASSERT_TRUE(foreign) << foreign.error().joined();
  std::uint16_t port = 0;
  ASSERT_TRUE(velmor_test::eventually([&] {
    std::istringstream(velmor_test::read_file(log)).ignore(5) >> port;
    return port != 0;
  }));
  EXPECT_EQ(listener_owners(port), std::vector<uid_t>{65534});
  place_file(home.runtime_dir() / "openclaw.port", std::to_string(port));
  place_file(home.runtime_dir() / "openclaw.token", "tok-1");

  auto probe = probe_live_runtime(kFast);
  ASSERT_FALSE(probe);
  EXPECT_EQ(probe.error().kind(), RuntimeErrorKind::NoRuntimeAvailable);
  EXPECT_FALSE(health_request_ok(port, "tok-1", std::chrono::milliseconds(300)));

  // The listener answers one request at a time and logs each: a marker request, sent by
  // naming the foreign uid as the expected one, is the only request it ever saw.
  HealthTiming as_foreign = kFast;
  as_foreign.listener_owner = 65534;
  EXPECT_TRUE(wait_until_healthy(port, "", std::chrono::seconds(30), nullptr, as_foreign));
  ASSERT_TRUE(velmor_test::eventually([&] { return velmor_test::read_file(log).find("request") != std::string::npos; }));
  EXPECT_EQ(velmor_test::read_file(log), "port " + std::to_string(port) + "\nrequest GET /_health HTTP/1.1 with-authorization\n");
  foreign->kill_group();
  (void)foreign->wait();
}

// The kernel's socket tables as the owner check reads them: listening sockets only, any
// local address, IPv4 and IPv6.
TEST(HealthTest, ListenerOwnersReadTheSocketTables) {
  velmor_test::TempDir proc;
  const std::string header = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
  place_file(proc.path() / "tcp", header +
      "   0: 0100007F:4A38 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 11 1\n"
      "   1: 0100007F:4A38 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  2000        0 12 1\n"
      "   2: 00000000:4A39 00000000:0000 0A 00000000:00000000 00:00000000 00000000  3000        0 13 1\n");
  place_file(proc.path() / "tcp6", header +
      "   0: 00000000000000000000000000000000:4A38 00000000000000000000000000000000:0000 0A "
      "00000000:00000000 00:00000000 00000000    65534        0 14 1\n");
  EXPECT_EQ(listener_owners(0x4A38, proc.path()), (std::vector<uid_t>{1000, 65534}));
  EXPECT_EQ(listener_owners(0x4A39, proc.path()), std::vector<uid_t>{3000});
  EXPECT_TRUE(listener_owners(0x4A3A, proc.path()).empty());
  EXPECT_TRUE(listener_owners(0x4A38, proc.path() / "missing").empty());
}

}  // namespace
}  // namespace velmor
