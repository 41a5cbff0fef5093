// The user's folders as the host has them: one home folder for the whole program (the gateway
// library's profile folder), whatever HOME holds, and the web view's private folders below them.
#include "host/plugins/folders.h"

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "host/config/context.h"
#include "host/config/context_data.h"
#include "host_test_support.h"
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

// The app's folders held to the rule of every private folder: a data folder moved to another
// disk with a link of the user keeps being used (the folders it leads to are made private);
// a link of another user means no folder at all, and the web view then keeps its data in
// memory only, never in the refused folder, and says so in the log.
TEST(Folders, WebViewFoldersFollowTheUsersLinkAndNeverUseAnotherUsers) {
  ScratchDir scratch;
  ScopedEnvironment environment;
  environment.set("HOME", scratch.str());
  environment.set("XDG_DATA_HOME", std::nullopt);
  environment.set("XDG_CACHE_HOME", std::nullopt);
  const fs::path app_data = scratch.path() / ".local/share" / kIdentifier;
  const fs::path disk = scratch.path() / "other-disk" / kIdentifier;
  fs::create_directories(disk);
  fs::permissions(disk, fs::perms(0755));
  fs::create_directories(app_data.parent_path());
  fs::create_directory_symlink(disk, app_data);

  const auto followed = korvex::host::config::make_web_view_folders(kIdentifier);
  EXPECT_FALSE(followed.refused) << *followed.refused;
  EXPECT_EQ(followed.data, (app_data / "webkit").string());
  EXPECT_EQ(mode_of(disk), 0700u);
  EXPECT_EQ(mode_of(disk / "webkit"), 0700u);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(app_data)));

  if (::geteuid() != 0) return;  // giving the link away needs root
  fs::remove_all(disk / "webkit");
  fs::permissions(disk, fs::perms(0755));
  ASSERT_EQ(::lchown(app_data.c_str(), 65534, 65534), 0);
  const auto refused = korvex::host::config::make_web_view_folders(kIdentifier);
  ASSERT_TRUE(refused.refused);
  EXPECT_EQ(*refused.refused, app_data.string() + " is a link of another user (uid 65534)");
  EXPECT_TRUE(refused.data.empty());
  EXPECT_TRUE(refused.cache.empty());

  auto context = korvex::host::config::build_context(korvex::host::config::kAppConfig,
                                                     korvex::host::config::kMainCapability,
                                                     korvex::context::fixture_asset_blob());
  ASSERT_TRUE(context) << context.error().joined();
  ::testing::internal::CaptureStderr();
  WebKitWebContext* web = korvex::host::config::create_web_context(*context);
  const std::string logged = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(webkit_web_context_is_ephemeral(web));
  EXPECT_NE(logged.find("[web-view] web view folder refused: " + app_data.string() +
                        " is a link of another user (uid 65534); the web view keeps nothing on disk in this run\n"),
            std::string::npos)
      << logged;
  g_object_unref(web);
  EXPECT_TRUE(fs::is_empty(disk)) << "nothing in the refused folder";
  EXPECT_EQ(mode_of(disk), 0755u);
}

}  // namespace
