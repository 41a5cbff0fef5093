#include "velmor/gateway/spawn.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "velmor/base/log.h"
#include "velmor/base/paths.h"
#include "velmor/base/private_files.h"
#include "velmor/base/text.h"
#include "velmor/base/unique_fd.h"
#include "velmor/gateway/channels.h"
#include "velmor/gateway/config_writer.h"
#include "velmor/gateway/gateway_command.h"
#include "velmor/gateway/runtime_files.h"
#include "velmor/gateway/version_gate.h"
#include "velmor/process/search_path.h"
#include "velmor/provision/agent_workspace.h"
#include "velmor/provision/skill_archive.h"

namespace velmor {
namespace {

void spawn_line(std::string_view text) { log_line(kSpawnTag, text); }

Error runtime_cause(const RuntimeError& error) { return Error(runtime_error_display(error)); }

bool metadata_readable(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

Result<UniqueFd> open_truncated_log(const std::filesystem::path& file) {
  UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return fail(os_error(errno));
  return fd;
}

// Makes `dir`, and each folder from `top` down to it, a private folder of this user by the
// one rule for them (make_private_dir); what the rule refuses fails the start.
Status make_private_dirs(const std::filesystem::path& dir, const std::filesystem::path& top, std::string context) {
  if (auto made = make_private_dir(dir, top); !made) return fail(std::move(made.error()).context(std::move(context)));
  return {};
}

// A log file as text (ill-formed bytes replaced); an unreadable file reads as empty.
std::string read_log_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return lossy_utf8(buffer.str());
}

// "spawn <program>" over the system error alone: the child layer's own message already
// names the program it ran.
Error spawn_failure(const Error& error, const std::filesystem::path& ran, const std::filesystem::path& shown) {
  std::string cause = error.joined();
  const std::string prefix = "spawn " + ran.string() + ": ";
  if (cause.starts_with(prefix)) cause.erase(0, prefix.size());
  return Error(std::move(cause)).context("spawn " + shown.string());
}

// The start-up watch: a tick (session check, exit query) every `tick`, the first at once,
// beside one health wait kept across ticks. On each pass a due tick is looked at before a
// finished health wait (so slow ticks never starve it). Returns the error that ended it,
// or success.
Status watch_startup(ChildProcess& child, std::uint16_t port, const std::string& token, std::string_view user_key,
                     std::chrono::nanoseconds limit, const GatewayStartSteps& steps, const CancelToken& cancel,
                     const SpawnTiming& timing) {
  using Clock = std::chrono::steady_clock;
  CancelToken health_cancel;
  CancelToken health_done;  // "cancelled" once the health wait has its result: wakes the watch
  std::optional<RuntimeStatus> health_result;
  std::mutex health_mutex;
  std::thread health([&] {
    HealthTiming health_timing = timing.health;
    if (!health_timing.gateway_pid) health_timing.gateway_pid = child.pid();  // only the child's own socket
    auto result = wait_until_healthy(port, token, limit, &health_cancel, health_timing);
    {
      std::lock_guard lock(health_mutex);
      health_result = std::move(result);
    }
    health_done.cancel();
  });
  auto stop_health = [&] {
    health_cancel.cancel();
    health.join();
  };
  auto exit_check = [&]() -> Status {
    auto exited = child.try_wait();
    if (!exited) return fail(Error(exited.error()).context("poll openclaw startup child"));
    if (*exited) return fail("openclaw exited before becoming ready (status=" + (*exited)->display() + ")");
    return {};
  };
  auto next_tick = Clock::now();
  for (;;) {
    if (Clock::now() >= next_tick) {
      next_tick += std::chrono::duration_cast<Clock::duration>(timing.watch_tick);
      if (auto session = steps.verify_session(user_key); !session) {
        stop_health();
        return fail(runtime_cause(session.error()));
      }
      if (auto status = exit_check(); !status) {
        stop_health();
        return status;
      }
    }
    std::optional<RuntimeStatus> finished;
    {
      std::lock_guard lock(health_mutex);
      finished = health_result;
    }
    if (finished) {
      health.join();
      if (auto session = steps.verify_session(user_key); !session) return fail(runtime_cause(session.error()));
      if (auto status = exit_check(); !status) return status;
      if (!*finished) return fail(runtime_cause(finished->error()));
      return {};
    }
    if (cancel.cancelled()) {
      stop_health();
      return fail(std::string(kStepCancelledText));
    }
    (void)health_done.sleep_for(next_tick - Clock::now());
  }
}

}  // namespace

void clear_interrupted_start(const std::filesystem::path& runtime_home, const std::filesystem::path& user_root) {
  for (std::string_view name : {kPortFileName, kTokenFileName, kPidFileName, kUserKeyFileName, kStartingFileName})
    remove_private_file_leftovers(runtime_home / std::string(name));
  const auto readable = [&](const std::filesystem::path& dir) {
    auto opened = open_private_dir_to_read(dir, user_root);
    return opened && *opened;
  };
  const auto gateway_home = user_root / ".openclaw";
  if (readable(gateway_home)) {
    remove_private_file_leftovers(gateway_home / std::string(kOpenclawConfigFileName));
    end_interrupted_plugin_installs(gateway_home);
  }
  if (readable(skills_home_dir(user_root))) clear_interrupted_skill_installs(skills_home_dir(user_root));
  if (readable(agents_workspace_root(user_root))) clear_interrupted_agent_writes(agents_workspace_root(user_root));
}

void end_gateway_child(ChildProcess& child) {
  if (!child.valid()) return;
  auto exited = child.try_wait();
  if (exited && *exited) return;
  kill_process_tree(static_cast<std::uint32_t>(child.pid()));
  child.kill_group();
  (void)child.wait();
}

RuntimeResult<std::uint16_t> pick_free_port(std::uint16_t first, std::uint16_t last) {
  for (std::uint32_t port = first; port <= last; ++port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) continue;
    int one = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 && ::listen(fd.get(), 1) == 0) {
      return static_cast<std::uint16_t>(port);
    }
  }
  return std::unexpected(RuntimeError::no_free_port());
}

