#include "shell/user_jwt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "velmor/base/text.h"

namespace korvex::shell {
namespace {

// Creates the folder and its missing parents; the token folder itself ends up 0700 (it holds
// a secret), parents that have to be made are 0700 too.
velmor::Status make_private_dir(const std::filesystem::path& dir) {
  std::filesystem::path built;
  for (const auto& part : dir) {
    built /= part;
    if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) {
      return velmor::fail("create " + dir.string() + ": " + velmor::os_error_text(errno));
    }
  }
  struct stat st{};
  if (::stat(dir.c_str(), &st) != 0) return velmor::fail("create " + dir.string() + ": " + velmor::os_error_text(errno));
  if (!S_ISDIR(st.st_mode)) return velmor::fail("create " + dir.string() + ": " + velmor::os_error_text(ENOTDIR));
  if ((st.st_mode & 077) != 0 && st.st_uid == ::geteuid()) ::chmod(dir.c_str(), 0700);
  return {};
}

velmor::Status write_secret(const std::filesystem::path& path, std::string_view bytes) {
  auto failed = [&](int err) { return velmor::fail("write " + path.string() + ": " + velmor::os_error_text(err)); };
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return failed(errno);
  auto fail_and_remove = [&](int err) {
    ::close(fd);
    ::unlink(path.c_str());  // never leave a partial copy of the secret behind
    return failed(err);
  };
  if (::fchmod(fd, 0600) != 0) return fail_and_remove(errno);
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail_and_remove(errno);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fsync(fd) != 0) return fail_and_remove(errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(path.c_str());
    return failed(err);
  }
  return {};
}

}  // namespace

UserJwtFile& UserJwtFile::process() {
  static UserJwtFile file;
  return file;
}

velmor::Status UserJwtFile::refresh(std::string_view jwt, const char* home) {
  if (jwt.size() < kMinJwtBytes) return velmor::fail("jwt too short (likely empty)");
  if (home == nullptr) return velmor::fail("HOME env var not set");

  // An empty HOME is taken as it stands: the folder is then relative to the current folder.
  const std::filesystem::path dir = std::filesystem::path(home) / ".korvex" / "runtime";
  if (auto made = make_private_dir(dir); !made) return made;

  const std::filesystem::path final_path = dir / "user-jwt";
  const std::uint64_t number = counter_.fetch_add(1);
  const std::filesystem::path temp_path =
      dir / ("user-jwt." + std::to_string(::getpid()) + "." + std::to_string(number) + ".tmp");

  if (auto written = write_secret(temp_path, jwt); !written) return written;
  if (std::rename(temp_path.c_str(), final_path.c_str()) != 0) {
    return velmor::fail("rename " + temp_path.string() + " → " + final_path.string() + ": " + velmor::os_error_text(errno));
  }
  return {};
}

}  // namespace korvex::shell
