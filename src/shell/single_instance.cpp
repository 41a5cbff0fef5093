#include "shell/single_instance.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <expected>
#include <filesystem>
#include <limits>
#include <thread>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "velmor/base/file_io.h"
#include "velmor/base/log.h"
#include "velmor/base/paths.h"
#include "velmor/base/private_files.h"
#include "velmor/base/text.h"
#include "velmor/base/unique_fd.h"

namespace korvex::shell {
namespace {

using velmor::UniqueFd;

constexpr const char* kSocketName = "instance.sock";
// The prefix of the socket's own folder, made with a random rest by mkdtemp.
constexpr std::string_view kSocketFolderPrefix = "korvex-site-";
constexpr std::string_view kAck = "ok";
// How often a record that could not be written is tried again.
constexpr guint kRecordRetrySeconds = 2;
// Below the profile folder.
constexpr const char* kProfileInstanceDir = ".local/state/com.korvex.site";

velmor::Result<sockaddr_un> socket_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return velmor::fail("socket path too long: " + path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// The user other than this one that owns the entry at `path`, or the folder it leads to, with
// the path of what they own.
std::optional<std::pair<uid_t, std::filesystem::path>> other_owner_of(const std::filesystem::path& path) {
  const uid_t user = ::geteuid();
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && info.st_uid != user) return std::pair{info.st_uid, path};
  if (::stat(path.c_str(), &info) == 0 && info.st_uid != user) {
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::canonical(path, ec);
    return std::pair{info.st_uid, ec ? path : target};
  }
  return std::nullopt;
}

// The instance folder opened, after it has been made private; `top` and every folder between it
// and `dir` must be this user's too (a folder another user owns could have the instance folder
// taken out from under the lock). Else why not.
std::expected<velmor::UniqueFd, NoLock> open_instance_dir(const std::filesystem::path& dir,
                                                          const std::filesystem::path& top) {
  const auto refused = [&](const velmor::Error& error) {
    NoLock no{dir.string(), error.joined(), std::nullopt, ""};
    // The first folder of the chain that another user owns names them.
    std::vector<std::filesystem::path> chain{dir};
    for (std::filesystem::path at = dir; at != top && at.has_parent_path() && at.parent_path() != at;) {
      at = at.parent_path();
      chain.push_back(at);
    }
    for (auto it = chain.rbegin(); it != chain.rend() && !no.other_owner; ++it) {
      if (auto owner = other_owner_of(*it)) {
        no.other_owner = owner->first;
        no.other_owned = owner->second.string();
      }
    }
    return std::unexpected(std::move(no));
  };
  const auto check_above = [&]() -> velmor::Status {
    if (top == dir) return {};
    auto above = velmor::open_private_dir_to_read(dir.parent_path(), top);
    if (!above) return velmor::fail(std::move(above.error()));
    return {};
  };
  // Nothing is made below a folder of another user; and what was made is checked again.
  if (auto above = check_above(); !above) return refused(above.error());
  if (auto made = velmor::create_private_dirs(dir); !made) return refused(made.error());
  if (auto above = check_above(); !above) return refused(above.error());
  if (auto made = velmor::make_private_dir(dir); !made) return refused(made.error());
  velmor::UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return refused(velmor::os_error(errno));
  return fd;
}

// Whether the folder open at `fd` is still the one at `dir` (a folder removed and made again
// since it was opened would leave its lock on a folder nobody finds).
bool still_at(int fd, const std::filesystem::path& dir) {
  struct stat opened {}, named {};
  return ::fstat(fd, &opened) == 0 && ::stat(dir.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

// The lock file in the instance folder open at `folder`: a regular file of this user with no
// other link, readable by nobody else. One of another user (made before the folder was private)
// or with another name linked to it is replaced; one the user opened up is made private again.
// The flock is this file's: no other user can open it in the private folder, whatever of the
// folder they opened before it was made private.
velmor::Result<UniqueFd> open_lock_file(int folder, bool* made = nullptr) {
  const std::string name(kInstanceLockName);
  for (int attempt = 0; attempt < 3; ++attempt) {
    struct stat before {};
    if (made) *made = ::fstatat(folder, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0;
    UniqueFd fd(::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
    if (!fd) {
      if (errno == ELOOP || errno == EISDIR || errno == ENXIO) {
        if (::unlinkat(folder, name.c_str(), 0) != 0 && ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0 &&
            errno != ENOENT) {
          return velmor::fail(name + ": " + velmor::os_error_text(errno));
        }
        continue;
      }
      return velmor::fail(name + ": " + velmor::os_error_text(errno));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return velmor::fail(name + ": " + velmor::os_error_text(errno));
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || info.st_nlink != 1) {
      // (Another start replacing it too may have been first.)
      if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) {
        return velmor::fail(name + ": " + velmor::os_error_text(errno));
      }
      continue;
    }
    if ((info.st_mode & 07777) != 0600 && ::fchmod(fd.get(), 0600) != 0) {
      return velmor::fail(name + ": " + velmor::os_error_text(errno));
    }
    return fd;
  }
  return velmor::fail(name + ": replaced under this start");
}

// Whether the file open at `fd` is still the lock file of the folder open at `folder`.
bool lock_file_still_there(int folder, int fd) {
  struct stat opened {}, named {};
  return ::fstat(fd, &opened) == 0 &&
         ::fstatat(folder, std::string(kInstanceLockName).c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// The profile folder the instance folder `dir` lies in: <profile>/.local/state/com.korvex.site.
std::filesystem::path profile_of(const std::filesystem::path& dir) {
  const std::filesystem::path state = dir.parent_path();
  const std::filesystem::path local = state.parent_path();
  if (dir.filename() == "com.korvex.site" && state.filename() == "state" && local.filename() == ".local") {
    return local.parent_path();
  }
  return dir;
}

// The address of an abstract socket name (a leading NUL, not part of `name`).
std::pair<sockaddr_un, socklen_t> abstract_address(const std::string& name) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t length = std::min(name.size(), sizeof(address.sun_path) - 1);
  std::memcpy(address.sun_path + 1, name.data(), length);
  return {address, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length)};
}

// A connection to a copy of this user at one of the profile's names.
struct CopyAtName {
  UniqueFd fd;
  pid_t pid = 0;
};

// What is at an abstract name: nobody, a listener of this user (connected), or someone else
// (another user, or a queue so full that nobody can say whose it is).
enum class AtName { free, ours, other };
std::pair<AtName, CopyAtName> look_at_name(const std::string& name) {
  UniqueFd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!client) return {AtName::other, CopyAtName{}};
  const auto [address, length] = abstract_address(name);
  if (::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    return {errno == ECONNREFUSED || errno == ENOENT ? AtName::free : AtName::other, CopyAtName{}};
  }
  ucred cred{};
  socklen_t size = sizeof cred;
  if (::getsockopt(client.get(), SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || cred.uid != ::geteuid()) {
    return {AtName::other, CopyAtName{}};
  }
  return {AtName::ours, CopyAtName{std::move(client), cred.pid}};
}

// The running copy of this user at one of the profile's names, connected; none when no slot has one.
std::optional<CopyAtName> copy_at_names(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    auto [at, copy] = look_at_name(name);
    if (at == AtName::ours) return std::move(copy);
  }
  return std::nullopt;
}

// The first free name of the profile, bound and listening; or a copy of this user found at one;
// or neither, when other users hold every slot.
struct NameClaim {
  UniqueFd listener;
  std::string name;
  std::optional<CopyAtName> copy;
};
NameClaim claim_a_name(const std::vector<std::string>& names) {
  NameClaim claim;
  for (const std::string& name : names) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return claim;
    const auto [address, length] = abstract_address(name);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0) {
      // A queue long enough that later starts piling up at a stopped copy cannot fill it.
      if (::listen(fd.get(), SOMAXCONN) != 0) return claim;
      claim.listener = std::move(fd);
      claim.name = name;
      return claim;
    }
    if (errno != EADDRINUSE) return claim;
    auto [at, copy] = look_at_name(name);
    if (at == AtName::ours) {
      claim.copy = std::move(copy);
      return claim;
    }
  }
  return claim;
}

// The record of the copy at `dir`, read without making or changing anything there; empty when
// there is none or the folder is not this user's.
std::string record_at(const std::filesystem::path& dir) {
  UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat info {};
  if (!folder || ::fstat(folder.get(), &info) != 0 || info.st_uid != ::geteuid()) return {};
  auto text = velmor::read_regular_file_in(folder.get(), std::string(kInstanceRecordName));
  return text && *text ? **text : std::string();
}

std::string read_record(int folder) {
  auto text = velmor::read_regular_file_in(folder, std::string(kInstanceRecordName));
  return text && *text ? **text : std::string();
}

// Replaces the record whole: a reader meets the old one or the new one, never half of one.
bool write_record(int folder, const std::string& text) {
  const std::string temp = std::string(kInstanceRecordName) + ".tmp-" + std::to_string(::getpid());
  velmor::UniqueFd fd(::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return false;
  if (velmor::write_all(fd.get(), text) != 0 || ::close(fd.release()) != 0 ||
      ::renameat(folder, temp.c_str(), folder, std::string(kInstanceRecordName).c_str()) != 0) {
    ::unlinkat(folder, temp.c_str(), 0);
    return false;
  }
  return true;
}

// The socket a dead copy's record names, with its folder, when they are what a copy makes: a
// socket of this user in a folder of this user named "korvex-site-…", not a link.
void remove_stale_socket(const std::string& socket) {
  if (socket.empty()) return;
  const std::filesystem::path path(socket);
  const std::filesystem::path folder = path.parent_path();
  if (path.filename() != kSocketName || !folder.filename().string().starts_with(kSocketFolderPrefix)) return;
  const uid_t user = ::geteuid();
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != user) return;
  if (::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == user) ::unlink(path.c_str());
  ::rmdir(folder.c_str());
}

// Where the socket's folder may be made, in order: $XDG_RUNTIME_DIR when it is an absolute path
// to a folder of this user, then /tmp.
std::vector<std::string> default_socket_places() {
  std::vector<std::string> places;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat info {};
  if (runtime != nullptr && runtime[0] == '/' && ::stat(runtime, &info) == 0 && S_ISDIR(info.st_mode) &&
      info.st_uid == ::geteuid()) {
    places.emplace_back(runtime);
  }
  places.emplace_back("/tmp");
  return places;
}

// The listening socket, in a folder of its own made afresh (0700, a random name) in the first
// place that takes it; the errors of the places that did not, when none did.
struct Listener {
  velmor::UniqueFd fd;
  std::string path;
};
std::expected<Listener, std::string> listen_in_new_folder(const std::vector<std::string>& places) {
  std::string why;
  for (const std::string& place : places) {
    const std::string pattern = place + "/" + std::string(kSocketFolderPrefix) + "XXXXXX";
    const std::string path = pattern + "/" + kSocketName;
    const auto note = [&](const std::string& text) { why += (why.empty() ? "" : "; ") + text; };
    if (path.find('\n') != std::string::npos) {
      note(place + ": a line break in the path");
      continue;
    }
    auto address = socket_address(path);
    if (!address) {
      note(address.error().joined());
      continue;
    }
    std::vector<char> folder(pattern.begin(), pattern.end());
    folder.push_back('\0');
    if (::mkdtemp(folder.data()) == nullptr) {
      note("mkdtemp " + pattern + ": " + velmor::os_error_text(errno));
      continue;
    }
    Listener listener;
    listener.path = std::string(folder.data()) + "/" + kSocketName;
    std::memcpy(address->sun_path, listener.path.c_str(), listener.path.size() + 1);
    listener.fd.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener.fd || ::bind(listener.fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
        ::chmod(listener.path.c_str(), 0600) != 0 || ::listen(listener.fd.get(), 16) != 0) {
      note("socket " + listener.path + ": " + velmor::os_error_text(errno));
      ::unlink(listener.path.c_str());
      ::rmdir(folder.data());
      continue;
    }
    return listener;
  }
  return std::unexpected(why);
}

// Connected (without waiting) to the copy the record names, when the listener there is of this
// user and of that copy's process.
velmor::UniqueFd connect_to(const RunningCopy& copy) {
  if (copy.pid <= 0 || copy.socket.empty()) return {};
  auto address = socket_address(copy.socket);
  if (!address) return {};
  velmor::UniqueFd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!client || ::connect(client.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) return {};
  ucred cred{};
  socklen_t length = sizeof cred;
  if (::getsockopt(client.get(), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || cred.uid != ::geteuid() ||
      cred.pid != copy.pid) {
    return {};
  }
  return client;
}

// Milliseconds left until `deadline` (0 once it has passed).
int left_until(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Sends everything over the non-blocking socket `fd` before `deadline` (a stopped owner reads
// nothing, and its socket's buffer fills).
bool write_all(int fd, std::string_view data, std::chrono::steady_clock::time_point deadline) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const int left = left_until(deadline);
      if (left == 0) return false;
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, left) < 0 && errno != EINTR) return false;
      continue;
    }
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

velmor::Status hand_over_message(int fd, const std::string& payload, std::chrono::steady_clock::time_point deadline) {
  if (!write_all(fd, payload, deadline)) {
    return velmor::fail(errno == EAGAIN || errno == EWOULDBLOCK ? std::string("the running instance did not answer")
                                                                : "send to the running instance: " + velmor::os_error_text(errno));
  }
  ::shutdown(fd, SHUT_WR);
  std::string answer;
  char buffer[64];
  bool reading = true;
  while (true) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) {
      answer.append(buffer, static_cast<std::size_t>(n));
      if (answer.size() > 16) break;
      continue;
    }
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) break;  // the end, or a failed connection
    if (!reading) break;  // given up: nothing more can come
    const int left = left_until(deadline);
    if (left == 0) {
      // Nothing more is taken from here on; what the copy sent before still counts.
      ::shutdown(fd, SHUT_RD);
      reading = false;
      continue;
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, left) < 0 && errno != EINTR) break;
  }
  if (answer == kAck) return {};
  if (answer.empty()) return velmor::fail("the running instance did not answer");
  return velmor::fail("the running instance refused the hand-over");
}

