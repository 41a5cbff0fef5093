#include "velmor/session/session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "velmor/base/file_io.h"
#include "velmor/base/json_record.h"
#include "velmor/base/log.h"
#include "velmor/base/paths.h"
#include "velmor/base/private_files.h"
#include "velmor/base/text.h"
#include "velmor/base/unique_fd.h"

namespace velmor {

namespace json_record {
template <>
struct Description<Session> {
  static constexpr std::string_view name = "Session";
  static constexpr std::array fields{
      field<&Session::version>("version", FieldKind::required),
      field<&Session::access_token>("accessToken", FieldKind::required),
      field<&Session::refresh_token>("refreshToken", FieldKind::required),
      field<&Session::id_token>("idToken", FieldKind::optional),
      field<&Session::expires_at>("expiresAt", FieldKind::required),
      field<&Session::org_id>("orgId", FieldKind::optional),
      field<&Session::user_key>("userKey", FieldKind::optional),
      field<&Session::scopes>("scopes", FieldKind::defaulted),
      field<&Session::updated_at>("updatedAt", FieldKind::required),
      field<&Session::updated_by>("updatedBy", FieldKind::required),
  };
};
}  // namespace json_record

namespace {

SessionState snapshot_of(Session session) {
  SessionState state;
  state.owner_key = session_owner_key(session);
  state.access_token = std::move(session.access_token);
  state.refresh_token = std::move(session.refresh_token);
  state.scopes = std::move(session.scopes);
  state.updated_by = std::move(session.updated_by);
  state.id_token = std::move(session.id_token);
  state.org_id = std::move(session.org_id);
  state.expires_at = session.expires_at;
  state.updated_at = session.updated_at;
  state.logged_out = false;
  return state;
}

SessionState logged_out_snapshot() {
  SessionState state;
  state.updated_by = "logout";
  state.logged_out = true;
  return state;
}

}  // namespace

std::filesystem::path session_runtime_dir() {
  if (const char* value = std::getenv(std::string(kSessionDirVariable).c_str())) return std::filesystem::path(value);
  if (auto dir = openclaw_runtime_dir()) return *dir;
  return std::filesystem::path(".");
}

namespace {

Result<Session> decode_session_text(const std::string& text) {
  if (!text_is_utf8(text)) return fail("stream did not contain valid UTF-8");
  auto decoded = decode_json_record<Session>(text);
  if (!decoded) return fail(decoded.error().text());
  return std::move(*decoded);
}

// The session in the open file `fd` (a regular file only).
Result<Session> parse_session_text(int fd) {
  auto text = read_open_regular_file(fd);
  if (!text) return std::unexpected(std::move(text.error()));
  return decode_session_text(*text);
}

}  // namespace

Result<Session> parse_session_file(const std::filesystem::path& file) {
  // Only a regular file is read: a FIFO in its place would block the start until some
  // writer appeared.
  auto text = read_regular_file(file);
  if (!text) return std::unexpected(std::move(text.error()));
  return decode_session_text(*text);
}

namespace {

// The session folder, opened to read its files: the folder the later reads are made in, whatever
// its path names by then. The default folder (the runtime folder) is opened only when it and the
// korvex home above it pass the rule for private folders: a session in a folder of another user,
// or reached through a link of one, names nobody here, and the refusal says which folder is whose.
// A folder named by KORVEX_SESSION_RUNTIME_DIR is taken as it is given, when it opens. None: nothing there.
Result<std::optional<UniqueFd>> open_session_dir(const std::filesystem::path& dir) {
  if (std::getenv(std::string(kSessionDirVariable).c_str()) != nullptr) {
    const std::filesystem::path named = dir.empty() ? std::filesystem::path(".") : dir;
    UniqueFd fd(::open(named.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) return std::optional<UniqueFd>(std::move(fd));
    // Nothing at the path is no session; a folder that is there but cannot be opened (another
    // user's, a file in its place, a link that leads where nothing is) is said as refused.
    const int code = errno;
    struct stat place {};
    if (code == ENOENT && ::lstat(named.c_str(), &place) != 0) return std::optional<UniqueFd>();
    Error refused = folder_open_refusal(named, code);
    log_line(kOpenclawTag, "session not read: " + refused.joined());
    return fail(std::move(refused));
  }
  auto opened = open_private_dir_to_read(dir, dir.parent_path());
  if (!opened) {
    // The system's words alone (a file in a folder's place) do not say which folder: the first
    // of the two that is no folder.
    if (!opened.error().joined().starts_with("/")) {
      std::filesystem::path named = dir;
      struct stat info {};
      if (::stat(dir.parent_path().c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) named = dir.parent_path();
      opened = fail(named.string() + ": " + opened.error().joined());
    }
    log_line(kOpenclawTag, "session not read: " + opened.error().joined());
  }
  return opened;
}

// Whether another process has the open file `fd` open for writing: a read lease is refused
// while anyone does. None when the system cannot say (leases switched off, a file system without
// them). A writer that opens the file while the lease is held waits for it, and the lease holder
// is signalled with SIGURG (ignored unless handled) instead of SIGIO, which would end the program.
std::optional<bool> open_for_writing_elsewhere(int fd) {
  if (::fcntl(fd, F_SETSIG, SIGURG) != 0) return std::nullopt;
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
    (void)::fcntl(fd, F_SETLEASE, F_UNLCK);
    return false;
  }
  if (errno == EAGAIN) return true;
  return std::nullopt;
}

// The cancellation of the gateway start whose thread reads the session (SessionReadScope).
thread_local const CancelToken* read_cancel = nullptr;

bool read_cancelled() { return read_cancel != nullptr && read_cancel->cancelled(); }

// Waits until the folder watched by `watch` reports a change to the session file, `deadline`, or
// the start's cancellation.
void wait_for_session_change(int watch, std::chrono::steady_clock::time_point deadline) {
  alignas(inotify_event) char events[4096];
  for (;;) {
    if (read_cancelled()) return;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd ready{watch, POLLIN, 0};
    // In slices, to see the start's cancellation.
    const int polled = ::poll(&ready, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 200)));
    if (polled < 0 && errno != EINTR) return;
    if (polled <= 0) continue;
    const ssize_t got = ::read(watch, events, sizeof events);
    if (got <= 0) continue;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if ((event->mask & IN_Q_OVERFLOW) || (event->len > 0 && kSessionFileName == event->name)) return;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

// Whether the folder open at `folder` changed within kSessionRecentChange (a writer at work in it).
bool changed_just_now(int folder) {
  struct stat info {};
  timespec now {};
  if (::fstat(folder, &info) != 0 || ::clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  const auto since = std::chrono::seconds(now.tv_sec - info.st_mtim.tv_sec) +
                     std::chrono::nanoseconds(now.tv_nsec - info.st_mtim.tv_nsec);
  return since < kSessionRecentChange && since > -kSessionRecentChange;
}

bool logout_marker_in(int folder) {
  struct stat marker {};
  return ::fstatat(folder, std::string(kLogoutMarkerName).c_str(), &marker, AT_SYMLINK_NOFOLLOW) == 0;
}

// Whether the file open at `fd` is still the session file of the folder open at `folder`.
bool still_named(int folder, int fd) {
  struct stat opened {}, named {};
  return ::fstat(fd, &opened) == 0 &&
         ::fstatat(folder, std::string(kSessionFileName).c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// Why a session file that is there could not be read, in words that never quote it.
std::string why_unreadable(int fd) {
  auto text = read_open_regular_file(fd);
  if (!text) return text.error().joined();
  if (text->starts_with("\xEF\xBB\xBF")) return "it begins with a byte-order mark";
  if (!text_is_utf8(*text)) return "it is not UTF-8 text";
  return "it holds no session record";
}

// What the session folder holds: the session, or why its file could not be read (none: no file).
struct SessionRead {
  std::optional<Session> session;
  std::optional<std::string> unreadable;
};

// The session in the folder open at `folder`. Another program writes the file, maybe in place: a
// text that does not decode while that program still has the file open for writing is half
// written, so the file is read again once it has been written (closed, or another put in its
// place), for at most `writer_wait` or until the start is cancelled. A file missing just after the
// folder changed (a writer that removes the old file before it renames the new one in) is looked
// for again as names arrive, for at most kSessionMissingWait. A text that does not decode once
// no one writes it stays undecodable.
SessionRead session_in(int folder, std::chrono::milliseconds writer_wait) {
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + writer_wait;
  const auto missing_deadline = start + kSessionMissingWait;
  UniqueFd watch;
  const auto watched = [&]() -> bool {
    if (watch) return true;
    // Watched before the next read, so that the writer's close or rename cannot fall between the two.
    watch.reset(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    const std::string folder_path = "/proc/self/fd/" + std::to_string(folder);
    if (!watch || ::inotify_add_watch(watch.get(), folder_path.c_str(),
                                      IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE) < 0) {
      watch.reset();
      return false;
    }
    return true;
  };
  bool missing_looked_for = false;
  for (;;) {
    UniqueFd file(::openat(folder, std::string(kSessionFileName).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file) {
      const int error = errno;
      if (error != ENOENT) return {std::nullopt, os_error_text(error)};
      if (std::chrono::steady_clock::now() >= missing_deadline || read_cancelled()) return {};
      if (!missing_looked_for) {
        // Only a folder a writer is at work in: a file that is simply not there costs no wait.
        if (!changed_just_now(folder) || logout_marker_in(folder)) return {};
        missing_looked_for = true;
        if (!watched()) return {};
        continue;
      }
      wait_for_session_change(watch.get(), missing_deadline);
      continue;
    }
    auto session = parse_session_text(file.get());
    if (session) return {std::move(*session), std::nullopt};
    const auto unreadable = [&] {
      (void)::lseek(file.get(), 0, SEEK_SET);
      return SessionRead{std::nullopt, why_unreadable(file.get())};
    };
    if (open_for_writing_elsewhere(file.get()) != true) {
      // What was read may be a file the launcher has since removed or replaced (the name is then
      // looked at again); only the file still at the name is what the launcher left.
      if (!still_named(folder, file.get()) && std::chrono::steady_clock::now() < deadline && !read_cancelled()) continue;
      // The writer may have written its last bytes and closed the file between the read and the
      // check: what the file holds now that nobody writes it is what it left.
      (void)::lseek(file.get(), 0, SEEK_SET);
      if (auto settled = parse_session_text(file.get())) return {std::move(*settled), std::nullopt};
      if (open_for_writing_elsewhere(file.get()) != true) return unreadable();
      // A writer has opened it again since: waited for like any other.
    }
    if (std::chrono::steady_clock::now() >= deadline || read_cancelled()) return unreadable();
    if (!watch) {
      if (!watched()) return unreadable();
      continue;
    }
    wait_for_session_change(watch.get(), deadline);
  }
}

// What the session folder says, read in the one folder the rule opened; the rule's refusal as
// the error. `unreadable` tells why a session file that is there was not read.
Result<std::optional<SessionState>> read_session_state_in_folder(std::chrono::milliseconds writer_wait,
                                                                std::optional<std::string>* unreadable = nullptr) {
  const auto dir = session_runtime_dir();
  VELMOR_TRY(std::optional<UniqueFd> folder, open_session_dir(dir));
  if (!folder) return std::optional<SessionState>();
  SessionRead read = session_in(folder->get(), writer_wait);
  if (read.session) return std::optional<SessionState>(snapshot_of(std::move(*read.session)));
  if (logout_marker_in(folder->get())) return std::optional<SessionState>(logged_out_snapshot());
  if (unreadable && read.unreadable) *unreadable = (dir / kSessionFileName).string() + ": " + *read.unreadable;
  return std::optional<SessionState>();
}

}  // namespace

SessionReadScope::SessionReadScope(const CancelToken& cancel) : previous_(read_cancel) { read_cancel = &cancel; }

SessionReadScope::~SessionReadScope() { read_cancel = previous_; }

std::optional<Session> read_session_file() {
  const auto dir = session_runtime_dir();
  auto folder = open_session_dir(dir);
  if (!folder || !*folder) return std::nullopt;
  return session_in((*folder)->get(), kSessionWriterWait).session;
}

std::string session_owner_key(const Session& session) {
  if (session.user_key && !session.user_key->empty()) return *session.user_key;
  if (session.org_id && !session.org_id->empty()) return ":" + *session.org_id;
  return std::string(kLegacyOwnerKey);
}

std::optional<SessionState> read_session_state() {
  auto state = read_session_state_in_folder(kSessionWriterWait);
  if (!state) return std::nullopt;
  return std::move(*state);
}

RuntimeStatus verify_session_identity(std::string_view user_key) {
  std::optional<std::string> unreadable;
  auto state = read_session_state_in_folder(kSessionWriterWait, &unreadable);
  // A folder the rule refused is not a change of user: the start says what is wrong with it.
  if (!state) return std::unexpected(RuntimeError::other(std::string(kSessionFolderRefused) + state.error().joined()));
  if (*state && !(*state)->logged_out && !user_key.empty() && (*state)->owner_key == user_key) return {};
  // Nor is a file that is there but cannot be read.
  if (!*state && unreadable) return std::unexpected(RuntimeError::other(std::string(kSessionFileUnreadable) + *unreadable));
  return std::unexpected(RuntimeError::other(std::string(kSessionIdentityChanged)));
}

}  // namespace velmor
