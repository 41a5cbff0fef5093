#include "velmor/base/private_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/rand.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velmor/base/file_io.h"
#include "velmor/base/text.h"
#include "velmor/base/unique_fd.h"

namespace velmor {
namespace {

// The random part of a temporary file's name: 6 bytes, as 12 hex digits.
constexpr std::size_t kTempRandomBytes = 6;
constexpr std::string_view kTempInfix = ".tmp-";

std::string random_suffix() {
  unsigned char bytes[kTempRandomBytes];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    for (auto& b : bytes) b = static_cast<unsigned char>(::getpid() ^ reinterpret_cast<std::uintptr_t>(&b));
  }
  return hex_lower(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

// "<what> of another user (uid <n>)".
std::string of_another_user(std::string_view what, uid_t owner) {
  return std::string(what) + " of another user (uid " + std::to_string(owner) + ")";
}

// Links followed at most, as the system's own limit for a path.
constexpr int kMaxLinkHops = 40;

// The folder that keeps the user out of `dir` (which this user could not open: the system said
// "Permission denied"): the first folder, from the top down, that belongs to another user and
// does not let this user through (nor, for `dir` itself, read it). None when no such folder is
// found (a folder of the user's own, closed by its mode, keeps the system's words).
std::optional<std::pair<std::filesystem::path, uid_t>> closed_folder_of_another_user(const std::filesystem::path& dir) {
  const uid_t user = ::geteuid();
  std::error_code ec;
  const std::filesystem::path whole = std::filesystem::absolute(dir, ec);
  if (ec) return std::nullopt;
  std::filesystem::path at;
  for (auto part = whole.begin(); part != whole.end(); ++part) {
    at /= *part;
    const bool last = std::next(part) == whole.end();
    struct stat info {};
    if (::lstat(at.c_str(), &info) != 0) return std::nullopt;
    if (!S_ISDIR(info.st_mode) || info.st_uid == user) continue;
    if (::faccessat(AT_FDCWD, at.c_str(), last ? (R_OK | X_OK) : X_OK, AT_EACCESS) != 0)
      return std::make_pair(at, info.st_uid);
  }
  return std::nullopt;
}

// Why `dir` could not be reached or opened, from the system's error `code`: a folder of another
// user on the way that keeps this user out is named with its owner, like any folder of another
// user; else the system's words.
Error refusal_of(const std::filesystem::path& dir, int code) {
  if (code == EACCES) {
    if (auto closed = closed_folder_of_another_user(dir)) {
      std::error_code ec;
      const bool itself = closed->first == std::filesystem::absolute(dir, ec);
      return Error((itself ? dir.string() : closed->first.string()) + " is " + of_another_user("a folder", closed->second));
    }
  }
  return os_error(code);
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
    if (errno != ENOENT) return fail(refusal_of(cursor, errno));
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

namespace {

// A folder of this user, opened, as the rule found it.
struct OpenedFolder {
  UniqueFd fd;
  mode_t mode = 0;
  // The system's error about the folder: its own alone, or, when `dir` is a link, naming
  // both ends.
  std::function<Error(int code)> failed;
};

// The folder at `dir` (which is there) opened, when it is a folder of this user reached, if
// `dir` is a link, only through links of this user; else the refusal make_private_dir names.
Result<OpenedFolder> open_folder_of_this_user(const std::filesystem::path& dir) {
  // Every link on the way to the folder must be this user's: another user could point it
  // elsewhere at any moment after the check.
  const uid_t user = ::geteuid();
  const std::string named = dir.string();
  std::filesystem::path at = dir;
  std::optional<std::filesystem::path> target;  // the last link's target, when `dir` is a link
  for (int hops = 0;; ++hops) {
    struct stat info {};
    if (::lstat(at.c_str(), &info) != 0) break;  // opening it tells what is missing
    if (!S_ISLNK(info.st_mode)) break;
    if (info.st_uid != user) {
      const std::string found = of_another_user("a link", info.st_uid);
      return fail(target ? named + " links to " + at.string() + ", " + found : named + " is " + found);
    }
    if (hops == kMaxLinkHops) return fail(os_error(ELOOP).context(named));
    std::error_code ec;
    const std::filesystem::path next = std::filesystem::read_symlink(at, ec);
    if (ec) return fail(os_error(ec).context(named));
    at = next.is_absolute() ? next : at.parent_path() / next;
    target = at;
  }
  OpenedFolder opened;
  opened.failed = [named, target](int code) {
    return target ? os_error(code).context(named + " links to " + target->string()) : os_error(code);
  };
  opened.fd.reset(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!opened.fd) {
    const int code = errno;
    // A folder of another user closed to others (mode 0700) is refused for its owner, as an
    // open one is; the words name the folder at fault, which may be one above `dir`.
    if (code == EACCES && target) {
      if (auto closed = closed_folder_of_another_user(at)) {
        std::error_code ec;
        const std::string found = of_another_user("a folder", closed->second);
        if (closed->first == std::filesystem::absolute(at, ec)) return fail(named + " links to " + target->string() + ", " + found);
        return fail(closed->first.string() + " is " + found);
      }
    }
    if (!target) return fail(refusal_of(dir, code));
    return fail(opened.failed(code));
  }
  struct stat folder {};
  if (::fstat(opened.fd.get(), &folder) != 0) return fail(opened.failed(errno));
  if (folder.st_uid != user) {
    const std::string found = of_another_user("a folder", folder.st_uid);
    return fail(target ? named + " links to " + target->string() + ", " + found : named + " is " + found);
  }
  opened.mode = folder.st_mode;
  return opened;
}

// `dir`, and each of its parents up to `top` when `top` is one of them, from the top down.
std::vector<std::filesystem::path> chain_down_to(const std::filesystem::path& dir, const std::filesystem::path& top) {
  std::vector<std::filesystem::path> chain{dir};
  for (std::filesystem::path at = dir; at != top;) {
    std::filesystem::path parent = at.parent_path();
    if (parent == at || parent.empty()) break;  // `top` is not above `dir`: `dir` alone
    chain.push_back(parent);
    at = std::move(parent);
  }
  if (chain.back() != top) chain.resize(1);
  return {chain.rbegin(), chain.rend()};
}

}  // namespace

Error folder_open_refusal(const std::filesystem::path& dir, int code) {
  if (code == EACCES && closed_folder_of_another_user(dir)) return refusal_of(dir, code);
  Error found = os_error(code);
  struct stat place {};
  if (code == ENOENT && ::lstat(dir.c_str(), &place) == 0 && S_ISLNK(place.st_mode)) {
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::read_symlink(dir, ec);
    if (!ec) return std::move(found).context(dir.string() + " links to " + target.string());
  }
  return std::move(found).context(dir.string());
}

Status make_private_dir(const std::filesystem::path& dir) {
  struct stat place {};
  if (::lstat(dir.c_str(), &place) != 0) {
    if (errno != ENOENT) return fail(refusal_of(dir, errno));
    VELMOR_TRY_STATUS(create_private_dirs(dir));
  }
  VELMOR_TRY(OpenedFolder folder, open_folder_of_this_user(dir));
  if ((folder.mode & 077) == 0) return {};
  if (::fchmod(folder.fd.get(), folder.mode & 0700) != 0) return fail(folder.failed(errno));
  return {};
}

Status make_private_dir(const std::filesystem::path& dir, const std::filesystem::path& top) {
  for (const auto& folder : chain_down_to(dir, top)) VELMOR_TRY_STATUS(make_private_dir(folder));
  return {};
}

Result<std::optional<UniqueFd>> open_private_dir_to_read(const std::filesystem::path& dir) {
  struct stat place {};
  if (::lstat(dir.c_str(), &place) != 0) {
    if (errno == ENOENT) return std::optional<UniqueFd>();
    return fail(refusal_of(dir, errno));
  }
  VELMOR_TRY(OpenedFolder folder, open_folder_of_this_user(dir));
  return std::optional<UniqueFd>(std::move(folder.fd));
}

Result<std::optional<UniqueFd>> open_private_dir_to_read(const std::filesystem::path& dir,
                                                         const std::filesystem::path& top) {
  std::optional<UniqueFd> opened;
  for (const auto& folder : chain_down_to(dir, top)) {
    VELMOR_TRY(opened, open_private_dir_to_read(folder));
    if (!opened) return opened;
  }
  return opened;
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
  temp += std::string(kTempInfix) + random_suffix();
  auto replaced = replace_file_whole(file, content, {.temp = std::move(temp)});
  if (!replaced) return fail(os_error(replaced.error().code));
  return {};
}

bool is_private_file_temp_name(std::string_view name, std::string_view file_name) {
  if (!name.starts_with(file_name)) return false;
  name.remove_prefix(file_name.size());
  if (!name.starts_with(kTempInfix)) return false;
  name.remove_prefix(kTempInfix.size());
  if (name.size() != 2 * kTempRandomBytes) return false;
  for (char c : name)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

void remove_private_file_leftovers(const std::filesystem::path& file) {
  const std::string file_name = file.filename().string();
  if (file_name.empty()) return;
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  DIR* listing = ::opendir(folder.c_str());
  if (!listing) return;
  const int at = ::dirfd(listing);
  std::vector<std::string> leftovers;  // removed once the listing is done
  while (const dirent* entry = ::readdir(listing))
    if (is_private_file_temp_name(entry->d_name, file_name)) leftovers.emplace_back(entry->d_name);
  for (const auto& name : leftovers) {
    struct stat info {};
    if (::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
      (void)::unlinkat(at, name.c_str(), 0);
  }
  ::closedir(listing);
}

std::string writer_temp_name(std::string_view file_name, pid_t pid, std::uint64_t number) {
  return std::string(file_name) + "." + std::to_string(pid) + "." + std::to_string(number) + ".tmp";
}

namespace {

// A decimal number as std::to_string writes it: digits only, no leading zero but for "0".
std::optional<std::uint64_t> canonical_number(std::string_view digits) {
  if (digits.empty() || digits.size() > 19 || (digits.size() > 1 && digits.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// The writer's pid and number of a name of writer_temp_name's form for `file_name`.
std::optional<std::pair<pid_t, std::uint64_t>> parse_writer_temp_name(std::string_view name,
                                                                       std::string_view file_name) {
  constexpr std::string_view kSuffix = ".tmp";
  if (!name.starts_with(file_name) || !name.ends_with(kSuffix)) return std::nullopt;
  name.remove_prefix(file_name.size());
  name.remove_suffix(kSuffix.size());
  if (!name.starts_with('.')) return std::nullopt;
  name.remove_prefix(1);
  const auto dot = name.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const auto pid = canonical_number(name.substr(0, dot));
  const auto number = canonical_number(name.substr(dot + 1));
  if (!pid || !number || *pid == 0 || *pid > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max()))
    return std::nullopt;
  return std::make_pair(static_cast<pid_t>(*pid), *number);
}

// While a process of this id exists (another user's, or one ended and not yet reaped, too).
bool writer_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

void remove_dead_writers_temps(int folder, std::string_view file_name,
                               const std::function<bool(std::uint64_t number)>& own_at_work) {
  UniqueFd listed(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
  if (!listed) return;
  DIR* listing = ::fdopendir(listed.get());
  if (!listing) return;
  (void)listed.release();  // the listing owns it now
  ::rewinddir(listing);
  std::vector<std::pair<std::string, std::pair<pid_t, std::uint64_t>>> found;  // removed once listed
  while (const dirent* entry = ::readdir(listing)) {
    if (auto writer = parse_writer_temp_name(entry->d_name, file_name)) found.emplace_back(entry->d_name, *writer);
  }
  ::closedir(listing);
  const pid_t self = ::getpid();
  for (const auto& [name, writer] : found) {
    const auto [pid, number] = writer;
    if (pid == self ? own_at_work(number) : writer_exists(pid)) continue;
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
      (void)::unlinkat(folder, name.c_str(), 0);
  }
}

}  // namespace velmor
