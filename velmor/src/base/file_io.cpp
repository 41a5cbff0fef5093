/*
 * Reads whole regular files through an open descriptor, parses JSON files, removes paths without
 * reporting errors, renames without replacing and writes whole buffers. Every reader funnels into
 * read_open_regular_file, which checks the file type with fstat on the descriptor it then reads,
 * so a file replaced between open and check is still judged by what is actually read. Failures
 * become os_error of the errno at that point.
 */
#include "velmor/base/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "velmor/base/text.h"
#include "velmor/base/unique_fd.h"

namespace velmor {

namespace {

// The whole content of a file opened without waiting, when it is a regular file.
Result<std::string> read_whole_regular_file(const UniqueFd& fd) { return read_open_regular_file(fd.get()); }

}  // namespace

Result<std::string> read_open_regular_file(int fd) {
  struct stat info {};
  // Anything but a regular file is refused here, after open, including FIFOs and devices.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return fail("not a regular file");
  std::string content;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    // An interrupted read is retried; a read of 0 bytes is end of file.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(os_error(errno));
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  return content;
}

Result<std::string> read_regular_file(const std::filesystem::path& file, bool follow_links) {
  // O_NONBLOCK keeps open from waiting on a FIFO, which the type check then rejects; without
  // follow_links, a link as the last component makes open fail.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow_links ? 0 : O_NOFOLLOW);
  UniqueFd fd(::open(file.c_str(), flags));
  if (!fd) return fail(os_error(errno));
  return read_whole_regular_file(fd);
}

Result<std::optional<std::string>> read_regular_file_in(int folder, const std::string& name) {
  UniqueFd fd(::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) {
    // A missing name yields an empty optional rather than an error; every other failure is an
    // error.
    if (errno == ENOENT) return std::optional<std::string>();
    return fail(os_error(errno));
  }
  VELMOR_TRY(std::string content, read_whole_regular_file(fd));
  return std::optional<std::string>(std::move(content));
}

std::optional<nlohmann::json> read_json_file(const std::filesystem::path& file) {
  auto text = read_regular_file(file);
  if (!text) return std::nullopt;
  // A byte-order mark is not JSON white space.
  if (text->starts_with("\xEF\xBB\xBF")) return std::nullopt;
  auto value = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

void remove_quietly(const std::filesystem::path& path) { (void)::unlink(path.c_str()); }

void remove_tree_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  // Only these two errors mean the flag is unsupported; any other error is returned as is.
  if (errno != EINVAL && errno != ENOSYS) return fail(os_error(errno));
  // The file system does not support the flag: the caller has seen no target just before.
  struct stat info {};
  // lstat also counts a dangling link at the target as existing.
  if (::lstat(to.c_str(), &info) == 0) return fail(os_error(EEXIST));
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(os_error(errno));
  return {};
}

// Returns 0 once all bytes are written, or the errno of the first failed write; short writes
// advance the view and retry.
int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t wrote = ::write(fd, data.data(), data.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return 0;
}

}  // namespace velmor
