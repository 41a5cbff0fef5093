#include "velmor/base/private_files.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/temp_home.h"
#include "velmor/base/file_io.h"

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

// What a writer killed between its write and its rename left beside the file (a copy of the
// secret) goes; nothing else of the folder does: not the file, not another file's leftovers,
// not a name of another form, not a folder, not a link (nor what it points at).
TEST(RemovePrivateFileLeftoversTest, RemovesOnlyTheWritersOwnTemporaryFiles) {
  velmor_test::TempDir dir;
  velmor_test::TempDir elsewhere;
  const fs::path file = dir.path() / "openclaw.json";
  ASSERT_TRUE(write_private_file(file, "current"));
  const char* gone[] = {"openclaw.json.tmp-0123456789ab", "openclaw.json.tmp-abcdef012345"};
  const char* kept[] = {"openclaw.json.tmp-0123456789AB", "openclaw.json.tmp-0123456789a",
                        "openclaw.json.tmp-0123456789abc", "openclaw.json.tmp-0123456789ax",
                        "openclaw.json.tmp-", "openclaw.jsonx.tmp-0123456789ab", "openclaw.token.tmp-0123456789ab",
                        "xopenclaw.json.tmp-0123456789ab"};
  for (const char* name : gone) write_file(dir.path() / name, "secret");
  for (const char* name : kept) write_file(dir.path() / name, "other");
  fs::create_directory(dir.path() / "openclaw.json.tmp-fedcba987654");
  write_file(elsewhere.path() / "target", "theirs");
  fs::create_symlink(elsewhere.path() / "target", dir.path() / "openclaw.json.tmp-0011223344ff");

  remove_private_file_leftovers(file);
  for (const char* name : gone) EXPECT_FALSE(fs::exists(dir.path() / name)) << name;
  for (const char* name : kept) EXPECT_EQ(read_file(dir.path() / name), "other") << name;
  EXPECT_EQ(read_file(file), "current");
  EXPECT_TRUE(fs::is_directory(dir.path() / "openclaw.json.tmp-fedcba987654"));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "openclaw.json.tmp-0011223344ff"));
  EXPECT_EQ(read_file(elsewhere.path() / "target"), "theirs");
  EXPECT_EQ(entries_in(dir.path()), 1u + std::size(kept) + 2u);

  // A folder that is not there has nothing to clear.
  remove_private_file_leftovers(dir.path() / "missing" / "openclaw.json");
}

// Gives a file, folder or link to another user (by uid); needs root. The rule compares uids.
constexpr uid_t kOtherUser = 65534;

void give_away(const fs::path& path) {
  ASSERT_EQ(::lchown(path.c_str(), kOtherUser, kOtherUser), 0) << path << ": " << std::strerror(errno);
}

