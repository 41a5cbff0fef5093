/*
 * Reads Linux /proc to describe processes: the state, parent, group, session and start time of one
 * pid, every numeric pid listed in /proc, whether a pid runs as this process's effective user, and
 * the kernel's boot id. Each reader gives nullopt, empty or false when a file cannot be read or
 * parsed, so a process that exits between calls simply drops out.
 */
#include "velmor/process/process_table.h"

#include <dirent.h>
#include <unistd.h>

#include <charconv>
#include <sstream>

#include "velmor/base/file_io.h"
#include "velmor/base/text.h"

namespace velmor {

std::optional<ProcessStat> read_process_stat(pid_t pid) {
  auto content = read_regular_file("/proc/" + std::to_string(pid) + "/stat");
  if (!content) return std::nullopt;
  const std::string line = content->substr(0, content->find('\n'));
  // The command name may hold blanks and parentheses: the fields follow the last ')'.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 1));
  ProcessStat stat;
  // These are stat fields 3 to 6; reading them after the last ')' keeps a command name such as "a)
  // b" from shifting them.
  if (!(fields >> stat.state >> stat.parent >> stat.group >> stat.session)) return std::nullopt;
  std::string field;
  // Skips fields 7 to 21, so the next token is field 22, the start time in clock ticks since boot.
  for (int number = 7; number < 22; ++number)
    if (!(fields >> field)) return std::nullopt;
  if (!(fields >> field)) return std::nullopt;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), stat.start_time);
  if (ec != std::errc() || end != field.data() + field.size()) return std::nullopt;
  return stat;
}

std::vector<pid_t> all_process_ids() {
  std::vector<pid_t> pids;
  DIR* dir = ::opendir("/proc");
  if (!dir) return pids;
  while (const dirent* entry = ::readdir(dir)) {
    pid_t pid = 0;
    const std::string_view name(entry->d_name);
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // Only names made wholly of digits count, so entries such as "self" are skipped.
    if (ec == std::errc() && end == name.data() + name.size() && pid > 0) pids.push_back(pid);
  }
  ::closedir(dir);
  return pids;
}

bool runs_as_this_user(pid_t pid) {
  auto status = read_regular_file("/proc/" + std::to_string(pid) + "/status");
  if (!status) return false;
  std::istringstream lines(*status);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("Uid:")) continue;
    std::istringstream ids(line.substr(4));
    uid_t real = 0, effective = 0;
    // The first "Uid:" line decides: both its real and effective ids must equal our effective uid.
    return static_cast<bool>(ids >> real >> effective) && real == ::geteuid() && effective == ::geteuid();
  }
  return false;
}

std::string boot_id() {
  auto text = read_regular_file("/proc/sys/kernel/random/boot_id");
  return text ? std::string(trim_white(*text)) : std::string();
}

}  // namespace velmor