namespace {

// A language tag as the page declares it ("zh-CN", "en"): letters, digits, "-" and "_".
bool is_language_tag(std::string_view text) {
  if (text.empty() || text.size() > 35) return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; });
}

}  // namespace

RunningCopy running_copy_from(std::string_view text) {
  RunningCopy copy;
  std::string_view lines[3];
  for (std::string_view& line : lines) {
    const auto end = text.find('\n');
    if (end == std::string_view::npos) return copy;  // cut short: nothing known
    line = text.substr(0, end);
    text.remove_prefix(end + 1);
  }
  const std::string_view digits = lines[0];
  if (digits.empty() || digits.size() > 10 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return copy;
  }
  const long pid = std::stol(std::string(digits));
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return copy;
  if (!lines[1].empty() && lines[1].front() != '/') return copy;
  copy.pid = static_cast<pid_t>(pid);
  copy.socket = std::string(lines[1]);
  if (is_language_tag(lines[2])) copy.language = std::string(lines[2]);
  return copy;
}

std::string record_of(const RunningCopy& copy) {
  return std::to_string(copy.pid) + "\n" + copy.socket + "\n" + copy.language + "\n";
}

std::string default_instance_dir() {
  auto profile = velmor::profile_dir();
  return profile ? (*profile / kProfileInstanceDir).string() : std::string();
}