// The one rule for a private folder: missing folders come 0700, an existing one is tightened,
// a link of this user is followed to a folder of this user, which is tightened; a file, a
// link or a folder of another user (anywhere on the way) is refused and nothing is changed.
TEST(MakePrivateDirTest, EndsWithAFolderOnlyTheUserMayEnterOrRefuses) {
  velmor_test::TempDir dir;
  const ScopedUmask open_umask(0);
  struct Case {
    const char* name;
    bool needs_root;  // gives something to another user
    // Prepares the place `at` (its parent exists) and returns the folder the rule must make
    // private, or whose mode it must leave: `at` itself, or what a link there leads to.
    std::function<fs::path(const fs::path&)> prepare;
    std::string error;  // empty: success; "<at>" and "<to>" stand for the place and the end
  };
  const auto folder_0755 = [](const fs::path& where) {
    fs::create_directories(where);
    fs::permissions(where, fs::perms(0755));
    return where;
  };
  const auto disk = [&](const fs::path& at) { return at.parent_path() / "other-disk" / "korvex"; };
  const Case cases[] = {
      {"missing with its parents", false, [](const fs::path& at) { return at; }, ""},
      {"there and open to others", false, [&](const fs::path& at) { return folder_0755(at); }, ""},
      {"a file in its place", false,
       [](const fs::path& at) {
         write_file(at, "x");
         return at;
       },
       "Not a directory (os error 20)"},
      {"a link of the user to a folder of the user", false,
       [&](const fs::path& at) {
         const fs::path to = folder_0755(disk(at));
         fs::create_directory_symlink(to, at);
         return to;
       },
       ""},
      {"a relative link through a second link of the user", false,
       [&](const fs::path& at) {
         const fs::path to = folder_0755(disk(at));
         fs::create_directory_symlink(to, at.parent_path() / "mounted");
         fs::create_directory_symlink("mounted", at);
         return to;
       },
       ""},
      {"a link of the user to a missing folder", false,
       [&](const fs::path& at) {
         fs::create_directory_symlink(disk(at), at);
         return disk(at);
       },
       "<at> links to <to>: No such file or directory (os error 2)"},
      {"a link of the user to a file", false,
       [&](const fs::path& at) {
         fs::create_directories(disk(at).parent_path());
         write_file(disk(at), "x");
         fs::create_symlink(disk(at), at);
         return disk(at);
       },
       "<at> links to <to>: Not a directory (os error 20)"},
      {"a folder of another user", true,
       [&](const fs::path& at) {
         give_away(folder_0755(at));
         return at;
       },
       "<at> is a folder of another user (uid 65534)"},
      {"a link of another user to a folder of the user", true,
       [&](const fs::path& at) {
         const fs::path to = folder_0755(disk(at));
         fs::create_directory_symlink(to, at);
         give_away(at);
         return to;
       },
       "<at> is a link of another user (uid 65534)"},
      {"a link of the user to a folder of another user", true,
       [&](const fs::path& at) {
         const fs::path to = folder_0755(disk(at));
         give_away(to);
         fs::create_directory_symlink(to, at);
         return to;
       },
       "<at> links to <to>, a folder of another user (uid 65534)"},
      {"a link of the user to a link of another user", true,
       [&](const fs::path& at) {
         const fs::path to = folder_0755(disk(at));
         const fs::path planted = at.parent_path() / "planted";
         fs::create_directory_symlink(to, planted);
         give_away(planted);
         fs::create_directory_symlink(planted, at);
         return to;
       },
       "<at> links to <planted>, a link of another user (uid 65534)"},
  };
  const auto filled = [](std::string text, const fs::path& at, const fs::path& to) {
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"<at>", at.string()},
                                      {"<to>", to.string()},
                                      {"<planted>", (at.parent_path() / "planted").string()}}) {
      if (auto found = text.find(mark); found != std::string::npos) text.replace(found, mark.size(), value);
    }
    return text;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && ::geteuid() != 0) continue;  // needs chown
    const fs::path at = dir.path() / c.name / "a" / "b";
    fs::create_directories(at.parent_path());
    fs::permissions(at.parent_path(), fs::perms(0755));
    const fs::path folder = c.prepare(at);
    const bool was_link = fs::is_symlink(fs::symlink_status(at));
    const unsigned before = mode_of(folder);
    auto made = make_private_dir(at);
    if (c.error.empty()) {
      ASSERT_TRUE(made) << made.error().joined();
      EXPECT_TRUE(fs::is_directory(at));
      EXPECT_EQ(fs::is_symlink(fs::symlink_status(at)), was_link) << "a link stays a link";
      EXPECT_EQ(mode_of(folder), 0700u);
    } else {
      ASSERT_FALSE(made);
      EXPECT_EQ(made.error().joined(), filled(c.error, at, folder));
      EXPECT_EQ(mode_of(folder), before) << "nothing is changed";
      EXPECT_EQ(fs::is_symlink(fs::symlink_status(at)), was_link);
    }
  }
  // Missing parents come private too; existing parents keep their mode.
  ASSERT_TRUE(make_private_dir(dir.path() / "new" / "x" / "y"));
  EXPECT_EQ(mode_of(dir.path() / "new"), 0700u);
  EXPECT_EQ(mode_of(dir.path() / "new" / "x"), 0700u);
  EXPECT_EQ(mode_of(dir.path() / "missing with its parents" / "a"), 0755u);
}

