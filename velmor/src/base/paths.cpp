/*
 * Finds the user's profile directory and builds fixed paths under it. The profile directory is
 * $HOME when that is an absolute path; otherwise it is the home directory from the current user's
 * passwd entry. The .korvex folder lies below the profile directory, with "runtime", "openclaw"
 * and "users" below .korvex. Each user's folder is named by hashing a key with SHA-256. Each
 * function that returns Result passes on the failure when no profile directory is found.
 */
#include "velmor/base/paths.h"

#include <openssl/sha.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "velmor/base/text.h"

namespace velmor {
namespace {

std::optional<std::string> passwd_home_of_current_user() {
  long size_hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // When sysconf gives no hint, the buffer starts at 16384 bytes.
  std::vector<char> buffer(size_hint > 0 ? static_cast<std::size_t>(size_hint) : 16384);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    int rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the buffer was too small, so it is doubled, up to 1 MiB (1u << 20 bytes); past
    // that the lookup gives up.
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr) return std::nullopt;
    return std::string(found->pw_dir);
  }
}

// An empty or relative directory such as "home/x" is refused, and resolution falls back to the
// passwd home.
bool usable(std::string_view dir) { return !dir.empty() && dir.front() == '/'; }

Result<std::filesystem::path> under_home(std::string_view name) {
  auto home = korvex_home();
  if (!home) return home;
  return *home / name;
}

}  // namespace

std::optional<std::filesystem::path> resolve_profile_dir(
    std::optional<std::string_view> home_env, const std::function<std::optional<std::string>()>& passwd_home) {
  if (home_env && usable(*home_env)) return std::filesystem::path(*home_env);
  if (passwd_home) {
    if (auto dir = passwd_home(); dir && usable(*dir)) return std::filesystem::path(*dir);
  }
  return std::nullopt;
}

Result<std::filesystem::path> profile_dir() {
  const char* home = std::getenv("HOME");
  auto dir = resolve_profile_dir(home ? std::optional<std::string_view>(home) : std::nullopt,
                                 passwd_home_of_current_user);
  if (!dir) return fail(std::string(kHomeDirNotFound));
  return *dir;
}

std::filesystem::path korvex_home_below(const std::filesystem::path& profile) { return profile / ".korvex"; }
std::filesystem::path runtime_dir_below(const std::filesystem::path& profile) {
  return korvex_home_below(profile) / "runtime";
}

Result<std::filesystem::path> korvex_home() {
  auto profile = profile_dir();
  if (!profile) return profile;
  return korvex_home_below(*profile);
}

Result<std::filesystem::path> openclaw_runtime_dir() {
  auto profile = profile_dir();
  if (!profile) return profile;
  return runtime_dir_below(*profile);
}
Result<std::filesystem::path> install_root_dir() { return under_home("openclaw"); }

Result<std::filesystem::path> user_root_dir(std::string_view user_key) {
  auto users = under_home("users");
  if (!users) return users;
  return *users / short_key_hash(user_key);
}

std::string short_key_hash(std::string_view text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  ::SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  // Only the first 8 of the 32 digest bytes are passed to hex_lower.
  return hex_lower(std::string_view(reinterpret_cast<const char*>(digest), 8));
}

}  // namespace velmor
