// The five application commands the page may call, registered on the bridge's command table.
#pragma once

#include <functional>

#include "host/bridge/commands.h"
#include "shell/handoff.h"

namespace korvex::shell {

inline constexpr const char* kGetStatus = "get_openclaw_status";
inline constexpr const char* kGetEndpoint = "get_openclaw_endpoint";
inline constexpr const char* kRefreshJwt = "refresh_openclaw_jwt";
inline constexpr const char* kStartRuntime = "start_openclaw_runtime";
inline constexpr const char* kTakeHandoffs = "take_pending_launcher_handoffs";

// The bodies of the four runtime commands; each runs on a worker thread of its own.
struct RuntimeCommandBodies {
  std::function<host::bridge::CommandResult()> status;
  std::function<host::bridge::CommandResult()> endpoint;
  std::function<host::bridge::CommandResult(const host::bridge::CommandArgs&)> refresh_jwt;
  std::function<host::bridge::CommandResult(const host::bridge::CommandArgs&)> start;
};

// The argument rules of each command, in reading order.
const std::vector<host::bridge::ArgSpec>& refresh_jwt_args();
const std::vector<host::bridge::ArgSpec>& start_runtime_args();

void register_shell_commands(host::bridge::CommandTable& table, PendingHandoffTickets& pending,
                             RuntimeCommandBodies bodies);

}  // namespace korvex::shell
