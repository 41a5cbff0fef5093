#include "velmor/base/private_files.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "velmor/base/file_io.h"
#include "velmor/base/text.h"
#include "velmor/base/unique_fd.h"

namespace velmor {
namespace {

std::string random_suffix() {
  unsigned char bytes[6];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    for (auto& b : bytes) b = static_cast<unsigned char>(::getpid() ^ reinterpret_cast<std::uintptr_t>(&b));
  }
  return hex_lower(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

}  // namespace

Status create_private_dirs(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  std::vector<std::filesystem::path> missing;
  std::filesystem::path cursor = dir;
  for (;;) {
    struct stat info {};
    if (::stat(cursor.c_str(), &info) == 0) {
      // A file in the folder's place, or in a parent's: not a folder.
      if (!S_ISDIR(info.st_mode)) return fail(os_error(ENOTDIR));
      break;
    }
    if (errno != ENOENT) return fail(os_error(errno));
    missing.push_back(cursor);
    auto parent = cursor.parent_path();
    if (parent == cursor || parent.empty()) break;
    cursor = parent;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return fail(os_error(errno));
  }
  return {};
}

Status tighten_private_dir(const std::filesystem::path& dir) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return errno == ENOENT ? Status() : fail(os_error(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(os_error(errno));
  if (info.st_uid != ::geteuid()) return fail("not a folder of this user");
  if ((info.st_mode & 077) == 0) return {};
  if (::fchmod(fd.get(), info.st_mode & 0700) != 0) return fail(os_error(errno));
  return {};
}

Status make_private_dir(const std::filesystem::path& dir) {
  VELMOR_TRY_STATUS(create_private_dirs(dir));
  return tighten_private_dir(dir);
}

std::expected<void, ReplaceFailure> replace_file_whole(const std::filesystem::path& file, std::string_view content,
                                                       const ReplaceOptions& options) {
  const char* temp = options.temp.c_str();
  const auto write_failed = [temp](int code) {
    ::unlink(temp);
    return std::unexpected(ReplaceFailure{ReplaceFailure::Step::kWrite, code});
  };
  UniqueFd fd(::open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, options.mode));
  if (!fd) return std::unexpected(ReplaceFailure{ReplaceFailure::Step::kWrite, errno});
  if (::fchmod(fd.get(), options.mode) != 0) return write_failed(errno);
  if (int code = write_all(fd.get(), content)) return write_failed(code);
  // The content reaches the disk before the rename.
  if (::fsync(fd.get()) != 0) return write_failed(errno);
  if (::close(fd.release()) != 0) return write_failed(errno);
  if (::rename(temp, file.c_str()) != 0) {
    const int code = errno;
    if (!options.keep_temp_on_failed_rename) ::unlink(temp);
    return std::unexpected(ReplaceFailure{ReplaceFailure::Step::kRename, code});
  }
  return {};
}

Status write_private_file(const std::filesystem::path& file, std::string_view content) {
  std::filesystem::path temp = file;
  temp += ".tmp-" + random_suffix();
  auto replaced = replace_file_whole(file, content, {.temp = std::move(temp)});
  if (!replaced) return fail(os_error(replaced.error().code));
  return {};
}

}  // namespace velmor
