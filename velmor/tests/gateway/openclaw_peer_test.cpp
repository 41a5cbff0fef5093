// The coordinator against the upstream OpenClaw gateway from the npm registry, run as a
// developer runtime. Optional: install it with scripts/install-openclaw-peer and point
// KORVEX_OPENCLAW_PEER at the folder; without it the test is skipped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/fake_platform.h"
#include "support/files.h"
#include "support/processes.h"
#include "support/temp_home.h"
#include "velmor/base/paths.h"
#include "velmor/gateway/coordinator.h"
#include "velmor/gateway/health.h"
#include "velmor/gateway/runtime_files.h"
#include "velmor/provision/install.h"
#include "velmor/session/session.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velmor_test::read_file;

constexpr const char* kUserKey = "u1:e1";

// The peer folder when KORVEX_OPENCLAW_PEER names a complete one.
std::optional<fs::path> peer_folder() {
  const char* value = std::getenv("KORVEX_OPENCLAW_PEER");
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::error_code ec;
  const fs::path folder = fs::canonical(value, ec);
  if (ec) return std::nullopt;
  if (!fs::is_regular_file(folder / "upstream" / "openclaw" / "openclaw.mjs", ec)) return std::nullopt;
  if (::access((folder / "bin" / "node").c_str(), X_OK) != 0) return std::nullopt;
  return folder;
}

std::string both_logs(const fs::path& runtime_dir) {
  std::string out;
  for (const char* name : {"openclaw-stdout.log", "openclaw-stderr.log"}) {
    out += "\n----- " + std::string(name) + " -----\n" + read_file(runtime_dir / "logs" / name);
  }
  return out;
}

// Local addresses (hex as /proc writes them) of the TCP listeners on `port`.
std::vector<std::string> listeners_on(std::uint16_t port) {
  char port_hex[8];
  std::snprintf(port_hex, sizeof port_hex, "%04X", port);
  std::vector<std::string> found;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::istringstream lines(read_file(table));
    std::string line;
    std::getline(lines, line);  // header
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      const auto colon = local.rfind(':');
      if (state != "0A" || colon == std::string::npos) continue;  // 0A: listening
      if (local.substr(colon + 1) == port_hex) found.push_back(local.substr(0, colon));
    }
  }
  return found;
}

std::string cmdline_of(pid_t pid) {
  std::string text = read_file("/proc/" + std::to_string(pid) + "/cmdline");
  for (char& c : text) {
    if (c == '\0') c = ' ';
  }
  return text;
}

// Processes (other than this one) whose command line mentions the peer folder or whose
// name is the gateway's; and members of `group`.
std::set<pid_t> peer_processes(const fs::path& peer, pid_t group) {
  std::set<pid_t> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    if (pid == ::getpid()) continue;
    const std::string cmdline = cmdline_of(pid);
    if (cmdline.empty()) continue;  // gone or a zombie
    if (cmdline.find(peer.string()) != std::string::npos || cmdline.starts_with("openclaw") ||
        ::getpgid(pid) == group) {
      out.insert(pid);
    }
  }
  return out;
}

std::string describe(const std::set<pid_t>& pids) {
  std::string out;
  for (pid_t pid : pids) out += "\n  " + std::to_string(pid) + ": " + cmdline_of(pid);
  return out;
}

// `node <entry> config validate --json` against the written file; its output, or why not.
std::string validate_config(const fs::path& peer, const fs::path& config) {
  const std::string command = "OPENCLAW_CONFIG_PATH='" + config.string() + "' PATH='" + (peer / "bin").string() +
                              ":/usr/bin:/bin' timeout 60 node '" + (peer / "upstream/openclaw/openclaw.mjs").string() +
                              "' config validate --json 2>&1";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    const int status = ::pclose(pipe);
    out += "\n(exit status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")";
  }
  return out;
}

