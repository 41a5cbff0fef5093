// The signed-in user's session on disk and the identity check of a gateway start.
// Another program writes the session file and the logout marker; this code only reads
// them, afresh on every call.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmor/base/cancel.h"
#include "velmor/base/result.h"
#include "velmor/base/runtime_error.h"

namespace velmor {

inline constexpr std::string_view kSessionDirVariable = "KORVEX_SESSION_RUNTIME_DIR";
inline constexpr std::string_view kSessionFileName = "korvex-session.json";
inline constexpr std::string_view kLogoutMarkerName = "korvex-session.logout";
inline constexpr std::string_view kSessionIdentityChanged = "OpenClaw session identity changed";
inline constexpr std::string_view kLegacyOwnerKey = "__legacy__";
// The start of the check's error when the session folder is refused by the rule for private
// folders; the refusal follows ("<folder> is a folder of another user (uid <n>)", ...).
inline constexpr std::string_view kSessionFolderRefused = "the launcher's session is not read: ";
// The start of the check's error when the session file is there but cannot be read (after any
// writer has finished with it); "<file>: <why>" follows, in words that never quote the file.
inline constexpr std::string_view kSessionFileUnreadable = "the launcher's session file is not read: ";
// How long a read waits at most for the launcher to finish a session file it has open for
// writing (a launcher starved on a loaded machine may take many seconds); a start's cancellation
// ends the wait sooner (SessionReadScope).
inline constexpr std::chrono::milliseconds kSessionWriterWait{120000};
// How long a read looks again for a session file that is missing while its folder has just changed
// (a launcher that removes the old file before it renames the new one in), and how recent that
// change must be.
inline constexpr std::chrono::milliseconds kSessionMissingWait{1000};
inline constexpr std::chrono::milliseconds kSessionRecentChange{2000};

// The session record. It holds credentials: never log or show its tokens.
struct Session {
  std::uint32_t version = 0;               // version (required)
  std::string access_token;                // accessToken (required)
  std::string refresh_token;               // refreshToken (required)
  std::optional<std::string> id_token;     // idToken (optional)
  std::int64_t expires_at = 0;             // expiresAt (required)
  std::optional<std::string> org_id;       // orgId (optional)
  std::optional<std::string> user_key;     // userKey (optional)
  std::vector<std::string> scopes;         // scopes (defaulted: empty; null fails)
  std::int64_t updated_at = 0;             // updatedAt (required)
  std::string updated_by;                  // updatedBy (required)
};

// A snapshot of the session on disk, or of a logout.
struct SessionState {
  std::string access_token;
  std::string refresh_token;
  std::vector<std::string> scopes;
  std::string updated_by;
  std::optional<std::string> id_token;
  std::optional<std::string> org_id;
  std::int64_t expires_at = 0;
  std::int64_t updated_at = 0;
  std::string owner_key;
  bool logged_out = false;
};

// While it lives, the session reads of this thread (a gateway start's) stop waiting for a writer
// as soon as `cancel` is cancelled.
class SessionReadScope {
 public:
  explicit SessionReadScope(const CancelToken& cancel);
  ~SessionReadScope();
  SessionReadScope(const SessionReadScope&) = delete;
  SessionReadScope& operator=(const SessionReadScope&) = delete;

 private:
  const CancelToken* previous_;
};

// KORVEX_SESSION_RUNTIME_DIR when set (even empty, taken unchanged); else
// <profile>/.korvex/runtime; else ".".
std::filesystem::path session_runtime_dir();

// Decodes a session file strictly (one JSON value, nothing but white space after it).
// The error text may quote field values, so it must never be logged or shown.
Result<Session> parse_session_file(const std::filesystem::path& file);
// The session in the session folder; none on any failure. The folder is opened by the rule for
// private folders (unless KORVEX_SESSION_RUNTIME_DIR names it) and the file read in that folder;
// a file that does not decode while the launcher still has it open for writing is read again once
// written (at most kSessionWriterWait), and a file missing right after its folder changed is looked
// for again as it comes (at most kSessionMissingWait).
std::optional<Session> read_session_file();

// userKey when not empty; else ":" + orgId when not empty; else "__legacy__".
std::string session_owner_key(const Session& session);

// The decoded session's snapshot; else the logged-out snapshot when the marker exists;
// else none.
std::optional<SessionState> read_session_state();

// Success only when a session (not a logout) is on disk, `user_key` is not empty and the
// session's owner key equals it byte for byte; else Other("OpenClaw session identity changed").
// A session folder that the rule for private folders refuses names no user, and says so:
// Other("the launcher's session is not read: <refusal>"). A session file that is there but cannot
// be read (it does not decode, with no logout marker beside it) says so too, as no change of user:
// Other("the launcher's session file is not read: <file>: <why>").
RuntimeStatus verify_session_identity(std::string_view user_key);

}  // namespace velmor
