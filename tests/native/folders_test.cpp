// The user's folders as the host has them: one home folder for the whole program (the gateway
// library's profile folder), whatever HOME holds, and the web view's private folders below them.
#include "host/plugins/folders.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "host/config/context.h"
#include "test_files.h"
#include "velmor/base/paths.h"

namespace {

namespace fs = std::filesystem;
using korvex::host::plugins::Folders;
using korvex::shell_testing::ScratchDir;

constexpr const char* kIdentifier = "com.korvex.site";

// Sets environment variables (none: unset) for one test and puts the old values back after it.
class ScopedEnvironment {
 public:
  void set(const std::string& name, const std::optional<std::string>& value) {
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

std::string passwd_home() {
  const passwd* entry = ::getpwuid(::getuid());
  return entry && entry->pw_dir ? entry->pw_dir : "";
}

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// HOME counts only when it is an absolute path; else the passwd entry's home stands, for the
// path and file-system plug-ins, the stores, the web view and the gateway library alike. The
// XDG folders count only when absolute too; else they lie below that home.
TEST(Folders, OneHomeFolderWhateverHomeHolds) {
  ScratchDir scratch;
  const std::string absolute = scratch.str();
  const std::string from_passwd = passwd_home();
  ASSERT_FALSE(from_passwd.empty());
  struct Case {
    std::optional<std::string> home;
    std::optional<std::string> data;  // XDG_DATA_HOME
    std::string expected_home;
    std::string expected_data;
  };
  const Case cases[] = {
      {absolute, std::nullopt, absolute, absolute + "/.local/share"},
      {"relative/home", std::nullopt, from_passwd, from_passwd + "/.local/share"},
      {"", std::nullopt, from_passwd, from_passwd + "/.local/share"},
      {std::nullopt, std::nullopt, from_passwd, from_passwd + "/.local/share"},
      {absolute, "relative/data", absolute, absolute + "/.local/share"},
      {"relative/home", absolute + "/data", from_passwd, absolute + "/data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("HOME=" + c.home.value_or("<unset>") + " XDG_DATA_HOME=" + c.data.value_or("<unset>"));
    ScopedEnvironment environment;
    environment.set("HOME", c.home);
    environment.set("XDG_DATA_HOME", c.data);
    environment.set("XDG_CACHE_HOME", std::nullopt);
    const Folders folders = Folders::from_environment(kIdentifier);
    EXPECT_EQ(folders.home, c.expected_home);
    ASSERT_TRUE(velmor::profile_dir());
    EXPECT_EQ(folders.home, velmor::profile_dir()->string());
    EXPECT_EQ(folders.resolve("Home"), c.expected_home);
    EXPECT_EQ(folders.app_data(), c.expected_data + "/" + kIdentifier);
    EXPECT_EQ(folders.cache, c.expected_home + "/.cache");
  }
}

// The web view's data and cache folders are made private, with the app's folders above them,
// even when an older version left them open to others.
TEST(Folders, WebViewFoldersArePrivate) {
  ScratchDir scratch;
  ScopedEnvironment environment;
  environment.set("HOME", scratch.str());
  environment.set("XDG_DATA_HOME", std::nullopt);
  environment.set("XDG_CACHE_HOME", "relative/cache");
  const fs::path app_data = scratch.path() / ".local/share" / kIdentifier;
  fs::create_directories(app_data);
  fs::permissions(app_data, fs::perms(0755));

  const auto folders = korvex::host::config::make_web_view_folders(kIdentifier);
  EXPECT_EQ(folders.data, (app_data / "webkit").string());
  EXPECT_EQ(folders.cache, (scratch.path() / ".cache" / kIdentifier / "webkit").string());
  for (const fs::path folder : {app_data, app_data / "webkit", scratch.path() / ".cache" / kIdentifier,
                                scratch.path() / ".cache" / kIdentifier / "webkit"}) {
    EXPECT_EQ(mode_of(folder), 0700u) << folder;
  }
}

}  // namespace
