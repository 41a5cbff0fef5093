// Asking a gateway whether it is alive: its health path answers 2xx to its token.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velmor/base/cancel.h"
#include "velmor/base/runtime_error.h"
#include "velmor/gateway/endpoint.h"

namespace velmor {

// The request timeout of every health request and the pause between attempts of a wait.
inline constexpr std::chrono::seconds kHealthRequestTimeout{2};
inline constexpr std::chrono::milliseconds kHealthPollPause{500};

struct HealthTiming {
  std::chrono::nanoseconds request_timeout = kHealthRequestTimeout;
  std::chrono::nanoseconds pause = kHealthPollPause;
  // The uid the listener on the port must belong to before the token is sent; none: this
  // process's own uid (tests name another uid to stand for a listener of another user).
  std::optional<uid_t> listener_owner;
  // The gateway's process, when known (the child just started, the pid the runtime files name):
  // the token is then sent only when the listener on the port is a socket of that process or of
  // one of its descendants, so neither another user's program nor another program of this user
  // that took the port learns it.
  std::optional<pid_t> gateway_pid;
};

// "http://127.0.0.1:<port>/_health"
std::string health_url(std::uint16_t port);

// One health request: true when the answer is 2xx. Sends "Authorization: Bearer <token>",
// and only when the listener that takes a connection to 127.0.0.1:<port> belongs to
// `listener_owner` (none: this process's uid): a listener of another local user there
// counts as no gateway and never sees the token (so for every health request), while one
// on another address of the same port changes nothing. With `gateway_pid`, the listener must
// also be a socket of that process or one of its descendants (the gateway's own), so another
// program of this user on the port is not asked either.
bool health_request_ok(std::uint16_t port, std::string_view token,
                       std::chrono::nanoseconds request_timeout = kHealthRequestTimeout,
                       const CancelToken* cancel = nullptr, std::optional<uid_t> listener_owner = std::nullopt,
                       std::optional<pid_t> gateway_pid = std::nullopt);

// Whether a listener of another local user holds 127.0.0.1:<port>, as a health request
// would find it: the text that names that user ("127.0.0.1:<port> is held by a listener of
// another user (uid <n>); the gateway token is not sent to it"); none when only
// `listener_owner` (none: this process's uid) listens there, nothing does, or the socket
// tables cannot be read.
std::optional<std::string> loopback_port_held_by_another_user(std::uint16_t port,
                                                              std::optional<uid_t> listener_owner = std::nullopt);

// The gateway published by the runtime files, when it answers its health path: its
// endpoint with an empty version. Otherwise NoRuntimeAvailable, or Io without a profile folder.
RuntimeResult<OpenclawEndpoint> probe_live_runtime(const HealthTiming& timing = {});

// Polls the health path until it answers 2xx (success) or `limit` passes
// (HealthProbeFailed "/_health not 2xx within <limit>"). A cancelled token ends the wait
// early with the same error. When the last attempt could not be sent at all (the address
// is held by a listener of another user, or the socket tables cannot be read), the error
// says so instead (Other with that reason), never "token mismatch".
RuntimeStatus wait_until_healthy(std::uint16_t port, std::string_view token, std::chrono::nanoseconds limit,
                                 const CancelToken* cancel = nullptr, const HealthTiming& timing = {});

// The short form of a duration: 30s, 1.5s, 250ms, 12µs, 7ns.
std::string duration_short_form(std::chrono::nanoseconds duration);

}  // namespace velmor