// The rule for a chain (".korvex" and ".korvex/runtime"): every folder from the top down is
// held to it, and the first refusal names the folder it found.
TEST(MakePrivateDirTest, AChainIsPrivateFromTheTopDownOrNamesTheFolderRefused) {
  velmor_test::TempDir dir;
  const ScopedUmask open_umask(0);
  const fs::path top = dir.path() / "home" / ".korvex";
  const fs::path runtime = top / "runtime";

  // A moved ".korvex": the link is followed, and the folder it leads to and the one below are private.
  const fs::path moved = dir.path() / "disk" / "korvex";
  fs::create_directories(moved);
  fs::permissions(moved, fs::perms(0755));
  fs::create_directories(top.parent_path());
  fs::create_directory_symlink(moved, top);
  ASSERT_TRUE(make_private_dir(runtime, top));
  EXPECT_EQ(mode_of(moved), 0700u);
  EXPECT_EQ(mode_of(moved / "runtime"), 0700u);

  if (::geteuid() != 0) return;  // the rest gives the link away
  fs::permissions(moved, fs::perms(0755));
  give_away(top);
  auto refused = make_private_dir(runtime, top);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().joined(), top.string() + " is a link of another user (uid 65534)");
  EXPECT_EQ(mode_of(moved), 0755u);
}

// The same rule for reading: what make_private_dir takes is opened as it is (no mode changed,
// nothing made), and the files read through the descriptor are those of the folder the link
// leads to; what it refuses is refused with the same text, and nothing at all gives none.
TEST(OpenPrivateDirToReadTest, OpensWhatTheRuleTakesAndRefusesWhatItRefuses) {
  velmor_test::TempDir dir;
  const ScopedUmask open_umask(0);
  struct Case {
    const char* name;
    bool needs_root;
    // Prepares the place `at` (its parent exists); returns the folder holding the file
    // "settings.json" that a read must find, or where the file lies that must not be read.
    std::function<fs::path(const fs::path&)> prepare;
    std::string error;  // empty: opened (or none when nothing is there); "<at>", "<to>" as above
  };
  const auto folder_0755 = [](const fs::path& where) {
    fs::create_directories(where);
    fs::permissions(where, fs::perms(0755));
    write_file(where / "settings.json", "kept");
    return where;
  };
  const auto disk = [](const fs::path& at) { return at.parent_path() / "other-disk" / "korvex"; };
  const Case cases[] = {
      {"nothing there", false, [](const fs::path& at) { return at; }, ""},
      {"a folder of the user open to others", false, [&](const fs::path& at) { return folder_0755(at); }, ""},
      {"a link of the user to a folder of the user", false,
       [&](const fs::path& at) {
         const fs::path to = folder_0755(disk(at));
         fs::create_directory_symlink(to, at);
         return to;
       },
       ""},
      {"a relative link through a second link of the user", false,
       [&](const fs::path& at) {
         const fs::path to = folder_0755(disk(at));
         fs::create_directory_symlink(to, at.parent_path() / "mounted");
         fs::create_directory_symlink("mounted", at);
         return to;
       },
       ""},
      {"a file in its place", false,
       [](const fs::path& at) {
         write_file(at, "x");
         return at;
       },
       "Not a directory (os error 20)"},
      {"a link of the user to a missing folder", false,
       [&](const fs::path& at) {
         fs::create_directory_symlink(disk(at), at);
         return disk(at);
       },
       "<at> links to <to>: No such file or directory (os error 2)"},
      {"a folder of another user", true,
       [&](const fs::path& at) {
         give_away(folder_0755(at));
         return at;
       },
       "<at> is a folder of another user (uid 65534)"},
      {"a link of another user to a folder of the user", true,
       [&](const fs::path& at) {
         const fs::path to = folder_0755(disk(at));
         fs::create_directory_symlink(to, at);
         give_away(at);
         return to;
       },
       "<at> is a link of another user (uid 65534)"},
      {"a link of the user to a folder of another user", true,
       [&](const fs::path& at) {
         const fs::path to = folder_0755(disk(at));
         give_away(to);
         fs::create_directory_symlink(to, at);
         return to;
       },
       "<at> links to <to>, a folder of another user (uid 65534)"},
      {"a link of the user to a link of another user", true,
       [&](const fs::path& at) {
         const fs::path to = folder_0755(disk(at));
         const fs::path planted = at.parent_path() / "planted";
         fs::create_directory_symlink(to, planted);
         give_away(planted);
         fs::create_directory_symlink(planted, at);
         return to;
       },
       "<at> links to " + (fs::path("<parent>") / "planted").string() + ", a link of another user (uid 65534)"},
  };
  const auto filled = [](std::string text, const fs::path& at, const fs::path& to) {
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"<at>", at.string()},
                                      {"<to>", to.string()},
                                      {"<parent>", at.parent_path().string()}}) {
      if (auto found = text.find(mark); found != std::string::npos) text.replace(found, mark.size(), value);
    }
    return text;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && ::geteuid() != 0) continue;  // needs chown
    const fs::path at = dir.path() / c.name / "a" / "b";
    fs::create_directories(at.parent_path());
    const fs::path folder = c.prepare(at);
    const bool was_there = fs::exists(fs::symlink_status(at));
    const unsigned before = mode_of(folder);
    auto opened = open_private_dir_to_read(at);
    if (!c.error.empty()) {
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error().joined(), filled(c.error, at, folder));
    } else if (!was_there) {
      ASSERT_TRUE(opened) << opened.error().joined();
      EXPECT_FALSE(*opened);
      EXPECT_FALSE(fs::exists(fs::symlink_status(at))) << "nothing is made";
    } else {
      ASSERT_TRUE(opened && *opened) << (opened ? "none" : opened.error().joined());
      auto text = read_regular_file_in((*opened)->get(), "settings.json");
      ASSERT_TRUE(text && *text);
      EXPECT_EQ(**text, "kept");
      auto missing = read_regular_file_in((*opened)->get(), "auth.json");
      ASSERT_TRUE(missing);
      EXPECT_FALSE(*missing);
    }
    EXPECT_EQ(mode_of(folder), before) << "nothing is changed";
  }
}

