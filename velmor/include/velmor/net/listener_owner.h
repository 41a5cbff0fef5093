// Who listens on a TCP port of this machine: the owners of the listening sockets the kernel
// lists in /proc/net/tcp and /proc/net/tcp6. A client that is about to send a secret to a
// loopback port asks this first, so that a listener of another local user never gets it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace velmor {

// The uid of every listening TCP socket (IPv4 and IPv6, any local address) on `port`, read
// from `proc_net`/tcp and `proc_net`/tcp6; empty when none listens or the tables are unreadable.
std::vector<uid_t> listener_owners(std::uint16_t port, const std::filesystem::path& proc_net = "/proc/net");

// True when something listens on `port` and every listener there belongs to `uid`.
bool listener_belongs_to(std::uint16_t port, uid_t uid);

}  // namespace velmor
