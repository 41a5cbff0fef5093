#include "velmor/base/private_files.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "support/files.h"
#include "support/temp_home.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using velmor_test::read_file;
using velmor_test::write_file;

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

std::size_t entries_in(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// Restores the process's file-mode mask when the test ends.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

TEST(ReplaceFileWholeTest, ReplacesTheFileWithExactlyTheModeAskedFor) {
  velmor_test::TempDir dir;
  const fs::path file = dir.path() / "state";
  write_file(file, "an older and longer content");
  const ScopedUmask mask(0077);  // would take the group bit off a plain open
  auto replaced = replace_file_whole(file, "new", {.temp = dir.path() / "state.tmp", .mode = 0640});
  ASSERT_TRUE(replaced);
  EXPECT_EQ(read_file(file), "new");
  EXPECT_EQ(mode_of(file), 0640u);
  EXPECT_EQ(entries_in(dir.path()), 1u) << "the temporary file became the file";
}

TEST(ReplaceFileWholeTest, AStaleTemporaryFileIsOverwrittenAndALinkInEitherPlaceIsNeverFollowed) {
  velmor_test::TempDir dir;
  const fs::path elsewhere = dir.path() / "elsewhere";
  write_file(elsewhere, "not to be touched");

  // A stale temporary file from an earlier run is truncated, not appended to.
  write_file(dir.path() / "a.tmp", "left over by a run that ended early");
  ASSERT_TRUE(replace_file_whole(dir.path() / "a", "fresh", {.temp = dir.path() / "a.tmp"}));
  EXPECT_EQ(read_file(dir.path() / "a"), "fresh");

  // A link at the target is replaced by the file.
  fs::create_symlink(elsewhere, dir.path() / "b");
  ASSERT_TRUE(replace_file_whole(dir.path() / "b", "own", {.temp = dir.path() / "b.tmp"}));
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(dir.path() / "b")));
  EXPECT_EQ(read_file(dir.path() / "b"), "own");

  // A link at the temporary name is refused.
  fs::create_symlink(elsewhere, dir.path() / "c.tmp");
  auto refused = replace_file_whole(dir.path() / "c", "x", {.temp = dir.path() / "c.tmp"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().step, ReplaceFailure::Step::kWrite);
  EXPECT_EQ(refused.error().code, ELOOP);
  EXPECT_FALSE(fs::exists(dir.path() / "c"));
  EXPECT_EQ(read_file(elsewhere), "not to be touched");
}

TEST(ReplaceFileWholeTest, AFailedRenameKeepsTheOldFileAndRemovesTheTemporaryOneUnlessAsked) {
  velmor_test::TempDir dir;
  // Renaming a file over a folder that holds something fails.
  const fs::path target = dir.path() / "occupied";
  fs::create_directories(target / "inside");
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "kept" : "removed");
    const fs::path temp = dir.path() / (keep ? "kept.tmp" : "removed.tmp");
    auto failed = replace_file_whole(target, "content", {.temp = temp, .keep_temp_on_failed_rename = keep});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().step, ReplaceFailure::Step::kRename);
    EXPECT_EQ(failed.error().code, EISDIR);
    EXPECT_TRUE(fs::exists(target / "inside"));
    EXPECT_EQ(fs::exists(temp), keep);
    if (keep) {
      EXPECT_EQ(read_file(temp), "content");
    }
  }
}

TEST(WritePrivateFileTest, WritesOwnerOnlyFilesAndTellsTheSystemError) {
  velmor_test::TempDir dir;
  const fs::path file = dir.path() / "openclaw.token";
  ASSERT_TRUE(write_private_file(file, "secret"));
  EXPECT_EQ(read_file(file), "secret");
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(entries_in(dir.path()), 1u);

  auto missing = write_private_file(dir.path() / "no-such-folder" / "file", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().joined(), "No such file or directory (os error 2)");
}

// The one way a private folder is made: missing folders come 0700, an existing one is
// tightened, and a file, a link or another user's folder in its place is refused untouched.
TEST(MakePrivateDirTest, EndsWithAFolderOnlyTheUserMayEnterOrRefuses) {
  velmor_test::TempDir dir;
  const ScopedUmask open_umask(0);
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> prepare;
    std::string error;  // empty: success
  };
  const Case cases[] = {
      {"missing with its parents", [](const fs::path&) {}, ""},
      {"there and open to others",
       [](const fs::path& at) {
         fs::create_directories(at);
         fs::permissions(at, fs::perms(0755));
       },
       ""},
      {"a file in its place", [](const fs::path& at) { write_file(at, "x"); }, "Not a directory (os error 20)"},
      {"a link to a folder in its place",
       [](const fs::path& at) {
         fs::create_directories(at.parent_path() / "elsewhere");
         fs::create_directory_symlink(at.parent_path() / "elsewhere", at);
       },
       "Not a directory (os error 20)"},
      {"a folder of another user",
       [](const fs::path& at) {
         fs::create_directories(at);
         fs::permissions(at, fs::perms(0755));
         ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0) << std::strerror(errno);
       },
       "not a folder of this user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "a folder of another user" && ::geteuid() != 0) continue;  // needs chown
    const fs::path at = dir.path() / c.name / "a" / "b";
    fs::create_directories(at.parent_path());
    fs::permissions(at.parent_path(), fs::perms(0755));
    c.prepare(at);
    const unsigned before = mode_of(at);
    auto made = make_private_dir(at);
    if (c.error.empty()) {
      ASSERT_TRUE(made) << made.error().joined();
      EXPECT_TRUE(fs::is_directory(fs::symlink_status(at)));
      EXPECT_EQ(mode_of(at), 0700u);
    } else {
      ASSERT_FALSE(made);
      EXPECT_EQ(made.error().joined(), c.error);
      EXPECT_EQ(mode_of(at), before);
    }
  }
  // Missing parents come private too; existing parents keep their mode.
  ASSERT_TRUE(make_private_dir(dir.path() / "new" / "x" / "y"));
  EXPECT_EQ(mode_of(dir.path() / "new"), 0700u);
  EXPECT_EQ(mode_of(dir.path() / "new" / "x"), 0700u);
  EXPECT_EQ(mode_of(dir.path() / "missing with its parents" / "a"), 0755u);
}

}  // namespace
}  // namespace velmor
