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
// Asked before the page signs in to the gateway: is the listener there the gateway held for the caller?
inline constexpr const char* kConfirmGateway = "confirm_openclaw_gateway";
// The page's user has signed out or their session has ended: their gateway and token go.
inline constexpr const char* kStopRuntime = "stop_openclaw_runtime";

// The bodies of the five runtime commands; each runs on a worker thread of its own.
struct RuntimeCommandBodies {
  std::function<host::bridge::CommandResult(const host::bridge::CommandArgs&)> status;
  std::function<host::bridge::CommandResult(const host::bridge::CommandArgs&)> endpoint;
  std::function<host::bridge::CommandResult(const host::bridge::CommandArgs&)> refresh_jwt;
  std::function<host::bridge::CommandResult(const host::bridge::CommandArgs&)> start;
  std::function<host::bridge::CommandResult(const host::bridge::CommandArgs&)> stop;
  std::function<host::bridge::CommandResult(const host::bridge::CommandArgs&)> confirm;
};

// The argument rules of each command, in reading order.
const std::vector<host::bridge::ArgSpec>& refresh_jwt_args();
const std::vector<host::bridge::ArgSpec>& start_runtime_args();
// The status and endpoint queries: the caller's identity, all optional (a call without it is
// answered as for anyone).
const std::vector<host::bridge::ArgSpec>& caller_identity_args();
// The caller's identity, then why the check is made ("look", the default, or "reconnect") and
// the page's connection to the gateway ("working" or "none", the default).
const std::vector<host::bridge::ArgSpec>& status_args();
const std::vector<host::bridge::ArgSpec>& stop_runtime_args();
// The gateway address the page is about to sign in to (`wsUrl`), then the caller's identity.
const std::vector<host::bridge::ArgSpec>& confirm_gateway_args();

void register_shell_commands(host::bridge::CommandTable& table, PendingHandoffTickets& pending,
                             RuntimeCommandBodies bodies);

}  // namespace korvex::shell
