#include "velmor/gateway/health.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <optional>
#include <thread>

#include "support/files.h"
#include "support/foreign_listener.h"
#include "support/loopback_server.h"
#include "support/temp_home.h"
#include "velmor/net/listener_owner.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using velmor_test::place_file;
using velmor_test::ForeignListener;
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

// A process that has ended and been reaped: its pid names nobody now.
pid_t ended_process() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

// A live process that holds no socket (the listener's socket stays the parent's alone): a gateway
// process while another program holds its port. Ended with end_process.
pid_t socketless_process() {
  const pid_t child = ::fork();
  if (child == 0) {
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    ::pause();
    ::_exit(0);
  }
  return child;
}

void end_process(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

// Runtime files that name a gateway process that has ended name no gateway, and a live one is asked
// only at its own socket: a program of this user that took its port is not asked, so it never learns
// the token.
TEST(HealthTest, ProbeAsksOnlyTheOwnSocketOfALiveNamedGateway) {
  LoopbackServer stranger(LoopbackServer::always(200));
  const pid_t socketless = socketless_process();
  const struct {
    const char* name;
    std::optional<pid_t> pid;
    bool asked;
  } cases[] = {
      {"no pid file (a launcher's files)", std::nullopt, true},
      {"a live gateway process that holds the port", ::getpid(), true},
      {"a live gateway process while another program holds the port", socketless, false},
      {"a gateway process that has ended", ended_process(), false},
  };
  std::size_t asked = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    velmor_test::TempHome home;
    place_file(home.runtime_dir() / "openclaw.port", std::to_string(stranger.port()));
    place_file(home.runtime_dir() / "openclaw.token", "tok-1");
    if (c.pid) place_file(home.runtime_dir() / "openclaw.pid", std::to_string(*c.pid));
    auto probe = probe_live_runtime(kAnswered);
    EXPECT_EQ(probe.has_value(), c.asked);
    if (c.asked) ++asked;
    EXPECT_EQ(stranger.requests().size(), asked);
  }
  end_process(socketless);
}

// The start's health wait sends the token only to the started gateway's own socket: a listener of
// another process of this user on the port (one that bound it before the gateway could) never gets it.
TEST(HealthTest, TheStartsWaitAsksOnlyTheGatewaysOwnSocket) {
  LoopbackServer listener(LoopbackServer::always(200));
  HealthTiming timing = kFast;
  timing.gateway_pid = ::getpid();  // the listener is this process's: it stands for the gateway
  ASSERT_TRUE(wait_until_healthy(listener.port(), "tok", std::chrono::minutes(5), nullptr, timing));
  ASSERT_EQ(listener.requests().size(), 1u);

  const pid_t other = socketless_process();  // the gateway, which holds no socket on the port
  timing.gateway_pid = other;
  auto refused = wait_until_healthy(listener.port(), "tok", std::chrono::milliseconds(300), nullptr, timing);
  end_process(other);
  ASSERT_FALSE(refused);
  EXPECT_NE(runtime_error_display(refused.error()).find("is not held by the gateway"), std::string::npos)
      << runtime_error_display(refused.error());
  EXPECT_EQ(listener.requests().size(), 1u);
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
    // The own listener answers, so its probe gets the patient limits a loaded machine needs; the
    // refused one is never asked, so a short wait shows that nothing was sent.
    HealthTiming timing = c.found ? kAnswered : kFast;
    timing.listener_owner = c.owner;
    const auto wait_limit = c.found ? std::chrono::nanoseconds(std::chrono::minutes(5))
                                    : std::chrono::nanoseconds(std::chrono::milliseconds(50));
    auto probe = probe_live_runtime(timing);
    EXPECT_EQ(probe.has_value(), c.found);
    if (!c.found) {
      EXPECT_EQ(probe.error().kind(), RuntimeErrorKind::NoRuntimeAvailable);
    }
    EXPECT_EQ(gateway.requests().size(), before + (c.found ? 1 : 0));
    EXPECT_EQ(wait_until_healthy(gateway.port(), "tok-1", wait_limit, nullptr, timing).has_value(), c.found);
  }
}

