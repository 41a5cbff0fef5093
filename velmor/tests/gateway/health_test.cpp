#include "velmor/gateway/health.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "support/files.h"
#include "support/loopback_server.h"
#include "support/temp_home.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using velmor_test::place_file;
using velmor_test::LoopbackServer;

// Short limits for tests where no answer comes or none is wanted; the product's values are the defaults.
const HealthTiming kFast{std::chrono::milliseconds(300), std::chrono::milliseconds(10)};
// For gateways that do answer: the request limit only ends a hung run, since a loaded machine may take
// seconds to serve a loopback request.
const HealthTiming kAnswered{std::chrono::seconds(60), std::chrono::milliseconds(10)};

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

}  // namespace
}  // namespace velmor