Result<std::chrono::seconds> startup_timeout(std::string_view runtime_version, const std::filesystem::path& entry_script) {
  VELMOR_TRY(bool is_new, is_runtime_2026_10(runtime_version, entry_script));
  return is_new ? kStartupLimitNew : kStartupLimitOld;
}

std::string log_tail(std::string_view text, std::size_t count) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::string joined;
  const std::size_t from = lines.size() > count ? lines.size() - count : 0;
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (i > from) joined += '\n';
    joined += lines[i];
  }
  return joined;
}

namespace {

// The programs a start runs: `node_to_run` is what the children execute (a developer
// runtime's `node` as found on the child's search path), `node_program` what errors name.
struct GatewayProgram {
  std::filesystem::path node_program;
  std::filesystem::path node_to_run;
  std::filesystem::path entry_script;
};

// This start's log files, truncated: the child writes to them, this process lets go once
// the child has its own copies.
struct LogFiles {
  UniqueFd out;
  UniqueFd err;
};

// 11. This start's log files, created or truncated.
Result<LogFiles> open_logs(const std::filesystem::path& logs_dir) {
  LogFiles logs;
  VELMOR_TRY(logs.out, open_truncated_log(logs_dir / "openclaw-stdout.log"));
  VELMOR_TRY(logs.err, open_truncated_log(logs_dir / "openclaw-stderr.log"));
  return logs;
}

// What the start-up watch needs of the started gateway.
struct WatchedGateway {
  std::filesystem::path runtime_home;
  std::filesystem::path logs_dir;
  std::uint16_t port = 0;
  std::string token;
  std::chrono::nanoseconds startup_limit{};
};

// 1. The child's search path: <home>/.local/bin before this process's PATH.
Result<std::string> child_search_path() {
  auto home = profile_dir();
  if (!home) return fail("resolve user home for korvex CLI PATH");
  const char* current_path = std::getenv("PATH");
  auto search_path = runtime_path_env(*home, current_path ? std::optional<std::string>(current_path) : std::nullopt);
  if (!search_path) return fail("prepend korvex CLI directory to runtime PATH");
  return std::move(*search_path);
}

// 5-9. Enterprise agents, store skills and channels; a failure is a line and an empty part.
// Returns none when the start was abandoned between them.
std::optional<PlatformGrants> sync_platform_grants(const GatewayStartRequest& request, const GatewayStartSteps& steps,
                                                   const std::filesystem::path& user_root, const CancelToken& cancel) {
  PlatformGrants grants;
  if (cancel.cancelled()) return std::nullopt;
  if (auto synced = steps.agent_sync(request.jwt, request.core_base_url, request.enterprise_id,
                                     agents_workspace_root(user_root))) {
    grants.agents = std::move(*synced);
  } else {
    spawn_line("agent_sync error: " + synced.error().outermost() + " — 继续启动,agents.list 留空");
  }
  if (cancel.cancelled()) return std::nullopt;
  if (auto synced = steps.skill_sync(request.jwt, request.core_base_url, request.enterprise_id,
                                     skills_home_dir(user_root));
      !synced) {
    spawn_line("skill_sync error: " + synced.error().outermost() + " — 继续启动,商店 skill 留待下次对账");
  }
  if (cancel.cancelled()) return std::nullopt;
  if (auto synced = steps.channels_sync(request.jwt, request.core_base_url, request.enterprise_id)) {
    grants.channels = std::move(*synced);
  } else {
    spawn_line("channels_sync error: " + synced.error().outermost() + " — 继续启动,channels 0/0");
  }
  return grants;
}

// 10. Program and entry script. A developer runtime's `node` is the one found on the
// child's search path; the migration child and the gateway both run that one.
Result<GatewayProgram> locate_program(const InstalledRuntime& runtime, bool dev, std::string_view search_path) {
  GatewayProgram program;
  if (dev) {
    program.entry_script = runtime.dir / "upstream" / "openclaw" / "openclaw.mjs";
    if (!metadata_readable(program.entry_script)) {
      return fail("dev 模式:找不到 " + program.entry_script.string() +
                  "(请先 cd upstream/openclaw && pnpm install && pnpm build)");
    }
    program.node_program = "node";
    program.node_to_run = find_on_search_path("node", search_path).value_or(program.node_program);
  } else {
    program.node_program = runtime.dir / "node";
    program.entry_script = runtime.dir / "openclaw.mjs";
    if (!metadata_readable(program.node_program)) return fail("node binary not found at " + program.node_program.string());
    if (!metadata_readable(program.entry_script)) return fail("openclaw.mjs not found at " + program.entry_script.string());
    program.node_to_run = program.node_program;
  }
  return program;
}

// 12-17. The gateway home, the configuration value, the backup of older history, the
// configuration file and the runtime's migration. Returns the configuration file.
Result<std::filesystem::path> write_configuration(const GatewayStartRequest& request, const GatewayStartSteps& steps,
                                                  const GatewayProgram& program, const std::filesystem::path& user_root,
                                                  const std::string& token, const PlatformGrants& grants,
                                                  const CancelToken& cancel) {
  // 12. Gateway home.
  const auto gateway_home = user_root / ".openclaw";
  VELMOR_TRY_STATUS(make_private_dirs(gateway_home, user_root, "mkdir openclaw-config"));
  const auto config_path = gateway_home / "openclaw.json";

  // 13-14. The configuration value.
  VELMOR_TRY(auto config, compose_openclaw_config(token, agents_workspace_root(user_root), grants, request.default_llm,
                                                  request.runtime.version, program.entry_script));

  // 15-17. Backup of older history, the configuration file, then the runtime's migration.
  VELMOR_TRY(auto backup, steps.migration_prepare(request.runtime, program.entry_script, user_root, request.user_key));
  if (cancel.cancelled()) return fail(std::string(kStepCancelledText));
  VELMOR_TRY_STATUS(write_openclaw_config(config_path, config));
  if (backup) {
    VELMOR_TRY_STATUS(steps.migration_finish(*backup, program.node_to_run, program.entry_script, user_root,
                                             request.user_key, cancel));
  }
  return config_path;
}

// 19. What the gateway command is built from.
GatewayCommandInputs command_inputs(const GatewayStartRequest& request, const GatewayProgram& program,
                                    const std::filesystem::path& user_root, std::uint16_t port, const std::string& token,
                                    const std::string& search_path, const LogFiles& logs) {
  GatewayCommandInputs inputs;
  inputs.node_program = program.node_to_run;
  inputs.entry_script = program.entry_script;
  inputs.runtime_dir = request.runtime.dir;
  inputs.dev_runtime = request.runtime.version == kDevRuntimeVersion;
  inputs.jwt = request.jwt;
  inputs.core_base_url = request.core_base_url;
  inputs.port = port;
  inputs.gateway_token = token;
  inputs.user_root = user_root;
  inputs.agents_root = agents_workspace_root(user_root);
  inputs.search_path = search_path;
  inputs.parent_pid = ::getpid();
  inputs.stdout_fd = logs.out.get();
  inputs.stderr_fd = logs.err.get();
  inputs.default_llm = request.default_llm;
  return inputs;
}

// The record of a gateway not yet published (record_starting_gateway), given up when the start
// ends: by then the runtime files name the gateway, or it has been ended.
class StartingRecordHeld {
 public:
  explicit StartingRecordHeld(const std::filesystem::path& runtime_home) : runtime_home_(runtime_home) {}
  ~StartingRecordHeld() { forget_starting_gateway(runtime_home_); }
  StartingRecordHeld(const StartingRecordHeld&) = delete;
  StartingRecordHeld& operator=(const StartingRecordHeld&) = delete;

