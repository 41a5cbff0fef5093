/*
 * Derives process facts from the /proc readers: whether a pid is gone, the descendants of a root
 * pid and the socket inodes one pid holds open. Each call rescans /proc, so its answer is a
 * snapshot that can be stale at once.
 */
#include "velmor/process/process_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "velmor/process/process_table.h"

namespace velmor {
namespace {

template <typename Number>
bool whole_number(std::string_view text, Number& out) {
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && ptr == text.data() + text.size();
}

}  // namespace

bool process_gone(pid_t pid) {
  // Non-positive pids are never looked up and count as gone.
  if (pid <= 0) return true;
  auto stat = read_process_stat(pid);
  // A zombie ('Z') or dead ('X') process counts as gone, as does one whose stat cannot be read.
  return !stat || stat->state == 'Z' || stat->state == 'X';
}

std::set<pid_t> descendants_of(pid_t root) {
  // Parent-to-child links of every readable process, built once before the walk.
  std::multimap<pid_t, pid_t> children;
  for (pid_t pid : all_process_ids()) {
    if (auto stat = read_process_stat(pid)) children.emplace(stat->parent, pid);
  }
  std::set<pid_t> found;
  std::vector<pid_t> queue{root};
  while (!queue.empty()) {
    pid_t parent = queue.back();
    queue.pop_back();
    auto [first, last] = children.equal_range(parent);
    for (auto it = first; it != last; ++it) {
      // A pid is queued only on its first insertion, so no pid is visited twice; the root appears
      // in the result only if some found pid lists it as a child.
      if (found.insert(it->second).second) queue.push_back(it->second);
    }
  }
  return found;
}

std::set<std::uint64_t> socket_inodes_of(pid_t pid) {
  std::set<std::uint64_t> inodes;
  const std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = ::opendir(fd_dir.c_str());
  if (!dir) return inodes;
  constexpr std::string_view kPrefix = "socket:[";
  char target[64];
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const ssize_t length = ::readlinkat(::dirfd(dir), entry->d_name, target, sizeof target);
    // A link filling the whole 64-byte buffer may be cut short, so it is skipped.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) continue;
    std::string_view link(target, static_cast<std::size_t>(length));
    if (!link.starts_with(kPrefix) || !link.ends_with(']')) continue;
    std::uint64_t inode = 0;
    // Takes the digits between "socket:[" and the closing ']', e.g. "socket:[8812]" yields 8812.
    if (whole_number(link.substr(kPrefix.size(), link.size() - kPrefix.size() - 1), inode)) inodes.insert(inode);
  }
  ::closedir(dir);
  return inodes;
}

}  // namespace velmor
