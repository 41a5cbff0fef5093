#include "velmor/session/session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "velmor/base/file_io.h"
#include "velmor/base/json_record.h"
#include "velmor/base/log.h"
#include "velmor/base/paths.h"
#include "velmor/base/private_files.h"
#include "velmor/base/text.h"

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

Result<Session> parse_session_file(const std::filesystem::path& file) {
  // Only a regular file is read: a FIFO in its place would block the start until some
  // writer appeared.
  auto text = read_regular_file(file);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!text_is_utf8(*text)) return fail("stream did not contain valid UTF-8");
  auto decoded = decode_json_record<Session>(*text);
  if (!decoded) return fail(decoded.error().text());
  return std::move(*decoded);
}

namespace {

// Whether the files of the session folder may be read. The default folder (the runtime folder)
// is read only when it and the korvex home above it pass the rule for private folders: a
// session in a folder of another user, or reached through a link of one, names nobody here. A
// folder named by KORVEX_SESSION_RUNTIME_DIR is taken as it is given.
bool session_dir_readable(const std::filesystem::path& dir) {
  if (std::getenv(std::string(kSessionDirVariable).c_str()) != nullptr) return true;
  auto opened = open_private_dir_to_read(dir, dir.parent_path());
  if (opened) return true;
  log_line(kOpenclawTag, "session not read: " + opened.error().joined());
  return false;
}

std::optional<Session> session_in(const std::filesystem::path& dir) {
  auto session = parse_session_file(dir / kSessionFileName);
  if (!session) return std::nullopt;
  return std::move(*session);
}

}  // namespace

std::optional<Session> read_session_file() {
  const auto dir = session_runtime_dir();
  if (!session_dir_readable(dir)) return std::nullopt;
  return session_in(dir);
}

std::string session_owner_key(const Session& session) {
  if (session.user_key && !session.user_key->empty()) return *session.user_key;
  if (session.org_id && !session.org_id->empty()) return ":" + *session.org_id;
  return std::string(kLegacyOwnerKey);
}

std::optional<SessionState> read_session_state() {
  const auto dir = session_runtime_dir();
  if (!session_dir_readable(dir)) return std::nullopt;
  if (auto session = session_in(dir)) return snapshot_of(std::move(*session));
  std::error_code error;
  auto marker = std::filesystem::symlink_status(dir / kLogoutMarkerName, error);
  if (!error && std::filesystem::exists(marker)) return logged_out_snapshot();
  return std::nullopt;
}

RuntimeStatus verify_session_identity(std::string_view user_key) {
  auto state = read_session_state();
  if (state && !state->logged_out && !user_key.empty() && state->owner_key == user_key) return {};
  return std::unexpected(RuntimeError::other(std::string(kSessionIdentityChanged)));
}

}  // namespace velmor
