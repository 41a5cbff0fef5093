/*
 * Finds a program the way a PATH search does: each colon-separated folder is tried in order and
 * the first regular, executable file wins. A program name containing '/' is returned unchanged,
 * unchecked.
 */
#include "velmor/process/search_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace velmor {

std::optional<std::filesystem::path> find_on_search_path(std::string_view name, std::string_view search_path) {
  std::size_t start = 0;
  // Using <= lets the segment after the last colon be tried; "/bin::/usr/bin" yields "/bin", an
  // empty segment that is skipped, then "/usr/bin".
  while (start <= search_path.size()) {
    const std::size_t end = std::min(search_path.find(':', start), search_path.size());
    const std::string_view folder = search_path.substr(start, end - start);
    start = end + 1;
    if (folder.empty()) continue;
    const std::filesystem::path candidate = std::filesystem::path(folder) / std::string(name);
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> resolve_program(const std::filesystem::path& program,
                                                     std::string_view search_path) {
  if (program.native().find('/') != std::string::npos) return program;
  return find_on_search_path(program.native(), search_path);
}

}  // namespace velmor
