// Shared by the gateway start's tests (spawn, start steps, coordinator): a temporary home,
// an installed runtime whose `node` is the fake node, stand-ins for the platform-facing
// steps and the session check, and what a test looks at afterwards.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/temp_home.h"
#include "velmor/base/runtime_error.h"
#include "velmor/base/unique_fd.h"
#include "velmor/gateway/spawn.h"
#include "velmor/process/child_process.h"
#include "velmor/provision/install.h"

namespace velmor_test {

// What the stand-in session check answers when the session belongs to someone else.
inline const std::string kSessionText = "OpenClaw session identity changed";

// A free loopback port, so tests never depend on the gateway range being free.
std::uint16_t free_port();

// A listening socket on a loopback port, so that the port counts as taken.
velmor::UniqueFd listen_on(std::uint16_t port);

// The session on disk, as the stand-in session check sees it.
class SessionOwner {
 public:
  explicit SessionOwner(std::string key) : key_(std::move(key)) {}
  void set(std::string key);
  velmor::RuntimeStatus check(std::string_view key);
  int checks();

 private:
  std::mutex mutex_;
  std::string key_;  // guarded by mutex_
  int checks_ = 0;   // guarded by mutex_
};

// An installed runtime whose node is the fake node, behaving as `behaviour` says.
velmor::InstalledRuntime make_runtime(const std::filesystem::path& dir, const std::string& behaviour,
                                      const std::string& version = "2026.9.1");

struct GatewayStartFixture {
  TempHome home;
  TempDir runtime_parent;
  SessionOwner session{"u1:e1"};
  std::uint16_t port = free_port();

  // Steps that sync nothing, migrate nothing and check the session against `session`.
  velmor::GatewayStartSteps gateway_steps();
  // Quick pauses, and `port` as the whole port range.
  velmor::SpawnTiming timing(std::chrono::nanoseconds startup_limit = std::chrono::seconds(10));
  // A start of user "u1:e1" of enterprise "e1" with a runtime in <runtime parent>/rt.
  velmor::GatewayStartRequest request(const std::string& behaviour);

  std::filesystem::path runtime_dir() const { return home.runtime_dir(); }
  std::filesystem::path stderr_log() const { return runtime_dir() / "logs" / "openclaw-stderr.log"; }
  bool has(std::string_view name) const { return std::filesystem::exists(runtime_dir() / std::string(name)); }
};

// The pid of the grandchild the fake gateway started, 0 before it wrote it.
pid_t grandchild_of(const GatewayStartFixture& f);

// The last call the fake node recorded for a script: its argv, environment and pid (null
// before a complete record).
nlohmann::json last_call(const std::filesystem::path& script);

// Nothing the start's gateway started still runs: neither the gateway nor its grandchild.
// A limit may end a start on a slow machine before the gateway wrote its grandchild's pid,
// or before the gateway ran at all; then there is nothing of it to outlive the start.
void expect_no_process_left(const GatewayStartFixture& f);

// A fake gateway started as another process would have started it (from an installed
// runtime in `dir`), published in the runtime files.
struct PublishedGateway {
  velmor::ChildProcess child;
  PublishedGateway(const std::filesystem::path& dir, const std::filesystem::path& runtime_files,
                   const std::string& owner_key);
  ~PublishedGateway();
  bool ended();
};

}  // namespace velmor_test
