// Whether the listener on a gateway's loopback port is that gateway: before a client hands the
// gateway token (and the user's access token) to whatever answers on the port, it asks here.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace velmor {

enum class ListenerVerdict : std::uint8_t {
  Ours,     // every listener a connection to 127.0.0.1:<port> can reach is a socket of the gateway
  NotOurs,  // a listener there belongs to another process (of any user), or who listens cannot be told
  Dead,     // the gateway process has ended, or nothing listens on the port any more
};

// "confirmed", "not_ours", "dead".
std::string_view wire_text(ListenerVerdict verdict);

struct ListenerConfirmation {
  ListenerVerdict verdict = ListenerVerdict::NotOurs;
  std::string reason;  // why, for logs and the page; empty when confirmed
};

// Whether 127.0.0.1:<port> is held by the live process `gateway_pid`: each listening socket a
// connection to that address can reach must be one that the process or one of its descendants
// (a gateway that forks a worker) holds open. The owner's uid alone proves nothing: another
// program of the same user is refused as well.
ListenerConfirmation confirm_gateway_listener(pid_t gateway_pid, std::uint16_t port);

}  // namespace velmor
