#include "shell/user_jwt.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "velmor/base/file_io.h"
#include "velmor/base/paths.h"
#include "velmor/base/private_files.h"
#include "velmor/base/text.h"

namespace korvex::shell {
namespace {

// The token's folder and the folder above it (".korvex/runtime" and ".korvex") are private
// folders of this user, made by the one rule for them: a link of this user to a folder of
// this user is followed, anything of another user refused. The token is never written where
// the rule refuses.
velmor::Status make_token_dir(const std::filesystem::path& dir) {
  if (auto made = velmor::make_private_dir(dir, dir.parent_path()); !made) {
    return velmor::fail("create " + dir.string() + ": " + made.error().joined());
  }
  return {};
}

constexpr std::string_view kTokenFileName = "user-jwt";

}  // namespace

void UserJwtFile::clear_leftovers(const char* home) {
  if (home == nullptr) return;
  const std::filesystem::path dir = velmor::runtime_dir_below(home);
  auto opened = velmor::open_private_dir_to_read(dir, dir.parent_path());
  if (!opened || !*opened) return;
  velmor::remove_dead_writers_temps((*opened)->get(), kTokenFileName, [this](std::uint64_t number) {
    std::lock_guard lock(mutex_);
    return writing_.contains(number);
  });
}

UserJwtFile& UserJwtFile::process() {
  static UserJwtFile file;
  return file;
}

velmor::Status UserJwtFile::refresh(std::string_view jwt, const char* home) {
  if (jwt.size() < kMinJwtBytes) return velmor::fail("jwt too short (likely empty)");
  if (jwt.size() > kMaxJwtBytes) {
    return velmor::fail("jwt too long: " + std::to_string(jwt.size()) + " bytes, at most " + std::to_string(kMaxJwtBytes));
  }
  if (home == nullptr) return velmor::fail("HOME env var not set");

  // An empty HOME is taken as it stands: the folder is then relative to the current folder.
  const std::filesystem::path dir = velmor::runtime_dir_below(home);
  if (auto made = make_token_dir(dir); !made) return made;

  const std::filesystem::path final_path = dir / kTokenFileName;
  // The number counts as at work from before its file exists until the write is over, so that
  // no clear_leftovers of another write takes the file from under it.
  std::uint64_t number = 0;
  {
    std::lock_guard lock(mutex_);
    number = counter_++;
    writing_.insert(number);
  }
  struct WriteOver {
    UserJwtFile& file;
    std::uint64_t number;
    ~WriteOver() {
      std::lock_guard lock(file.mutex_);
      file.writing_.erase(number);
    }
  } over{*this, number};
  const std::filesystem::path temp_path = dir / velmor::writer_temp_name(kTokenFileName, ::getpid(), number);
  // Copies of a token that killed writers left (and this writer's own from a failed rename) go
  // before another is written.
  clear_leftovers(home);

  // A failed write leaves no partial copy of the secret behind; after a failed rename the
  // temporary file stays, as the old token does.
  auto replaced = velmor::replace_file_whole(
      final_path, jwt, {.temp = temp_path, .mode = 0600, .keep_temp_on_failed_rename = true});
  if (replaced) return {};
  const std::string cause = velmor::os_error_text(replaced.error().code);
  if (replaced.error().step == velmor::ReplaceFailure::Step::kWrite) {
    return velmor::fail("write " + temp_path.string() + ": " + cause);
  }
  return velmor::fail("rename " + temp_path.string() + " → " + final_path.string() + ": " + cause);
}

velmor::Status UserJwtFile::forget(const char* home, const std::function<bool(std::string_view token)>& goes) {
  if (home == nullptr) return {};
  process().clear_leftovers(home);
  const std::filesystem::path file = velmor::runtime_dir_below(home) / kTokenFileName;
  auto token = velmor::read_regular_file(file, false);
  if (!token || !goes(*token)) return {};
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
    return velmor::fail("remove " + file.string() + ": " + velmor::os_error_text(errno));
  }
  return {};
}

}  // namespace korvex::shell
