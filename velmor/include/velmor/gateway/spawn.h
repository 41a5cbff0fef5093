// The gateway start: turns an installed runtime into a running, healthy gateway that
// belongs to one user, and publishes it through the runtime files only once healthy.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmor/base/cancel.h"
#include "velmor/base/result.h"
#include "velmor/base/runtime_error.h"
#include "velmor/gateway/health.h"
#include "velmor/gateway/spawned_runtime.h"
#include "velmor/provision/install.h"
#include "velmor/provision/llm_config.h"
#include "velmor/provision/records.h"
#include "velmor/session/session_migration.h"

namespace velmor {

inline constexpr std::uint16_t kGatewayPortFirst = 18789;
inline constexpr std::uint16_t kGatewayPortLast = 18899;  // the message names 18900, which is never tried
inline constexpr std::chrono::seconds kStartupLimitNew{300};
inline constexpr std::chrono::seconds kStartupLimitOld{30};
inline constexpr std::size_t kStderrTailLines = 20;

// The first port of [first, last] on which a listening socket can be bound on 127.0.0.1
// (with SO_REUSEADDR, as Node.js listens); NoFreePort when none.
RuntimeResult<std::uint16_t> pick_free_port(std::uint16_t first = kGatewayPortFirst,
                                            std::uint16_t last = kGatewayPortLast);

// 300 s for runtimes of 2026.10 or later, else 30 s; the version gate's error otherwise.
Result<std::chrono::seconds> startup_timeout(std::string_view runtime_version, const std::filesystem::path& entry_script);

// The last `count` lines of a log ("\r" before "\n" dropped), joined with "\n".
std::string log_tail(std::string_view text, std::size_t count = kStderrTailLines);

// Ends a started gateway child that still runs, with its whole process tree, and reaps it:
// the caller's thread waits until the killed child has ended (a SIGKILL cannot be refused),
// so no wait is left to anyone else. A child that has already exited is reaped and left alone.
void end_gateway_child(ChildProcess& child);

// The steps of other modules that a gateway start runs, so that tests can stand in for
// the platform-facing ones. `default_gateway_start_steps` wires the real modules.
struct GatewayStartSteps {
  std::function<RuntimeStatus(std::string_view user_key)> verify_session;
  std::function<void(const std::filesystem::path& user_root)> migrate_legacy_home;
  std::function<Result<std::optional<MeAgentsResponse>>(std::string_view jwt, std::string_view base_url,
                                                        const std::optional<std::string>& enterprise_id,
                                                        const std::filesystem::path& agents_root)>
      agent_sync;
  std::function<Status(std::string_view jwt, std::string_view base_url, const std::optional<std::string>& enterprise_id,
                       const std::filesystem::path& skills_home)>
      skill_sync;
  std::function<Result<std::optional<std::vector<MeChannel>>>(std::string_view jwt, std::string_view base_url,
                                                              const std::optional<std::string>& enterprise_id)>
      channels_sync;
  // Guarded history migration, first half (before openclaw.json is written): the backup
  // archive when the migration applies, none when it does not.
  std::function<Result<std::optional<std::filesystem::path>>(const InstalledRuntime& runtime,
                                                             const std::filesystem::path& entry_script,
                                                             const std::filesystem::path& user_root,
                                                             std::string_view user_key)>
      migration_prepare;
  // Second half (after openclaw.json is written): the runtime's own migration on the backup.
  std::function<Status(const std::filesystem::path& backup, const std::filesystem::path& node_program,
                       const std::filesystem::path& entry_script, const std::filesystem::path& user_root,
                       std::string_view user_key, const CancelToken& cancel)>
      migration_finish;
  // Told, with the gateway's pid, as a start passes the points where its program may be killed
  // with a gateway under way: "gateway forked" (held, not yet recorded), "gateway recorded"
  // (recorded, its program not yet run), "gateway healthy" (not yet published) and, once each
  // runtime file is in place, "published <file name>". Nothing by default; tests stop there.
  std::function<void(std::string_view point, pid_t gateway)> reached;
};

GatewayStartSteps default_gateway_start_steps();

// Clears what a start killed half-way left in the folders a start writes: the temporary copies
// of the runtime files and of openclaw.json (the gateway token, the channels' secrets), skills
// being installed (in the skills home and in each agent's folder) and agents' files being
// written; and it ends what a plug-in installer of such a start left at work
// (end_interrupted_plugin_installs). Only in folders that pass the rule for private folders. A
// start runs it under its lock, before it writes anything, so that none of their writers is at
// work.
void clear_interrupted_start(const std::filesystem::path& runtime_home, const std::filesystem::path& user_root);

struct SpawnTiming {
  // A child that exits within this pause after its start exited at once.
  std::chrono::nanoseconds settle_pause = std::chrono::milliseconds(1500);
  std::chrono::nanoseconds watch_tick = std::chrono::milliseconds(250);
  HealthTiming health;
  // Replaces the start-up limit of startup_timeout (tests only).
  std::optional<std::chrono::nanoseconds> startup_limit;
  std::uint16_t first_port = kGatewayPortFirst;
  std::uint16_t last_port = kGatewayPortLast;
  // How long a start waits for the history migration of an earlier start to end.
  std::chrono::nanoseconds earlier_migration_limit = kMigrationTimeout;
};

struct GatewayStartRequest {
  InstalledRuntime runtime;
  std::string jwt;
  std::string core_base_url;
  std::optional<std::string> enterprise_id;
  std::string user_key;
  std::optional<DefaultLlm> default_llm;
};

// Runs the whole gateway start. Errors are chains of short contexts; a RuntimeError met
// inside (no free port, session changed, health wait) is the chain's cause with its own
// display text. `cancel` ends waits early; a child already started is then ended.
Result<SpawnedRuntime> spawn_gateway(const GatewayStartRequest& request, const GatewayStartSteps& steps,
                                     const CancelToken& cancel = CancelToken(), const SpawnTiming& timing = {});

}  // namespace velmor
