/*
 * Registers the page-callable runtime commands and the hand-off query on the bridge's command
 * table, each with its argument rules. Each rule list is a function-local static, built once on
 * its first call and returned by reference after that. The runtime bodies come from the caller,
 * and only the hand-off query is built here. That query is synchronous and holds `pending` by
 * reference, so `pending` must outlive the table.
 */
#include "shell/commands.h"

namespace korvex::shell {

using host::bridge::ArgKind;
using host::bridge::ArgSpec;
using host::bridge::CommandArgs;
using host::bridge::CommandResult;

// A required token, then the caller's optional identity.
const std::vector<ArgSpec>& refresh_jwt_args() {
  static const std::vector<ArgSpec> args = {
      {"jwt", ArgKind::RequiredText},
      {"enterpriseId", ArgKind::OptionalText},
      {"userKey", ArgKind::OptionalText},
  };
  return args;
}

// Both the token and the core base URL are required, and the identity is optional.
const std::vector<ArgSpec>& start_runtime_args() {
  static const std::vector<ArgSpec> args = {
      {"jwt", ArgKind::RequiredText},
      {"coreBaseUrl", ArgKind::RequiredText},
      {"enterpriseId", ArgKind::OptionalText},
      {"userKey", ArgKind::OptionalText},
  };
  return args;
}

// Every field is optional, so a call with no arguments still passes the rules.
const std::vector<ArgSpec>& caller_identity_args() {
  static const std::vector<ArgSpec> args = {
      {"jwt", ArgKind::OptionalText},
      {"enterpriseId", ArgKind::OptionalText},
      {"userKey", ArgKind::OptionalText},
  };
  return args;
}

const std::vector<ArgSpec>& status_args() {
  static const std::vector<ArgSpec> args = {
      {"jwt", ArgKind::OptionalText},
      {"enterpriseId", ArgKind::OptionalText},
      {"userKey", ArgKind::OptionalText},
      {"purpose", ArgKind::OptionalText},
      {"socket", ArgKind::OptionalText},
  };
  return args;
}

// Stopping is checked by the same rules as a refresh: a required token and an optional identity.
const std::vector<ArgSpec>& stop_runtime_args() { return refresh_jwt_args(); }

// The address comes first and is required, unlike the identity fields after it.
const std::vector<ArgSpec>& confirm_gateway_args() {
  static const std::vector<ArgSpec> args = {
      {"wsUrl", ArgKind::RequiredText},
      {"jwt", ArgKind::OptionalText},
      {"enterpriseId", ArgKind::OptionalText},
      {"userKey", ArgKind::OptionalText},
  };
  return args;
}

void register_shell_commands(host::bridge::CommandTable& table, PendingHandoffTickets& pending,
                             RuntimeCommandBodies bodies) {
  table.add_async(kGetStatus, status_args(), bodies.status);
  table.add_async(kGetEndpoint, caller_identity_args(), bodies.endpoint);
  table.add_async(kRefreshJwt, refresh_jwt_args(), bodies.refresh_jwt);
  table.add_async(kStartRuntime, start_runtime_args(), bodies.start);
  table.add_async(kStopRuntime, stop_runtime_args(), bodies.stop);
  table.add_async(kConfirmGateway, confirm_gateway_args(), bodies.confirm);
  // Each call empties the pending list, so a second call returns an empty array until a new ticket
  // is queued.
  table.add_sync(kTakeHandoffs, {}, [&pending](const CommandArgs&) -> CommandResult {
    return nlohmann::ordered_json(pending.take());
  });
}

}  // namespace korvex::shell