 private:
  const std::filesystem::path& runtime_home_;
};

// 23-26. The child, a child that exits at once, the start-up watch, and the runtime files
// published only once the gateway is healthy.
Result<SpawnedRuntime> start_and_watch(const SpawnOptions& command, LogFiles logs, const GatewayStartRequest& request,
                                       const GatewayStartSteps& steps, const WatchedGateway& gateway,
                                       const std::filesystem::path& node_program, const CancelToken& cancel,
                                       const SpawnTiming& timing) {
  const auto reached = [&](std::string_view point, pid_t gateway_pid) {
    if (steps.reached) steps.reached(point, gateway_pid);
  };
  // 23. The child. It is held before it runs node until the runtime folder records it, so that
  // a start killed at any point after leaves no gateway the next start could not find and end.
  SpawnOptions held = command;
  held.hold_until_run = true;
  auto spawned = ChildProcess::spawn(held);
  if (!spawned) return fail(spawn_failure(spawned.error(), command.program, node_program));
  ChildProcess child = std::move(*spawned);
  reached("gateway forked", child.pid());
  if (auto recorded = record_starting_gateway(gateway.runtime_home, child.pid()); !recorded) {
    end_gateway_child(child);
    forget_starting_gateway(gateway.runtime_home);
    return fail(std::move(recorded.error()));
  }
  // From here on every way out ends the child (or has published it) before the record goes.
  const StartingRecordHeld record(gateway.runtime_home);
  reached("gateway recorded", child.pid());
  if (auto ran = child.run_held(); !ran) return fail(spawn_failure(ran.error(), command.program, node_program));
  logs = {};
  const auto pid = static_cast<std::uint32_t>(child.pid());

  // 24. A child that exits at once (within the settle pause): report the end of its stderr log.
  if (auto exited = child.wait_until(&cancel, timing.settle_pause); exited && *exited) {
    const auto log_path = gateway.logs_dir / "openclaw-stderr.log";
    return fail("openclaw 进程立即退出 (status=" + (*exited)->display() + ")\nstderr 末尾:\n" +
                log_tail(read_log_text(log_path)) + "\n完整日志: " + log_path.string());
  }

  // 25. The start-up watch; on failure the child's tree is ended if it still runs.
  if (auto watched = watch_startup(child, gateway.port, gateway.token, request.user_key, gateway.startup_limit, steps,
                                   cancel, timing);
      !watched) {
    end_gateway_child(child);
    return fail("openclaw failed health check: " + watched.error().outermost());
  }

  // 26. Publish the gateway only now that it is healthy. A gateway that other processes
  // cannot find (a full disk, say) is no running gateway: it is ended and the start fails.
  reached("gateway healthy", child.pid());
  if (auto published = publish_runtime_files(
          gateway.runtime_home, gateway.port, gateway.token, pid, request.user_key,
          [&](std::string_view file) { reached("published " + std::string(file), child.pid()); });
      !published) {
    end_gateway_child(child);
    return fail(std::move(published.error()));
  }
  SpawnedRuntime result;
  result.child = std::move(child);
  result.endpoint = endpoint_for_port(gateway.port, gateway.token, request.runtime.version);
  result.token = gateway.token;
  result.pid = pid;
  result.port = gateway.port;
  return result;
}

}  // namespace