// A read through the opened folder reads that folder, whatever its path names by the time of
// the read: a folder put in its place after the check is never read.
TEST(OpenPrivateDirToReadTest, ReadsTheFolderItCheckedNotWhatLaterTakesItsPlace) {
  velmor_test::TempDir dir;
  const fs::path at = dir.path() / "data";
  fs::create_directories(at);
  write_file(at / "auth.json", "checked");
  auto opened = open_private_dir_to_read(at);
  ASSERT_TRUE(opened && *opened);
  fs::rename(at, dir.path() / "moved-away");
  fs::create_directories(dir.path() / "planted");
  write_file(dir.path() / "planted" / "auth.json", "planted");
  fs::create_directory_symlink(dir.path() / "planted", at);
  auto text = read_regular_file_in((*opened)->get(), "auth.json");
  ASSERT_TRUE(text && *text);
  EXPECT_EQ(**text, "checked");
}

// The chain (".korvex" and its runtime folder) for reading: a missing folder anywhere gives
// none, a link of another user at the top refuses, a moved ".korvex" of the user is read.
TEST(OpenPrivateDirToReadTest, AChainIsReadFromTheTopDownOrRefused) {
  velmor_test::TempDir dir;
  const fs::path top = dir.path() / "home" / ".korvex";
  const fs::path runtime = top / "runtime";
  fs::create_directories(top.parent_path());
  auto none = open_private_dir_to_read(runtime, top);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  const fs::path moved = dir.path() / "disk" / "korvex";
  fs::create_directories(moved / "runtime");
  write_file(moved / "runtime" / "openclaw.port", "18790");
  fs::create_directory_symlink(moved, top);
  auto opened = open_private_dir_to_read(runtime, top);
  ASSERT_TRUE(opened && *opened) << (opened ? "none" : opened.error().joined());
  EXPECT_EQ(read_regular_file_in((*opened)->get(), "openclaw.port").value(), "18790");

  if (::geteuid() != 0) return;  // the rest gives the link away
  give_away(top);
  auto refused = open_private_dir_to_read(runtime, top);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().joined(), top.string() + " is a link of another user (uid 65534)");
}

