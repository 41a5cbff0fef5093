#include "support/gateway/gateway_start.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <fstream>

#include "support/files.h"
#include "support/processes.h"
#include "velmor/gateway/gateway_command.h"
#include "velmor/gateway/health.h"
#include "velmor/gateway/runtime_files.h"

namespace velmor_test {

// Binding to port 0 lets the kernel choose a free port, which getsockname reads back; the socket
// closes on return, leaving the port unbound for the test to use.
std::uint16_t free_port() {
  velmor::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t len = sizeof(addr);
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

velmor::UniqueFd listen_on(std::uint16_t port) {
  velmor::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  // A backlog of 1 is enough, since the socket only has to make the port count as taken.
  EXPECT_EQ(::listen(fd.get(), 1), 0);
  return fd;
}

void SessionOwner::set(std::string key) {
  std::lock_guard lock(mutex_);
  key_ = std::move(key);
}

velmor::RuntimeStatus SessionOwner::check(std::string_view key) {
  std::lock_guard lock(mutex_);
  ++checks_;
  // An empty key never matches, even when the stored key is empty; every call, matching or not,
  // increments the count.
  if (key_ == key && !key.empty()) return {};
  return std::unexpected(velmor::RuntimeError::other(kSessionText));
}

int SessionOwner::checks() {
  std::lock_guard lock(mutex_);
  return checks_;
}

velmor::InstalledRuntime make_runtime(const std::filesystem::path& dir, const std::string& behaviour,
                                      const std::string& version) {
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(test_program("fake_node"), dir / "node", std::filesystem::copy_options::overwrite_existing);
  std::ofstream(dir / "openclaw.mjs") << behaviour;
  return {version, dir};
}

velmor::GatewayStartSteps GatewayStartFixture::gateway_steps() {
  velmor::GatewayStartSteps steps;
  // The lambda captures the fixture, so the steps must not outlive it.
  steps.verify_session = [this](std::string_view key) { return session.check(key); };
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

velmor::SpawnTiming GatewayStartFixture::timing(std::chrono::nanoseconds startup_limit) {
  using namespace std::chrono_literals;
  velmor::SpawnTiming t;
  t.settle_pause = 300ms;
  t.watch_tick = 20ms;
  t.health.pause = 20ms;
  t.health.request_timeout = 500ms;
  t.startup_limit = startup_limit;
  // Equal first and last ports make the range a single port, the fixture's own free port.
  t.first_port = port;
  t.last_port = port;
  return t;
}

velmor::GatewayStartRequest GatewayStartFixture::request(const std::string& behaviour) {
  return {make_runtime(runtime_parent.path() / "rt", behaviour), "jwt-x", "http://127.0.0.1:9", "e1", "u1:e1",
          std::nullopt};
}

pid_t grandchild_of(const GatewayStartFixture& f) {
  auto text = read_file(f.runtime_parent.path() / "rt" / "openclaw.mjs.grandchild.pid");
  return text.empty() ? 0 : std::stoi(text);
}

nlohmann::json last_call(const std::filesystem::path& script) {
  std::ifstream in(script.string() + ".calls.jsonl");
  std::string line, last;
  while (std::getline(in, line)) {
    if (!line.empty()) last = line;
  }
  // A truncated last line, or no line at all (last stays empty), parses as discarded and is
  // returned as a null JSON value.
  auto call = nlohmann::json::parse(last, nullptr, /*allow_exceptions=*/false);
  return call.is_discarded() ? nlohmann::json() : call;
}

void expect_no_process_left(const GatewayStartFixture& f) {
  const auto call = last_call(f.runtime_parent.path() / "rt" / "openclaw.mjs");
  // Without a complete record there is no gateway pid; 0 is skipped below, as is a grandchild pid
  // not yet written.
  const pid_t gateway = call.is_object() ? call["pid"].get<pid_t>() : 0;
  for (const pid_t pid : {gateway, grandchild_of(f)}) {
    if (pid > 0) {
      EXPECT_TRUE(eventually([&] { return !process_alive(pid); })) << pid;
    }
  }
}

PublishedGateway::PublishedGateway(const std::filesystem::path& dir, const std::filesystem::path& runtime_files,
                                   const std::string& owner_key) {
  make_runtime(dir, "{}");
  auto port = free_port();
  auto token = velmor::generate_gateway_token();
  velmor::SpawnOptions options;
  options.program = dir / "node";
  options.args = {(dir / "openclaw.mjs").string(), "gateway"};
  options.environment = velmor::Environment::current();
  options.environment.set("OPENCLAW_GATEWAY_PORT", std::to_string(port));
  options.environment.set("OPENCLAW_GATEWAY_TOKEN", token);
  child = std::move(velmor::ChildProcess::spawn(options).value());
  // Publishing waits for a passing health check with the token, so the runtime files never name a
  // gateway that is not yet answering.
  EXPECT_TRUE(eventually([&] { return velmor::health_request_ok(port, token); }));
  velmor::publish_runtime_files(runtime_files, port, token, static_cast<std::uint32_t>(child.pid()), owner_key);
}

PublishedGateway::~PublishedGateway() { velmor::stop_spawned_runtime(child); }

// A failed wait is treated like one that found no exit, so only an observed exit status counts as
// ended.
bool PublishedGateway::ended() { return child.try_wait().value_or(std::nullopt).has_value(); }

}  // namespace velmor_test