std::optional<std::string> instance_socket_name(const std::string& profile, uid_t uid, unsigned slot) {
  struct stat info {};
  if (profile.empty() || ::stat(profile.c_str(), &info) != 0) return std::nullopt;
  char name[96];
  std::snprintf(name, sizeof name, "korvex-site/%u/%llx-%llx/%u", static_cast<unsigned>(uid),
                static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino), slot);
  return std::string(name);
}

std::string encode_instance_message(const SecondInstanceMessage& message) {
  nlohmann::json j = {{"cwd", message.cwd}, {"args", message.args}, {"startup_id", message.startup_id}};
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<SecondInstanceMessage> decode_instance_message(std::string_view text) {
  if (text.size() > kMaxInstanceMessageBytes) return std::nullopt;
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  auto cwd = j.find("cwd");
  auto args = j.find("args");
  auto startup = j.find("startup_id");
  if (cwd == j.end() || !cwd->is_string() || args == j.end() || !args->is_array()) return std::nullopt;
  SecondInstanceMessage message;
  message.cwd = cwd->get<std::string>();
  for (const auto& arg : *args) {
    if (!arg.is_string()) return std::nullopt;
    message.args.push_back(arg.get<std::string>());
  }
  if (startup != j.end()) {
    if (!startup->is_string()) return std::nullopt;
    message.startup_id = startup->get<std::string>();
  }
  return message;
}

// ---- warnings ------------------------------------------------------------------------------------

std::optional<std::string> WarningPace::next(const std::string& text, std::chrono::steady_clock::time_point now) {
  if (last_ && now - *last_ < kInterval) {
    ++left_out_;
    return std::nullopt;
  }
  std::string line = text;
  if (left_out_ > 0) line += " (" + std::to_string(left_out_) + " more since the last warning)";
  last_ = now;
  left_out_ = 0;
  return line;
}

// ---- server -------------------------------------------------------------------------------------

namespace {
struct Connection;
}  // namespace

struct InstanceServer::Impl {
  UniqueFd lock;       // the lock file, locked; goes last
  UniqueFd folder;     // the instance folder (the record's)
  std::string record;  // what the record says: pid, socket, the page's language
  UniqueFd listener;   // none when no socket could be made
  std::string socket_path;
  UniqueFd name_listener;  // the abstract name; none when other users hold every slot
  std::string socket_name;
  guint name_source = 0;         // watching name_listener; 0 while paused
  guint record_retry_source = 0;  // writing the record again after it could not be written
  bool folder_gone = false;       // the record is no longer written there
  UniqueFd record_watch;    // inotify on the instance folder
  guint record_source = 0;  // watching record_watch
  // Where the lock is claimed: the instance folder's path, the top of the chain of folders the
  // rule for private folders holds it to, and the profile folder.
  std::filesystem::path dir;
  std::filesystem::path rule_top;
  std::filesystem::path profile;
  UniqueFd claim_watch;            // inotify on the folders above the instance folder
  guint claim_source = 0;          // watching claim_watch
  guint claim_retry_source = 0;    // claiming the lock again after it could not be claimed
  bool claim_lost = false;         // another start holds the lock at the path: given up
  WarningPace claim_pace;
  // Between the claim and serve() the main loop does not run yet (the program opens its display
  // and its window meanwhile): a thread of its own keeps the claim, and ends when the copy serves.
  std::thread early_keeper;
  UniqueFd early_stop;         // an eventfd: the early keeper ends
  bool on_main_loop = false;   // the claim is kept on the main loop (the copy serves)
  bool claim_retry_wanted = false;  // the early keeper tries again in a while
  std::function<bool(uid_t)> peer_allowed;
  std::chrono::milliseconds message_timeout{5000};
  std::size_t max_connections = 4;
  std::function<void(const std::string&)> warn;
  std::function<std::chrono::steady_clock::time_point()> now;
  WarningPace refused_pace;
  WarningPace accept_pace;
  WarningPace gave_up_pace;
  WarningPace record_pace;
  guint accept_source = 0;  // watching the listener; 0 while paused
  guint resume_source = 0;  // a paused listener's restart after a failed accept
  std::unordered_set<Connection*> open;  // connections being read
  std::shared_ptr<std::function<void(SecondInstanceMessage)>> on_message;

  void warn_paced(WarningPace& pace, const std::string& text) {
    if (auto line = pace.next(text, now())) warn(*line);
  }
  void watch_listener();
  void pause_listener();
  void accept_all();
  void accept_from(int fd, const std::string& where);
  // Writes the record again in a while (it could not be written now).
  void retry_record();
  // The record as this copy wrote it, written again when it is not.
  void keep_record();
  void on_folder_events();
  // Watches the instance folder (its record and lock) and every folder above it up to the profile
  // folder, and the folder the profile folder lies in (for a profile folder made again).
  void watch_claim();
  // The lock kept where a later start looks for it: when the lock file at the instance folder's
  // path is no longer this copy's, the folder is made again and the lock taken there.
  void keep_claim();
  void retry_claim();
  // Reads both watches on the main loop.
  void attach_watches();
  // The early keeper: started by the claim, ended (and joined) by serve() or the destructor.
  void start_early_keeper();
  void stop_early_keeper();
};

namespace {

// One peer's hand-over being read. Ends (and frees its slot) on the message's end, on an error,
// past the size limit or the message timeout.
struct Connection {
  InstanceServer::Impl* server;
  UniqueFd fd;
  std::string received;
  guint read_source = 0;
  guint timeout_source = 0;

  ~Connection() {
    if (read_source) g_source_remove(read_source);
    if (timeout_source) g_source_remove(timeout_source);
  }
};

void end_connection(Connection* c) {
  InstanceServer::Impl* server = c->server;
  server->open.erase(c);
  delete c;
  if (server->resume_source == 0) server->watch_listener();
}

gboolean on_connection_timeout(gpointer data) {
  auto* c = static_cast<Connection*>(data);
  c->timeout_source = 0;  // removed by returning G_SOURCE_REMOVE
  end_connection(c);
  return G_SOURCE_REMOVE;
}

gboolean on_connection_readable(gint, GIOCondition, gpointer data) {
  auto* c = static_cast<Connection*>(data);
  char chunk[4096];
  while (true) {
    const ssize_t n = ::recv(c->fd.get(), chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
    if (n < 0) break;  // a failed connection: dropped
    if (n > 0) {
      c->received.append(chunk, static_cast<std::size_t>(n));
      if (c->received.size() > kMaxInstanceMessageBytes) break;  // over-long: dropped unanswered
      continue;
    }
    // The peer has sent everything.
    std::optional<SecondInstanceMessage> message = decode_instance_message(c->received);
    // Taken only when its sender hears so: one that gave up waiting (its socket is closed) was
    // told nothing happened, and its hand-off must not be acted on now.
    if (message && ::send(c->fd.get(), kAck.data(), kAck.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
                       static_cast<ssize_t>(kAck.size())) {
      auto on_message = c->server->on_message;
      c->read_source = 0;
      end_connection(c);
      if (on_message && *on_message) (*on_message)(std::move(*message));
      return G_SOURCE_REMOVE;
    }
    if (message) {
      c->server->warn_paced(c->server->gave_up_pace,
                            "a later start gave up waiting before its arguments were read; they are dropped");
    }
    break;
  }
  c->read_source = 0;
  end_connection(c);
  return G_SOURCE_REMOVE;
}

gboolean on_listener_readable(gint, GIOCondition, gpointer data) {
  static_cast<InstanceServer::Impl*>(data)->accept_all();
  return G_SOURCE_CONTINUE;
}

}  // namespace

void InstanceServer::Impl::watch_listener() {
  if (accept_source == 0 && listener) accept_source = g_unix_fd_add(listener.get(), G_IO_IN, on_listener_readable, this);
  if (name_source == 0 && name_listener) {
    name_source = g_unix_fd_add(name_listener.get(), G_IO_IN, on_listener_readable, this);
  }
}

void InstanceServer::Impl::pause_listener() {
  if (accept_source != 0) g_source_remove(accept_source);
  if (name_source != 0) g_source_remove(name_source);
  accept_source = 0;
  name_source = 0;
}

void InstanceServer::Impl::accept_all() {
  if (name_listener) accept_from(name_listener.get(), "@" + socket_name);
  if (listener && resume_source == 0) accept_from(listener.get(), socket_path);
  // Every slot is taken: further peers wait in the sockets' queues until one is free.
  if (open.size() >= max_connections) pause_listener();
}

void InstanceServer::Impl::accept_from(int listening, const std::string& where) {
  while (open.size() < max_connections && resume_source == 0) {
    UniqueFd fd(::accept4(listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      // Out of descriptors (or worse): stop looking for a second, instead of spinning on it.
      warn_paced(accept_pace, "accept " + where + ": " + velmor::os_error_text(errno));
      pause_listener();
      resume_source = g_timeout_add_seconds(1, [](gpointer data) -> gboolean {
        auto* impl = static_cast<Impl*>(data);
        impl->resume_source = 0;
        if (impl->open.size() < impl->max_connections) impl->watch_listener();
        return G_SOURCE_REMOVE;
      }, this);
      return;
    }
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || !peer_allowed(cred.uid)) {
      warn_paced(refused_pace, "refused a connection from uid " + std::to_string(cred.uid));
      continue;  // closed unanswered
    }
    auto* c = new Connection{this, std::move(fd), {}, 0, 0};
    open.insert(c);
    c->read_source = g_unix_fd_add(c->fd.get(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                   on_connection_readable, c);
    c->timeout_source = g_timeout_add(static_cast<guint>(message_timeout.count()), on_connection_timeout, c);
  }
}

void InstanceServer::Impl::keep_record() {
  if (folder_gone || read_record(folder.get()) == record) return;
  if (!write_record(folder.get(), record)) {
    const int error = errno;
    struct stat info {};
    if (::fstat(folder.get(), &info) == 0 && info.st_nlink == 0) {
      folder_gone = true;  // removed: its removal is told once the folder's own event comes
      return;
    }
    warn_paced(record_pace, "the record of this copy could not be written again: " + velmor::os_error_text(error));
    retry_record();
  }
}

void InstanceServer::Impl::retry_record() {
  if (record_retry_source != 0 || folder_gone) return;
  record_retry_source = g_timeout_add_seconds(kRecordRetrySeconds, [](gpointer data) -> gboolean {
    auto* impl = static_cast<Impl*>(data);
    impl->record_retry_source = 0;
    impl->keep_record();
    return G_SOURCE_REMOVE;
  }, this);
}

void InstanceServer::Impl::on_folder_events() {
  alignas(inotify_event) char events[4096];
  bool record_touched = false;
  bool claim_touched = false;
  for (;;) {
    const ssize_t got = ::read(record_watch.get(), events, sizeof events);
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if (event->mask & (IN_Q_OVERFLOW)) record_touched = true;
      if (event->len > 0 && kInstanceRecordName == event->name) record_touched = true;
      if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) folder_gone = true;
      if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_Q_OVERFLOW)) claim_touched = true;
      if (event->len > 0 && kInstanceLockName == event->name && (event->mask & (IN_DELETE | IN_MOVED_FROM)))
        claim_touched = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  if (claim_touched) keep_claim();
  if (record_touched) keep_record();
}

void InstanceServer::Impl::watch_claim() {
  if (record_source != 0) g_source_remove(record_source);
  if (claim_source != 0) g_source_remove(claim_source);
  record_source = 0;
  claim_source = 0;
  record_watch.reset(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  const std::string watched = "/proc/self/fd/" + std::to_string(folder.get());
  if (record_watch &&
      ::inotify_add_watch(record_watch.get(), watched.c_str(),
                          IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF) < 0) {
    record_watch.reset();
  }
  claim_watch.reset(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (claim_watch) {
    // Each folder above the instance folder, up to the profile folder: moved or removed, the
    // instance folder is no longer at its path.
    std::filesystem::path at = dir;
    while (at != profile && at.has_parent_path() && at.parent_path() != at) {
      at = at.parent_path();
      (void)::inotify_add_watch(claim_watch.get(), at.c_str(), IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
    }
    // A profile folder made again (its old one moved aside) appears in the folder above it.
    if (profile.has_parent_path() && profile.parent_path() != profile) {
      (void)::inotify_add_watch(claim_watch.get(), profile.parent_path().c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
    }
  }
  if (on_main_loop) attach_watches();  // else once the copy serves
}

void InstanceServer::Impl::attach_watches() {
  const auto on_events = [](gint, GIOCondition, gpointer data) -> gboolean {
    static_cast<Impl*>(data)->on_folder_events();
    return G_SOURCE_CONTINUE;
  };
  if (record_watch && record_source == 0) record_source = g_unix_fd_add(record_watch.get(), G_IO_IN, on_events, this);
  if (claim_watch && claim_source == 0) {
    claim_source = g_unix_fd_add(claim_watch.get(), G_IO_IN, [](gint fd, GIOCondition, gpointer data) -> gboolean {
      alignas(inotify_event) char events[4096];
      while (::read(fd, events, sizeof events) > 0) {
      }
      static_cast<Impl*>(data)->keep_claim();
      return G_SOURCE_CONTINUE;
    }, this);
  }
}

void InstanceServer::Impl::start_early_keeper() {
  early_stop.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!early_stop) return;  // kept from serve() on only
  early_keeper = std::thread([this] {
    alignas(inotify_event) char events[4096];
    for (;;) {
      pollfd ready[3] = {{early_stop.get(), POLLIN, 0}, {claim_watch.get(), POLLIN, 0}, {record_watch.get(), POLLIN, 0}};
      const int polled = ::poll(ready, 3, claim_retry_wanted ? static_cast<int>(kRecordRetrySeconds * 1000) : -1);
      if (polled < 0 && errno != EINTR) return;
      if (ready[0].revents != 0) return;
      // The record's own events are for the main loop's keeper: serve() writes it again anyway.
      for (int i = 1; i < 3; ++i) {
        if (ready[i].revents != 0) {
          while (::read(ready[i].fd, events, sizeof events) > 0) {
          }
        }
      }
      claim_retry_wanted = false;
      keep_claim();
    }
  });
}

void InstanceServer::Impl::stop_early_keeper() {
  if (!early_keeper.joinable()) return;
  const std::uint64_t one = 1;
  (void)!::write(early_stop.get(), &one, sizeof one);
  early_keeper.join();
  early_stop.reset();
}

void InstanceServer::Impl::retry_claim() {
  if (!on_main_loop) {
    claim_retry_wanted = !claim_lost;
    return;
  }
  if (claim_retry_source != 0 || claim_lost) return;
  claim_retry_source = g_timeout_add_seconds(kRecordRetrySeconds, [](gpointer data) -> gboolean {
    auto* impl = static_cast<Impl*>(data);
    impl->claim_retry_source = 0;
    impl->keep_claim();
    return G_SOURCE_REMOVE;
  }, this);
}

void InstanceServer::Impl::keep_claim() {
  if (claim_lost || dir.empty()) return;
  if (still_at(folder.get(), dir) && lock_file_still_there(folder.get(), lock.get())) {
    folder_gone = false;
    return;
  }
  const std::string where = dir.string();
  // The profile folder itself is never made here: it is the user's to make again.
  struct stat profile_info {};
  if (profile != dir && (::stat(profile.c_str(), &profile_info) != 0 || !S_ISDIR(profile_info.st_mode))) {
    warn_paced(claim_pace, "the profile folder " + profile.string() +
                               " is gone while this copy runs; its lock is taken again once the folder is back");
    retry_claim();
    return;
  }
  const auto not_now = [&](const std::string& why) {
    warn_paced(claim_pace, "the instance folder " + where + " was removed or moved while this copy runs, and its lock "
                           "cannot be taken there again yet: " + why);
    retry_claim();
  };
  auto opened = open_instance_dir(dir, rule_top);
  if (!opened) return not_now(opened.error().reason);
  auto new_lock = open_lock_file(opened->get());
  if (!new_lock) return not_now(new_lock.error().joined());
  if (::flock(new_lock->get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return not_now(velmor::os_error_text(errno));
    claim_lost = true;
    warn("the instance folder " + where + " was removed or moved while this copy runs, and another start took the "
         "profile's lock there first: two copies of KorVEX Site may now run on this profile");
    return;
  }
  if (!still_at(opened->get(), dir) || !lock_file_still_there(opened->get(), new_lock->get())) {
    return not_now("replaced again while it was taken");
  }
  // What this copy left at the old place names it no more.
  ::unlinkat(folder.get(), std::string(kInstanceRecordName).c_str(), 0);
  folder = std::move(*opened);
  lock = std::move(*new_lock);
  folder_gone = false;
  if (!write_record(folder.get(), record)) retry_record();
  watch_claim();
  warn("the instance folder " + where + " was removed or moved while this copy runs; this copy made it again and "
       "holds the profile's lock there");
}

InstanceServer::~InstanceServer() {
  if (!impl_) return;
  impl_->stop_early_keeper();
  if (impl_->record_source != 0) g_source_remove(impl_->record_source);
  if (impl_->record_retry_source != 0) g_source_remove(impl_->record_retry_source);
  if (impl_->claim_source != 0) g_source_remove(impl_->claim_source);
  if (impl_->claim_retry_source != 0) g_source_remove(impl_->claim_retry_source);
  impl_->pause_listener();
  if (impl_->resume_source != 0) g_source_remove(impl_->resume_source);
  for (Connection* c : impl_->open) delete c;
  // The record goes while the lock is still held, so no later copy's record is ever removed.
  ::unlinkat(impl_->folder.get(), std::string(kInstanceRecordName).c_str(), 0);
  if (!impl_->socket_path.empty()) {
    ::unlink(impl_->socket_path.c_str());
    ::rmdir(std::filesystem::path(impl_->socket_path).parent_path().c_str());
  }
  // The lock goes with the folder's descriptor.
}

void InstanceServer::serve(std::function<void(SecondInstanceMessage)> on_message) {
  impl_->on_message = std::make_shared<std::function<void(SecondInstanceMessage)>>(std::move(on_message));
  impl_->stop_early_keeper();
  impl_->on_main_loop = true;
  impl_->watch_listener();
  impl_->attach_watches();
  // Whatever happened to the lock and the record before the copy served.
  impl_->keep_claim();
  if (impl_->record_watch) impl_->keep_record();
}

std::size_t InstanceServer::connections() const { return impl_ ? impl_->open.size() : 0; }

const std::string& InstanceServer::socket_path() const { return impl_->socket_path; }

const std::string& InstanceServer::socket_name() const { return impl_->socket_name; }

void InstanceServer::record_page_language(std::string_view language) {
  if (!impl_ || !is_language_tag(language)) return;
  RunningCopy copy = running_copy_from(impl_->record);
  copy.language = std::string(language);
  impl_->record = record_of(copy);
  if (!impl_->folder_gone && !write_record(impl_->folder.get(), impl_->record)) impl_->retry_record();
}

// ---- claim --------------------------------------------------------------------------------------

velmor::Result<InstanceClaim> InstanceClaim::claim(const SecondInstanceMessage& message, InstanceOptions options) {
  const bool default_dir = options.dir.empty();
  const std::filesystem::path dir = default_dir ? default_instance_dir() : options.dir;
  if (dir.empty()) {
    InstanceClaim claim;
    claim.no_lock = NoLock{"", std::string(velmor::kHomeDirNotFound), std::nullopt, ""};
    return claim;
  }
  // The default folder's parents below the profile folder are the user's own as well.
  const std::filesystem::path top = default_dir ? dir.parent_path().parent_path() : dir;
  // The profile's abstract names, looked at before anything else.
  std::vector<std::string> names;
  const std::string profile = options.profile.empty() ? profile_of(dir).string() : options.profile;
  for (unsigned slot = 0; slot < kInstanceNameSlots; ++slot) {
    if (auto name = instance_socket_name(profile, ::geteuid(), slot)) names.push_back(std::move(*name));
  }

  const std::string payload = encode_instance_message(message);
  const auto too_long = [&] {
    InstanceClaim claim;
    claim.refused = "KorVEX Site is already running and this start's arguments are too long to hand over to it (" +
                    std::to_string(payload.size()) + " bytes, at most " + std::to_string(kMaxInstanceMessageBytes) +
                    "); nothing was started";
    return claim;
  };
  const auto deadline = std::chrono::steady_clock::now() + options.wait_for_owner;
  // A copy found at a name: handed over, or (its time up) told as not answering. None: look again.
  const auto hand_to = [&](CopyAtName copy) -> std::optional<InstanceClaim> {
    // Only a hand-over is limited in size; the first instance may have any arguments. A start
    // that cannot be handed over must not run beside the first copy either.
    if (payload.size() > kMaxInstanceMessageBytes) return too_long();
    if (hand_over_message(copy.fd.get(), payload, deadline)) {
      InstanceClaim claim;
      claim.forwarded = true;
      return claim;
    }
    if (std::chrono::steady_clock::now() < deadline) return std::nullopt;
    InstanceClaim claim;
    RunningCopy recorded = running_copy_from(record_at(dir));
    claim.unanswered = RunningCopy{copy.pid, "", recorded.pid == copy.pid ? recorded.language : std::string()};
    return claim;
  };
  UniqueFd folder;
  UniqueFd lock;
  bool lock_made = false;  // this start made the lock file (no copy had it there)
  while (true) {
    // A copy of this user at one of the profile's names is the running copy, wherever its folder went.
    if (auto copy = copy_at_names(names)) {
      if (auto outcome = hand_to(std::move(*copy))) return std::move(*outcome);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    if (!folder) {
      auto opened = open_instance_dir(dir, top);
      if (!opened) {
        InstanceClaim claim;
        claim.no_lock = std::move(opened.error());
        return claim;
      }
      folder = std::move(*opened);
    }
    if (!lock) {
      auto opened = open_lock_file(folder.get(), &lock_made);
      if (!opened) {
        InstanceClaim claim;
        claim.no_lock = NoLock{dir.string(), dir.string() + "/" + opened.error().joined(), std::nullopt, ""};
        return claim;
      }
      lock = std::move(*opened);
    }
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
      if (!still_at(folder.get(), dir) || !lock_file_still_there(folder.get(), lock.get())) {
        // Removed or replaced since it was opened: the lock of the folder there counts.
        lock.reset();
        folder.reset();
        continue;
      }
      NameClaim named = claim_a_name(names);
      if (named.copy) {
        // A copy runs whose folder went from under it: this start is a later one after all.
        lock.reset();
        if (auto outcome = hand_to(std::move(*named.copy))) return std::move(*outcome);
        continue;
      }
      // First instance (or the previous owner died): what a dead owner left goes.
      remove_stale_socket(running_copy_from(read_record(folder.get())).socket);
      InstanceClaim claim;
      claim.server.reset(new InstanceServer());
      claim.server->impl_ = std::make_unique<InstanceServer::Impl>();
      auto& impl = *claim.server->impl_;
      uid_t own = ::geteuid();
      impl.peer_allowed = options.peer_allowed ? std::move(options.peer_allowed)
                                               : std::function<bool(uid_t)>([own](uid_t uid) { return uid == own; });
      impl.message_timeout = options.message_timeout;
      impl.max_connections = std::max<std::size_t>(1, options.max_connections);
      impl.warn = options.warn ? std::move(options.warn)
                               : std::function<void(const std::string&)>(
                                     [](const std::string& line) { velmor::log_line(kSingleInstanceTag, line); });
      impl.now = options.now ? std::move(options.now) : std::function<std::chrono::steady_clock::time_point()>(
                                                            [] { return std::chrono::steady_clock::now(); });
      impl.name_listener = std::move(named.listener);
      impl.socket_name = std::move(named.name);
      if (!impl.name_listener) {
        impl.warn(names.empty() ? std::string("the profile folder cannot be looked at, so this copy has no socket name")
                                : "other users hold every socket name of this profile; later starts find this copy "
                                  "through its record only");
        // Nor could this start have found a copy whose instance folder went before it took its
        // lock again: say so where someone looking for two copies will read it.
        if (!names.empty() && lock_made) {
          impl.warn("this start made the profile's lock afresh in " + dir.string() +
                    " and no socket name was free to look for a running copy at");
        }
      }
      auto listener = listen_in_new_folder(options.socket_places.empty() ? default_socket_places() : options.socket_places);
      if (listener) {
        impl.listener = std::move(listener->fd);
        impl.socket_path = std::move(listener->path);
      } else if (impl.name_listener) {
        impl.warn("no socket file for later starts (" + listener.error() + "); they reach this copy by its socket's name");
      } else {
        impl.warn("no socket for later starts (" + listener.error() +
                  "); a later start on this profile is told that this copy does not answer");
      }
      impl.record = record_of({::getpid(), impl.socket_path, ""});
      if (!write_record(folder.get(), impl.record)) {
        impl.warn("the record of this copy could not be written: " + velmor::os_error_text(errno));
      }
      impl.folder = std::move(folder);
      impl.lock = std::move(lock);
      impl.dir = dir;
      impl.rule_top = top;
      impl.profile = profile;
      impl.watch_claim();
      impl.start_early_keeper();
      return claim;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      InstanceClaim claim;
      claim.no_lock = NoLock{dir.string(), "lock " + dir.string() + "/" + std::string(kInstanceLockName) + ": " +
                                               velmor::os_error_text(errno),
                             std::nullopt, ""};
      return claim;
    }
    if (payload.size() > kMaxInstanceMessageBytes) return too_long();

    // The lock is held and no copy of this user is at a name: the holder is still starting, or
    // other users hold every name; its record says where else it listens. Non-blocking: the queue
    // of a stopped owner's socket fills, and a blocking connect would wait for it for good.
    if (UniqueFd client = connect_to(running_copy_from(read_record(folder.get())))) {
      if (velmor::Status handed = hand_over_message(client.get(), payload, deadline)) {
        InstanceClaim claim;
        claim.forwarded = true;
        return claim;
      }
      // Not taken: the owner may be shutting down (its lock is about to be free), stopped or busy.
    }
    // The owner is still starting (no record or socket yet), shutting down, just died, stopped,
    // hung or without a socket: look again shortly. At the end, a lock still held means a live
    // copy that did not answer.
    if (std::chrono::steady_clock::now() >= deadline) {
      if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) continue;  // it ended meanwhile: take over
      InstanceClaim claim;
      claim.unanswered = running_copy_from(read_record(folder.get()));
      return claim;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace korvex::shell