// The rule holds for an ordinary user, not only for root: in a child process that runs as
// another uid, a link of root is another user's link, and the child's own link is followed.
TEST(MakePrivateDirTest, HoldsForAnOrdinaryUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
  velmor_test::TempDir dir;
  fs::permissions(dir.path(), fs::perms(0755));
  const fs::path own = dir.path() / "own";
  fs::create_directories(own / "disk");
  fs::create_directory_symlink(own / "disk", own / "linked");
  fs::create_directory_symlink(own / "disk", own / "planted");  // root's link
  for (const fs::path& path : {own, own / "disk", own / "linked"}) give_away(path);
  fs::permissions(own / "disk", fs::perms(0755));

  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_fds[0]);
    std::string answer;
    if (::setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 || ::setresuid(kOtherUser, kOtherUser, kOtherUser) != 0) {
      answer = "setresuid failed";
    } else {
      auto linked = make_private_dir(own / "linked");
      auto planted = make_private_dir(own / "planted");
      answer = (linked ? std::string("ok") : linked.error().joined()) + "\n" +
               (planted ? std::string("ok") : planted.error().joined());
    }
    (void)!::write(pipe_fds[1], answer.data(), answer.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string answer;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(answer, "ok\n" + (own / "planted").string() + " is a link of another user (uid 0)");
  EXPECT_EQ(mode_of(own / "disk"), 0700u);
}

// What `ask` answers when run in a child process as the other user (kOtherUser); needs root.
std::string answer_as_other_user(const std::function<std::string()>& ask) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child < 0) return "fork failed";
  if (child == 0) {
    ::close(pipe_fds[0]);
    std::string answer;
    if (::setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 || ::setresuid(kOtherUser, kOtherUser, kOtherUser) != 0)
      answer = "setresuid failed";
    else
      answer = ask();
    (void)!::write(pipe_fds[1], answer.data(), answer.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string answer;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return answer;
}

// A folder of another user closed to others (mode 0700), the folder itself or one above it, is
// refused for its owner, naming the folder at fault, as a folder of another user open to others
// is; a folder of the user's own that its mode closes keeps the system's words.
TEST(MakePrivateDirTest, AClosedFolderOfAnotherUserIsNamedWithItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
  struct Case {
    const char* name;
    std::function<void(const fs::path& home)> plant;  // as root, in a home of the other user's
    const char* wanted;  // the folder asked for, below the home
    std::string refusal;  // <home> stands for the home
  };
  const auto roots = [](const fs::path& path, unsigned mode) {
    fs::create_directories(path);
    ASSERT_EQ(::lchown(path.c_str(), 0, 0), 0);
    fs::permissions(path, fs::perms(mode));
  };
  const std::vector<Case> cases = {
      {"the folder itself", [&](const fs::path& h) { roots(h / "local/state/app", 0700); }, "local/state/app",
       "<home>/local/state/app is a folder of another user (uid 0)"},
      {"a folder above it, the folder there", [&](const fs::path& h) {
         fs::create_directories(h / "local/state/app");
         roots(h / "local", 0700);
       }, "local/state/app", "<home>/local is a folder of another user (uid 0)"},
      {"a folder above it, the folder missing", [&](const fs::path& h) { roots(h / "local", 0700); }, "local/state/app",
       "<home>/local is a folder of another user (uid 0)"},
      {"a link of the user to it", [&](const fs::path& h) {
         roots(h / "disk", 0700);
         fs::create_directory_symlink(h / "disk", h / "linked");
         give_away(h / "linked");
       }, "linked", "<home>/linked links to <home>/disk, a folder of another user (uid 0)"},
      {"a folder of the user's own, mode 000", [&](const fs::path& h) {
         fs::create_directories(h / "shut");
         give_away(h / "shut");
         fs::permissions(h / "shut", fs::perms(0));
       }, "shut", "Permission denied (os error 13)"},
  };
  const auto with_home = [](std::string text, const fs::path& home) {
    for (std::size_t at; (at = text.find("<home>")) != std::string::npos;) text.replace(at, 6, home.string());
    return text;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    velmor_test::TempDir dir;
    fs::permissions(dir.path(), fs::perms(0755));
    const fs::path home = dir.path() / "home";
    fs::create_directory(home);
    give_away(home);
    c.plant(home);
    const fs::path wanted = home / c.wanted;
    const std::string answer = answer_as_other_user([&] {
      auto made = make_private_dir(wanted);
      auto read = open_private_dir_to_read(wanted);
      return (made ? std::string("made") : made.error().joined()) + "\n" +
             (read ? std::string("read") : read.error().joined());
    });
    const std::string refusal = with_home(c.refusal, home);
    EXPECT_EQ(answer, refusal + "\n" + refusal);
  }
}

}  // namespace
}  // namespace velmor
