#include "velmor/gateway/gateway_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <set>

#include "velmor/net/listener_owner.h"
#include "velmor/process/process_tree.h"

namespace velmor {
namespace {

std::string loopback_address(std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

ListenerConfirmation verdict(ListenerVerdict kind, std::string reason) { return {kind, std::move(reason)}; }

// The sockets that the gateway and its descendants hold open.
std::set<std::uint64_t> gateway_socket_inodes(pid_t gateway_pid) {
  std::set<std::uint64_t> inodes = socket_inodes_of(gateway_pid);
  for (pid_t descendant : descendants_of(gateway_pid)) inodes.merge(socket_inodes_of(descendant));
  return inodes;
}

}  // namespace

std::string_view wire_text(ListenerVerdict verdict) {
  switch (verdict) {
    case ListenerVerdict::Ours: return "confirmed";
    case ListenerVerdict::NotOurs: return "not_ours";
    case ListenerVerdict::Dead: return "dead";
  }
  // Reached only for a value outside the enumerators, which is then reported as not_ours.
  return "not_ours";
}

ListenerConfirmation confirm_gateway_listener(pid_t gateway_pid, std::uint16_t port) {
  const std::string address = loopback_address(port);
  // pid 0 and 1 are refused before any socket table is read.
  if (gateway_pid <= 1 || process_gone(gateway_pid))
    return verdict(ListenerVerdict::Dead, "the gateway process (pid " + std::to_string(gateway_pid) + ") has ended");
  in_addr loopback{};
  loopback.s_addr = htonl(INADDR_LOOPBACK);
  auto sockets = listening_sockets(loopback, port);
  // An unreadable table gives NotOurs rather than Dead, so an unknown listener is never reported
  // as absent.
  if (!sockets)
    return verdict(ListenerVerdict::NotOurs, "cannot tell who listens on " + address + ": " + sockets.error().joined());
  if (sockets->empty()) return verdict(ListenerVerdict::Dead, "nothing listens on " + address);
  const auto ours = gateway_socket_inodes(gateway_pid);
  for (const auto& socket : *sockets) {
    // A socket with inode 0 is never matched and so counts as foreign. One foreign listener
    // refuses the port even when the others are the gateway's.
    if (socket.inode != 0 && ours.contains(socket.inode)) continue;
    if (socket.uid != ::geteuid())
      return verdict(ListenerVerdict::NotOurs,
                     address + " is held by a listener of another user (uid " + std::to_string(socket.uid) + ")");
    return verdict(ListenerVerdict::NotOurs, address + " is held by another program, not the gateway (pid " +
                                                 std::to_string(gateway_pid) + ")");
  }
  // The process may have ended while its sockets were read: then they are no one's.
  if (process_gone(gateway_pid))
    return verdict(ListenerVerdict::Dead, "the gateway process (pid " + std::to_string(gateway_pid) + ") has ended");
  return verdict(ListenerVerdict::Ours, "");
}

}  // namespace velmor
