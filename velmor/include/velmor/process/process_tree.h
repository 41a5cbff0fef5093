// Linux processes as /proc shows them: whether one has ended, its descendants, and the
// sockets it holds open.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <set>

namespace velmor {

// Gone: no /proc entry, or a zombie (it has ended; only its exit status waits to be collected).
bool process_gone(pid_t pid);

// Every live descendant of `root`, found through the parent ids.
std::set<pid_t> descendants_of(pid_t root);

// The inodes of the sockets `pid` holds open ("socket:[<inode>]" among /proc/<pid>/fd);
// empty when its descriptors cannot be read (gone, or another user's).
std::set<std::uint64_t> socket_inodes_of(pid_t pid);

}  // namespace velmor