// Only the listener that a connection to 127.0.0.1:<port> reaches decides whether the token
// may go there. A listener of another user on another address of the same port (another
// loopback address, ::1, an IPv6-only wildcard) changes nothing: our own gateway is found
// and asked. One that would take the connection (on 127.0.0.1 itself, in IPv4-mapped form,
// or on a wildcard address with nothing on 127.0.0.1) never gets the token, and a wait on it
// says why instead of blaming the token.
TEST(HealthTest, OnlyTheListenerTheProbeReachesMayGetTheToken) {
  if (!ForeignListener::can_start()) GTEST_SKIP() << "needs root to run a listener as another uid";
  const bool ipv6 = velmor_test::ipv6_loopback_available();
  struct Case {
    const char* foreign_address;
    bool v6only;
    bool own_gateway;  // our own listener on 127.0.0.1, the foreign one on the same port
  };
  const Case cases[] = {
      {"127.0.0.2", false, true},
      {"::1", false, true},
      {"::", true, true},
      {"127.0.0.1", false, false},
      {"::ffff:127.0.0.1", false, false},
      {"0.0.0.0", false, false},
      {"::", false, false},
  };
  for (const Case& c : cases) {
    const std::string name = std::string(c.foreign_address) + (c.v6only ? " (IPv6 only)" : "");
    SCOPED_TRACE(name);
    if (std::string_view(c.foreign_address).find(':') != std::string_view::npos && !ipv6) {
      std::cout << "[ SKIPPED  ] " << name << ": this machine has no IPv6 loopback\n";
      continue;
    }
    velmor_test::TempHome home;
    std::optional<LoopbackServer> own;
    if (c.own_gateway) own.emplace(LoopbackServer::always(200));
    ForeignListener foreign(home.path() / "foreign.log", c.foreign_address, own ? own->port() : 0, c.v6only);
    const std::uint16_t port = foreign.port();
    ASSERT_NE(port, 0) << "the foreign listener could not listen";
    place_file(home.runtime_dir() / "openclaw.port", std::to_string(port));
    place_file(home.runtime_dir() / "openclaw.token", "tok-1");
    const std::string only_listening = "port " + std::to_string(port) + "\n";

    auto probe = probe_live_runtime(kAnswered);
    if (c.own_gateway) {
      ASSERT_TRUE(probe) << runtime_error_display(probe.error());
      EXPECT_EQ(own->requests().size(), 1u);
      EXPECT_EQ(own->requests().back().headers.at("authorization"), "Bearer tok-1");
      auto waited = wait_until_healthy(port, "tok-1", std::chrono::minutes(5), nullptr, kAnswered);
      EXPECT_TRUE(waited) << runtime_error_display(waited.error());
      EXPECT_EQ(foreign.log_text(), only_listening);
      continue;
    }
    ASSERT_FALSE(probe);
    EXPECT_EQ(probe.error().kind(), RuntimeErrorKind::NoRuntimeAvailable);
    EXPECT_FALSE(health_request_ok(port, "tok-1", std::chrono::milliseconds(300)));
    auto waited = wait_until_healthy(port, "tok-1", std::chrono::milliseconds(50), nullptr, kFast);
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error().kind(), RuntimeErrorKind::Other);
    EXPECT_EQ(runtime_error_display(waited.error()),
              "127.0.0.1:" + std::to_string(port) +
                  " is held by a listener of another user (uid 65534); the gateway token is not sent to it");
    // The listener answers one request at a time and logs it before answering: a marker
    // request, sent by naming the foreign uid as the expected one, is the only one it saw.
    EXPECT_EQ(foreign.log_text(), only_listening);
    HealthTiming as_foreign = kAnswered;
    as_foreign.listener_owner = ForeignListener::kUid;
    EXPECT_TRUE(wait_until_healthy(port, "", std::chrono::minutes(5), nullptr, as_foreign));
    EXPECT_EQ(foreign.log_text(), only_listening + "request GET /_health HTTP/1.1 with-authorization\n");
  }
}

// The kernel's socket tables as the owner check reads them: listening sockets only, IPv4
// and IPv6, on the address asked about (also IPv4-mapped) when any listens there, else on a
// wildcard address; other addresses never count.
TEST(HealthTest, ListenerOwnersReadTheSocketTables) {
  velmor_test::TempDir proc;
  const std::string header = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
  auto v4 = [](const char* address, const char* port, const char* state, const char* uid) {
    return std::string("   0: ") + address + ":" + port + " 00000000:0000 " + state +
           " 00000000:00000000 00:00000000 00000000  " + uid + "        0 11 1\n";
  };
  auto v6 = [](const char* address, const char* port, const char* uid) {
    return std::string("   0: ") + address + ":" + port + " 00000000000000000000000000000000:0000 0A " +
           "00000000:00000000 00:00000000 00000000  " + uid + "        0 14 1\n";
  };
  constexpr const char* kLoopback = "0100007F";       // 127.0.0.1
  constexpr const char* kOtherLoopback = "0200007F";  // 127.0.0.2
  constexpr const char* kAny = "00000000";
  constexpr const char* kAny6 = "00000000000000000000000000000000";
  constexpr const char* kLoopback6 = "00000000000000000000000001000000";  // ::1
  constexpr const char* kMapped = "0000000000000000FFFF00000100007F";     // ::ffff:127.0.0.1
  struct Case {
    const char* name;
    std::string tcp;
    std::optional<std::string> tcp6;
    std::vector<uid_t> owners;
  };
  const Case cases[] = {
      {"on the address", v4(kLoopback, "4A38", "0A", "1000"), "", {1000}},
      {"connected, not listening", v4(kLoopback, "4A38", "01", "2000"), "", {}},
      {"another port", v4(kLoopback, "4A39", "0A", "3000"), "", {}},
      {"other addresses", v4(kOtherLoopback, "4A38", "0A", "65534"), v6(kLoopback6, "4A38", "65534"), {}},
      {"on the address beside others", v4(kOtherLoopback, "4A38", "0A", "65534") + v4(kLoopback, "4A38", "0A", "1000"),
       v6(kLoopback6, "4A38", "65534") + v6(kAny6, "4A38", "65534"), {1000}},
      {"IPv4-mapped", "", v6(kMapped, "4A38", "1000"), {1000}},
      {"wildcards when nothing is on the address", v4(kAny, "4A38", "0A", "1000"), v6(kAny6, "4A38", "65534"),
       {1000, 65534}},
      {"no IPv6 table", v4(kAny, "4A38", "0A", "1000"), std::nullopt, {1000}},
  };
  in_addr loopback{};
  loopback.s_addr = htonl(INADDR_LOOPBACK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(proc.path() / "net");
    fs::create_directories(proc.path() / "net");
    place_file(proc.path() / "net" / "tcp", header + c.tcp);
    if (c.tcp6) place_file(proc.path() / "net" / "tcp6", header + *c.tcp6);
    auto owners = listener_owners(loopback, 0x4A38, proc.path() / "net");
    ASSERT_TRUE(owners) << owners.error().joined();
    EXPECT_EQ(*owners, c.owners);
  }
  auto unreadable = listener_owners(loopback, 0x4A38, proc.path() / "missing");
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().joined().starts_with("read " + (proc.path() / "missing" / "tcp").string() + ": "))
      << unreadable.error().joined();
}

}  // namespace
}  // namespace velmor
