// What /proc tells of other processes: their parent, group, session and start, whose they are,
// and the list of them. Every reader answers none for a process that is gone (or unreadable).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmor {

// The fields of /proc/<pid>/stat a caller acts on.
struct ProcessStat {
  char state = '?';             // R, S, D, Z, ...
  pid_t parent = 0;             // field 4
  pid_t group = 0;              // field 5
  pid_t session = 0;            // field 6
  std::uint64_t start_time = 0;  // field 22: clock ticks since boot
};

std::optional<ProcessStat> read_process_stat(pid_t pid);

// The ids of the processes there are now.
std::vector<pid_t> all_process_ids();

// Whether the process runs as this user: its real and effective uid are this process's
// effective uid (/proc/<pid>/status).
bool runs_as_this_user(pid_t pid);

// This boot's id (/proc/sys/kernel/random/boot_id); a start time of another boot names nobody now.
std::string boot_id();

}  // namespace velmor
