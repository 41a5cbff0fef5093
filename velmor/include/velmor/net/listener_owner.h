// Who listens on a TCP port of this machine: the owners of the listening sockets the kernel
// lists in /proc/net/tcp and /proc/net/tcp6. A client that is about to send a secret to a
// loopback port asks this first, so that a listener of another local user never gets it.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "velmor/base/result.h"

namespace velmor {

// The uids of the listening TCP sockets that a connection to `address`:`port` can reach,
// read from `proc_net`/tcp and `proc_net`/tcp6. The kernel hands such a connection to a
// listener bound to that very address (in IPv4 or IPv4-mapped IPv6 form) before any bound to
// a wildcard address, so: the listeners on the address itself when there is one, otherwise
// those on 0.0.0.0 and :: (an IPv6-only :: listener counts too, to be safe). Listeners on
// any other address (127.0.0.2, ::1, ...) never take the connection and never count. Empty
// when none listens; an error when the IPv4 table cannot be read (the IPv6 one may be
// missing on a machine without IPv6).
Result<std::vector<uid_t>> listener_owners(in_addr address, std::uint16_t port,
                                           const std::filesystem::path& proc_net = "/proc/net");

// One listening socket: its owner and its inode (what "socket:[<inode>]" names among the
// descriptors of the processes that hold it).
struct ListeningSocket {
  uid_t uid = 0;
  std::uint64_t inode = 0;
};

// The listening sockets a connection to `address`:`port` can reach, chosen as listener_owners
// chooses them (whose owners it gives).
Result<std::vector<ListeningSocket>> listening_sockets(in_addr address, std::uint16_t port,
                                                       const std::filesystem::path& proc_net = "/proc/net");

}  // namespace velmor