Result<SpawnedRuntime> spawn_gateway(const GatewayStartRequest& request, const GatewayStartSteps& steps,
                                     const CancelToken& cancel, const SpawnTiming& timing) {
  const auto& runtime = request.runtime;
  const bool dev = runtime.version == kDevRuntimeVersion;

  // The start's overall limit abandons it between steps; nothing later runs.
  const auto abandoned = [&] { return cancel.cancelled(); };
  const auto cancelled = [] { return fail(std::string(kStepCancelledText)); };

  // 1. The child's search path.
  VELMOR_TRY(const std::string search_path, child_search_path());

  // 2. Whatever gateway the runtime folder still names: one a start killed before publishing it
  // left recorded, and the one the pid file names.
  if (abandoned()) return cancelled();
  VELMOR_TRY(auto runtime_home, openclaw_runtime_dir());
  // Folders an older version (or a hand) left open to others are private again; a link of
  // another user, or a folder of one, is never used: not even its pid file is read.
  VELMOR_TRY_STATUS(make_private_dirs(runtime_home, runtime_home.parent_path(), "runtime folder"));
  stop_unpublished_gateway(runtime_home);
  stop_runtime_in(runtime_home);

  // 3. The user's folders: private before anything (older history among it) moves in, left
  // alone while an earlier start's history migration is still at work in them, and cleared of
  // what a start killed half-way left there.
  VELMOR_TRY(auto user_root, user_root_dir(request.user_key));
  VELMOR_TRY_STATUS(make_private_dirs(user_root, runtime_home.parent_path(), "user folder"));
  VELMOR_TRY_STATUS(await_earlier_migration(user_root, cancel, timing.earlier_migration_limit));
  clear_interrupted_start(runtime_home, user_root);
  steps.migrate_legacy_home(user_root);

  // 4. Port and token.
  auto port = pick_free_port(timing.first_port, timing.last_port);
  if (!port) return fail(runtime_cause(port.error()));
  const std::string token = generate_gateway_token();

  // 5-9. Enterprise agents, store skills and channels; none of them stops the start.
  auto grants = sync_platform_grants(request, steps, user_root, cancel);
  if (!grants) return cancelled();

  // 10. Program and entry script.
  if (abandoned()) return cancelled();
  VELMOR_TRY(const GatewayProgram program, locate_program(runtime, dev, search_path));

  // 11. Log files, truncated: they hold only this start's output.
  const auto logs_dir = runtime_home / "logs";
  VELMOR_TRY_STATUS(make_private_dirs(logs_dir, logs_dir, "mkdir runtime logs"));
  VELMOR_TRY(LogFiles logs, open_logs(logs_dir));

  // 12-17. Gateway home, configuration, and the guarded migration of older history.
  VELMOR_TRY(const auto config_path,
             write_configuration(request, steps, program, user_root, token, *grants, cancel));

  // 18. Channel plug-ins: trouble is only reported.
  if (abandoned()) return cancelled();
  if (grants->channels && !grants->channels->empty()) {
    if (auto installed = ensure_channel_plugins_installed(program.node_to_run, program.entry_script, config_path,
                                                          *grants->channels, search_path, cancel);
        !installed) {
      spawn_line("ensure_channel_plugins_installed warn: " + installed.error().outermost() + " — channels 可能 0/0");
    }
  }

  // 19-21. The command's line, the developer runtime's node, the start-up limit.
  spawn_line(std::string("KORVEX_USER_JWT present=") + (request.jwt.empty() ? "false" : "true") +
             " length=" + std::to_string(request.jwt.size()));
  if (dev) VELMOR_TRY_STATUS(check_system_node(search_path, cancel));
  VELMOR_TRY(auto startup_limit, startup_timeout(runtime.version, program.entry_script));
  const std::chrono::nanoseconds limit = timing.startup_limit ? *timing.startup_limit : startup_limit;

  // 22-26 on one port: the command, a last session check, the child, its watch, and the
  // runtime files once it is healthy.
  auto launch_on = [&](std::uint16_t chosen, LogFiles files) -> Result<SpawnedRuntime> {
    auto command = build_gateway_command(command_inputs(request, program, user_root, chosen, token, search_path, files));
    if (auto session = steps.verify_session(request.user_key); !session) return fail(runtime_cause(session.error()));
    if (abandoned()) return cancelled();
    const WatchedGateway gateway{runtime_home, logs_dir, chosen, token, limit};
    return start_and_watch(command, std::move(files), request, steps, gateway, program.node_program, cancel, timing);
  };
  auto started = launch_on(*port, std::move(logs));
  if (started || abandoned()) return started;

  // A listener of another user that took the port between its choice and the gateway's bind
  // costs the start one more try on the next free port of the range; losing that one too
  // fails with the text that names the other user. Other failures stand as they are.
  auto lost = loopback_port_held_by_another_user(*port, timing.health.listener_owner);
  if (!lost) return started;
  spawn_line("warn: the gateway could not bind its port: " + *lost + "; trying the next free port");
  port = pick_free_port(timing.first_port, timing.last_port);
  if (!port) return fail(runtime_cause(port.error()));
  VELMOR_TRY(logs, open_logs(logs_dir));
  started = launch_on(*port, std::move(logs));
  if (started || abandoned()) return started;
  if (auto lost_again = loopback_port_held_by_another_user(*port, timing.health.listener_owner))
    return fail(std::move(*lost_again));
  return started;
}

}  // namespace velmor