TEST(openclaw_peer, UpstreamGatewayStartsOnLoopbackIsReusedAndStopsWithItsTree) {
  const auto peer = peer_folder();
  if (!peer) {
    GTEST_SKIP() << "no upstream gateway: run scripts/install-openclaw-peer [folder], then set "
                    "KORVEX_OPENCLAW_PEER=<folder> (default folder build/openclaw-peer)";
  }

  velmor_test::TempHome home;
  velmor_test::TempDir session_dir;
  velmor_test::ScopedEnv session_env(std::string(velmor::kSessionDirVariable), session_dir.path().string());
  velmor_test::place_file(session_dir.path() / std::string(velmor::kSessionFileName),
                          std::string(R"({"version":1,"accessToken":"a","refreshToken":"r","expiresAt":0,)") +
                              R"("updatedAt":0,"updatedBy":"t","userKey":")" + kUserKey + R"("})");
  // The gateway start and the system-node check look for a bare `node` in <home>/.local/bin first.
  fs::create_directories(home.path() / ".local" / "bin");
  fs::create_symlink(*peer / "bin" / "node", home.path() / ".local" / "bin" / "node");

  velmor_test::FakePlatform platform;  // no routes: every platform request gets 404
  velmor_test::ScopedEnv dev_env(std::string(velmor::kDevRuntimeVariable), peer->string());

  velmor::RuntimeStartOptions options;
  options.jwt = "jwt-peer";
  options.core_base_url = platform.base_url();
  options.user_key = kUserKey;
  options.enterprise_id = "e1";

  // The product's start-up limit is no bound for the upstream gateway on a loaded machine: this
  // test is about what the gateway does once up, so it waits as long as the start takes.
  velmor::CoordinatorTiming timing;
  timing.spawn.startup_limit = std::chrono::minutes(5);
  auto outcome = velmor::attach_or_spawn(options, velmor::default_start_sequence_steps(), timing);
  ASSERT_TRUE(outcome) << velmor::runtime_error_display(outcome.error()) << both_logs(home.runtime_dir());
  auto* spawned = std::get_if<velmor::SpawnedRuntime>(&*outcome);
  ASSERT_NE(spawned, nullptr) << "attached to a gateway that this test did not start";
  EXPECT_EQ(spawned->endpoint.version, "dev");
  const pid_t gateway = static_cast<pid_t>(spawned->pid);
  const pid_t group = ::getpgid(gateway);
  std::cout << "[peer] gateway pid " << gateway << " on port " << spawned->port << "\n";

  // What other processes find: port, token, pid and user key.
  const auto runtime_dir = home.runtime_dir();
  EXPECT_EQ(velmor::parse_port_text(read_file(runtime_dir / "openclaw.port")), spawned->port);
  EXPECT_EQ(velmor::trim_white(read_file(runtime_dir / "openclaw.token")), spawned->token);
  EXPECT_EQ(velmor::parse_pid_text(read_file(runtime_dir / "openclaw.pid")), gateway);
  EXPECT_EQ(velmor::read_runtime_userkey(), kUserKey);
  EXPECT_TRUE(velmor::health_request_ok(spawned->port, spawned->token, 10s)) << both_logs(runtime_dir);

  // Loopback only, on both address families.
  const auto listeners = listeners_on(spawned->port);
  EXPECT_FALSE(listeners.empty());
  std::cout << "[peer] listeners on the port (hex, as /proc/net writes them):";
  for (const auto& address : listeners) std::cout << " " << address;
  std::cout << "\n";
  for (const auto& address : listeners) {
    EXPECT_NE(address, "00000000") << "listening on 0.0.0.0";
    EXPECT_NE(address, std::string(32, '0')) << "listening on ::";
  }

  // The upstream validator's verdict on the written configuration, for the record: it came
  // up with it, which is what counts; keys this build has retired may make it say invalid.
  const auto config = *velmor::user_root_dir(kUserKey) / ".openclaw" / "openclaw.json";
  // The gateway may rewrite the file at start, keeping what we wrote as openclaw.json.bak.
  const fs::path as_written = config.string() + ".bak";
  for (const auto& file : {as_written, config}) {
    if (!fs::exists(file)) continue;
    std::cout << "[peer] " << file.filename().string() << ":\n" << read_file(file) << "\n[peer] config validate --json "
              << file.filename().string() << ":\n" << validate_config(*peer, file) << "\n";
  }

  // A second start for the same user reuses the running gateway.
  auto again = velmor::attach_or_spawn(options);
  ASSERT_TRUE(again) << velmor::runtime_error_display(again.error());
  const auto* attached = std::get_if<velmor::OpenclawEndpoint>(&*again);
  ASSERT_NE(attached, nullptr) << "a second gateway was started";
  EXPECT_EQ(attached->base_url, spawned->endpoint.base_url);
  EXPECT_EQ(attached->token, spawned->token);
  EXPECT_EQ(velmor::parse_pid_text(read_file(runtime_dir / "openclaw.pid")), gateway);

  // The gateway retitles itself (process.title): a start that finds it named by the pid file
  // still knows it for this user's gateway, whatever its arguments read now.
  std::cout << "[peer] gateway cmdline now: " << cmdline_of(gateway) << "\n";
  EXPECT_TRUE(velmor::looks_like_gateway(gateway)) << cmdline_of(gateway);

  // The program's stop ends the whole tree, the spawn broker in its own session included.
  const auto before = peer_processes(*peer, group);
  std::cout << "[peer] processes before the stop:" << describe(before) << "\n";
  EXPECT_TRUE(before.contains(gateway));
  velmor::stop_spawned_runtime(spawned->child);
  EXPECT_FALSE(velmor_test::process_alive(gateway));
  std::set<pid_t> left;
  const bool all_gone = velmor_test::eventually(
      [&] {
        left = peer_processes(*peer, group);
        return left.empty();
      },
      30s);
  EXPECT_TRUE(all_gone) << "still running:" << describe(left);
  EXPECT_FALSE(fs::exists(runtime_dir / "openclaw.port"));
  EXPECT_FALSE(fs::exists(runtime_dir / "openclaw.token"));
  EXPECT_TRUE(fs::exists(runtime_dir / "openclaw.pid"));
  EXPECT_TRUE(fs::exists(runtime_dir / "openclaw.userkey"));
  std::cout << "[peer] gateway output:" << both_logs(runtime_dir) << "\n";
}

}  // namespace
