// The user token file: length rule, HOME handling, temporary names, modes, failures that keep
// the old file, concurrent writers.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/user_jwt.h"
#include "shell_test_support.h"
#include "writer_processes.h"

namespace {

using korvex::shell::UserJwtFile;
using korvex::shell_testing::read_file;
using korvex::shell_testing::ScratchDir;
using korvex::shell_testing::killed_process;
using korvex::shell_testing::RunningProcess;
namespace fs = std::filesystem;

// The stream is a temporary, so the file is flushed and closed at the end of this statement,
// before any later step reads it or hands the folder to the code under test.
void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Keeps the permission bits together with setuid, setgid and sticky, so a folder with any extra
// bit would not compare equal to 0700. stat follows links, so for a link this gives the mode of
// the folder it leads to. A failed stat leaves st zeroed and gives 0.
unsigned mode_of(const fs::path& path) {
  struct stat st{};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// The temporary name the writer is expected to use, built from this process's pid and the attempt
// number: pid 4242 and n 1 give "user-jwt.4242.1.tmp". The tests call refresh in this same
// process, so getpid matches the writer's pid.
std::string temp_name(std::uint64_t n) { return "user-jwt." + std::to_string(::getpid()) + "." + std::to_string(n) + ".tmp"; }

// Exactly 20 bytes, the shortest length the tests treat as accepted; its first 19 bytes are
// refused.
const std::string kToken20 = "abcdefghij0123456789";

TEST(UserJwtFile, WritesTheTokenBytesPrivatelyAndRefusesShortOnes) {
  ScratchDir home;
  UserJwtFile file;
  // 19 bytes, one under the shortest accepted length.
  auto short_one = file.refresh(kToken20.substr(0, 19), home.str().c_str());
  ASSERT_FALSE(short_one);
  EXPECT_EQ(short_one.error().joined(), "jwt too short (likely empty)");
  // The refusal comes before any folder is made, so not even ".korvex" appears.
  EXPECT_FALSE(fs::exists(home.path() / ".korvex")) << "a refused token touches nothing";
  EXPECT_EQ(file.refresh("", home.str().c_str()).error().joined(), "jwt too short (likely empty)");

  // The first accepted write creates ".korvex/runtime" itself.
  ASSERT_TRUE(file.refresh(kToken20, home.str().c_str()));
  const fs::path dir = home.path() / ".korvex" / "runtime";
  EXPECT_EQ(read_file(dir / "user-jwt"), kToken20) << "no line end, nothing else";
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(dir / "user-jwt"), 0600u);
  // A single entry means the temporary copy was renamed onto user-jwt rather than left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "no temporary file left";

  // A second write on the same object replaces the stored bytes whole.
  ASSERT_TRUE(file.refresh(kToken20 + "-newer", home.str().c_str()));
  EXPECT_EQ(read_file(dir / "user-jwt"), kToken20 + "-newer");
}

TEST(UserJwtFile, RefusesTokensOverTheCapAndKeepsTheStoredOne) {
  ScratchDir home;
  UserJwtFile file;
  const fs::path stored = home.path() / ".korvex" / "runtime" / "user-jwt";
  // A token of exactly kMaxJwtBytes is still accepted. The refusal text below presumes the cap is
  // 65536.
  const std::string at_cap(korvex::shell::kMaxJwtBytes, 'a');
  ASSERT_TRUE(file.refresh(at_cap, home.str().c_str()));
  EXPECT_EQ(read_file(stored), at_cap);
  // One byte over the cap and a far larger size take the same path. Both must leave the stored
  // token and the folder as they were.
  for (std::size_t size : {korvex::shell::kMaxJwtBytes + 1, std::size_t{10'000'000}}) {
    const auto refused = file.refresh(std::string(size, 'b'), home.str().c_str());
    ASSERT_FALSE(refused) << size;
    EXPECT_EQ(refused.error().joined(), "jwt too long: " + std::to_string(size) + " bytes, at most 65536");
    EXPECT_EQ(read_file(stored), at_cap) << size;
    EXPECT_EQ(std::distance(fs::directory_iterator(stored.parent_path()), fs::directory_iterator()), 1)
        << "no temporary file for " << size;
  }
}

TEST(UserJwtFile, UnsetHomeFailsWithoutCreatingAnythingAndEmptyHomeMeansTheCurrentFolder) {
  ScratchDir work;
  UserJwtFile file;
  const fs::path before = fs::current_path();
  // An empty HOME resolves against the current folder, so the test moves into the scratch folder
  // first.
  fs::current_path(work.path());
  auto unset = file.refresh(kToken20, nullptr);
  auto empty = file.refresh(kToken20, "");
  // The folder is restored before any ASSERT can return early. Otherwise later tests would run
  // inside a folder that ScratchDir removes.
  fs::current_path(before);
  ASSERT_FALSE(unset);
  EXPECT_EQ(unset.error().joined(), "HOME env var not set");
  ASSERT_TRUE(empty) << empty.error().joined();
  EXPECT_EQ(read_file(work.path() / ".korvex" / "runtime" / "user-jwt"), kToken20);
}

TEST(UserJwtFile, TemporaryNamesCountEveryWriteAttemptAndFailuresKeepTheOldFile) {
  ScratchDir home;
  UserJwtFile file;
  const fs::path dir = home.path() / ".korvex" / "runtime";
  fs::create_directories(dir);
  write_text(dir / "user-jwt", "old-token-old-token-old");
  // The first two temporary names are taken by folders, so those writes fail.
  fs::create_directory(dir / temp_name(0));
  fs::create_directory(dir / temp_name(1));

  // A refused length does not advance the counter, so the next attempt still uses number 0.
  EXPECT_FALSE(file.refresh("short", home.str().c_str()));  // refused before naming: no number used
  auto first = file.refresh(kToken20, home.str().c_str());
  auto second = file.refresh(kToken20, home.str().c_str());
  ASSERT_FALSE(first);
  ASSERT_FALSE(second);
  EXPECT_EQ(first.error().joined(), "write " + (dir / temp_name(0)).string() + ": Is a directory (os error 21)");
  EXPECT_EQ(second.error().joined(), "write " + (dir / temp_name(1)).string() + ": Is a directory (os error 21)");
  EXPECT_EQ(read_file(dir / "user-jwt"), "old-token-old-token-old");

  // The third attempt uses number 2, which is free, writes there and renames it onto user-jwt.
  ASSERT_TRUE(file.refresh(kToken20, home.str().c_str()));
  EXPECT_EQ(read_file(dir / "user-jwt"), kToken20);
  EXPECT_FALSE(fs::exists(dir / temp_name(2))) << "the third name was used and renamed";
}

TEST(UserJwtFile, FolderAndRenameFailuresNameThePaths) {
  ScratchDir home;
  UserJwtFile file;
  // A regular file at ".korvex" makes creating ".korvex/runtime" fail with ENOTDIR, and the
  // message names the folder it tried to make.
  write_text(home.path() / ".korvex", "a file where the folder should be");
  auto create = file.refresh(kToken20, home.str().c_str());
  ASSERT_FALSE(create);
  EXPECT_EQ(create.error().joined(), "create " + (home.path() / ".korvex" / "runtime").string() + ": Not a directory (os error 20)");

  ScratchDir other;
  const fs::path dir = other.path() / ".korvex" / "runtime";
  // rename cannot replace a folder that holds an entry, so the write succeeds and only the rename
  // fails.
  fs::create_directories(dir / "user-jwt" / "occupied");  // rename over a non-empty folder fails
  auto rename = file.refresh(kToken20, other.str().c_str());
  ASSERT_FALSE(rename);
  // The same object still expects number 0 here. A failure while creating the folder therefore
  // used no number.
  EXPECT_EQ(rename.error().joined(), "rename " + (dir / temp_name(0)).string() + " → " + (dir / "user-jwt").string() +
                                ": Is a directory (os error 21)");
  EXPECT_TRUE(fs::exists(dir / "user-jwt" / "occupied"));
  EXPECT_EQ(read_file(dir / temp_name(0)), kToken20) << "after a failed rename the temporary file stays";
}

// The token's folders are private folders of this user by the one rule: ".korvex" moved to
// another disk with a link keeps working (the folder it leads to is made private); a link or
// a folder of another user at ".korvex" or ".korvex/runtime" is refused, and the token goes
// nowhere.
TEST(UserJwtFile, FollowsTheUsersLinksAndRefusesAnotherUsersFolders) {
  // Cases that give a path to another uid need root for lchown. Without root they are skipped one
  // by one.
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* name;
    bool needs_root;
    std::function<void(const fs::path& home, const fs::path& disk)> prepare;
    std::string error;  // empty: written; "<home>" stands for the home folder
  };
  // lchown changes the owner of a link itself, not of what it leads to. The uid 65534 matches the
  // one named in the expected errors.
  const auto give_away = [](const fs::path& path) { ASSERT_EQ(::lchown(path.c_str(), 65534, 65534), 0) << path; };
  const Case cases[] = {
      {".korvex is a link of the user", false,
       [](const fs::path& home, const fs::path& disk) { fs::create_directory_symlink(disk, home / ".korvex"); }, ""},
      {".korvex/runtime is a link of the user", false,
       [](const fs::path& home, const fs::path& disk) {
         fs::create_directories(home / ".korvex");
         fs::create_directory_symlink(disk, home / ".korvex" / "runtime");
       },
       ""},
      {".korvex is a link of another user", true,
       [&](const fs::path& home, const fs::path& disk) {
         fs::create_directory_symlink(disk, home / ".korvex");
         give_away(home / ".korvex");
       },
       "create <home>/.korvex/runtime: <home>/.korvex is a link of another user (uid 65534)"},
      {".korvex/runtime is a folder of another user", true,
       [&](const fs::path& home, const fs::path&) {
         fs::create_directories(home / ".korvex" / "runtime");
         // The folder is made writable by everyone before it is given away. The refusal then rests
         // on its owner, not on whether it can be written.
         fs::permissions(home / ".korvex" / "runtime", fs::perms(0777));
         give_away(home / ".korvex" / "runtime");
       },
       "create <home>/.korvex/runtime: <home>/.korvex/runtime is a folder of another user (uid 65534)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && !root) continue;
    ScratchDir home;
    ScratchDir other_disk;
    // The link target starts at 0755. A success must turn it into 0700, and a refusal must leave
    // it at 0755.
    const fs::path disk = other_disk.path() / "korvex";
    fs::create_directories(disk);
    fs::permissions(disk, fs::perms(0755));
    c.prepare(home.path(), disk);
    UserJwtFile file;
    auto written = file.refresh(kToken20, home.str().c_str());
    const fs::path token = home.path() / ".korvex" / "runtime" / "user-jwt";
    if (c.error.empty()) {
      ASSERT_TRUE(written) << written.error().joined();
      EXPECT_EQ(read_file(token), kToken20);
      EXPECT_EQ(mode_of(disk), 0700u) << "the folder the link leads to is private";
      EXPECT_EQ(mode_of(token.parent_path()), 0700u);
    } else {
      ASSERT_FALSE(written);
      std::string expected = c.error;
      // Replaces each "<home>" (6 characters) with this case's home path until none is left.
      for (std::size_t at; (at = expected.find("<home>")) != std::string::npos;) expected.replace(at, 6, home.str());
      EXPECT_EQ(written.error().joined(), expected);
      // The token could land under the link target by either path, ".korvex" → disk or "runtime" →
      // disk, so both places are checked.
      EXPECT_FALSE(fs::exists(disk / "runtime" / "user-jwt"));
      EXPECT_FALSE(fs::exists(disk / "user-jwt"));
      EXPECT_EQ(mode_of(disk), 0755u);
      std::error_code ec;
      // The error_code overload does not throw if the path cannot be examined. Such a path counts
      // as absent.
      EXPECT_FALSE(fs::exists(token, ec)) << "nothing written where the rule refuses";
    }
  }
}

TEST(UserJwtFile, ConcurrentWritersLeaveOneWholeToken) {
  ScratchDir home;
  UserJwtFile file;
  std::set<std::string> written;
  std::vector<std::thread> writers;
  for (int w = 0; w < 8; ++w) {
    // Each writer's token is 4007 bytes (4000 copies of its own letter 'a' to 'h' plus "-writer"),
    // so the eight tokens differ and stay under the cap.
    std::string token = std::string(4000, static_cast<char>('a' + w)) + "-writer";
    written.insert(token);
    // The token is copied into each thread. file and home are shared by reference and outlive the
    // threads, which are joined before the scope ends. An ASSERT failure returns only from the
    // lambda.
    writers.emplace_back([&file, &home, token] {
      for (int i = 0; i < 20; ++i) ASSERT_TRUE(file.refresh(token, home.str().c_str()));
    });
  }
  for (auto& t : writers) t.join();
  const fs::path dir = home.path() / ".korvex" / "runtime";
  // The stored bytes must equal one whole token, so bytes of two writers never mix.
  EXPECT_TRUE(written.count(read_file(dir / "user-jwt")));
  // Every writer's temporary copy has been renamed or cleared; only user-jwt remains.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// Forgetting the token of a user who left: only a token the rule names goes; a missing file, a
// folder in its place and an unset HOME leave everything as it is.
TEST(UserJwtFile, ForgetsOnlyATokenItIsToldGoes) {
  struct Row {
    const char* name;
    const char* stored;  // nullptr: no file; "<folder>": a folder in its place
    bool goes;
    bool removed;
  };
  const Row rows[] = {
      {"a token that goes", "token-of-the-user-who-left", true, true},
      {"a token that stays", "token-of-the-user-still-here", false, false},
      {"no file", nullptr, true, false},
      {"a folder in its place", "<folder>", true, false},
  };
  for (const Row& row : rows) {
    ScratchDir home;
    const fs::path dir = home.path() / ".korvex" / "runtime";
    fs::create_directories(dir);
    if (row.stored && std::string(row.stored) == "<folder>") fs::create_directories(dir / "user-jwt");
    else if (row.stored) write_text(dir / "user-jwt", row.stored);
    std::vector<std::string> asked;
    // forget is static. It reads the stored token, passes it to the callback and removes the file
    // only when the callback returns true.
    auto forgotten = UserJwtFile::forget(home.str().c_str(), [&](std::string_view token) {
      asked.emplace_back(token);
      return row.goes;
    });
    EXPECT_TRUE(forgotten) << row.name;
    const bool present = fs::exists(dir / "user-jwt");
    // The file is gone only when a token was stored and the callback said it goes. A folder in its
    // place stays even though goes is true.
    EXPECT_EQ(present, row.stored != nullptr && !row.removed) << row.name;
    // A readable token file is passed to the callback exactly once, with its full contents.
    if (row.stored && std::string(row.stored) != "<folder>") EXPECT_EQ(asked, std::vector<std::string>{row.stored}) << row.name;
    else EXPECT_TRUE(asked.empty()) << row.name << ": only a token file is asked about";
  }
  // An unset HOME is a success that touches nothing.
  EXPECT_TRUE(UserJwtFile::forget(nullptr, [](std::string_view) { return true; })) << "no HOME: nothing to remove";
}

// ---- Copies of a token that killed writers left --------------------------------------------

// What clears them: the next write, the program's start, and a forget (a user leaving).
enum class Clearer { kNextWrite, kProgramStart, kForget };

// gtest uses this to print the parameter, and the name generator below reuses it for the test
// names.
void PrintTo(Clearer clearer, std::ostream* out) {
  *out << (clearer == Clearer::kNextWrite ? "NextWrite" : clearer == Clearer::kProgramStart ? "ProgramStart" : "Forget");
}

class UserJwtLeftovers : public ::testing::TestWithParam<Clearer> {};

// Beside user-jwt lie the copies writers made before their rename: of a program killed (SIGKILL)
// between the write and the rename, of this program (a rename that failed), of another program
// still at work, and files that only look alike. Each way of clearing takes exactly the copies
// whose writer is not at work, regular files only, never a link (nor what it leads to), never a
// folder, and nothing of another name.
TEST_P(UserJwtLeftovers, CopiesOfWritersNoLongerAtWorkGoAndNothingElse) {
  ScratchDir home;
  ScratchDir elsewhere;
  const fs::path dir = home.path() / ".korvex" / "runtime";
  fs::create_directories(dir);
  // The pid of a writer that is gone, so its copies count as leftovers.
  const std::string dead = std::to_string(killed_process());
  // Keeps a process alive for the whole test, so copies carrying its pid belong to a writer still
  // at work.
  RunningProcess other_writer;
  const std::string live = std::to_string(other_writer.pid());
  const std::string self = std::to_string(::getpid());
  enum class Kind { kFile, kLink, kFolder };
  struct Row {
    std::string name;
    Kind kind;
    bool goes;
    const char* why;
  };
  const Row rows[] = {
      {"user-jwt." + dead + ".0.tmp", Kind::kFile, true, "a writer killed between its write and its rename"},
      {"user-jwt." + dead + ".12.tmp", Kind::kFile, true, "the same writer's thirteenth write"},
      {"user-jwt." + self + ".1000.tmp", Kind::kFile, true, "this program's own, after a rename that failed"},
      {"user-jwt." + live + ".0.tmp", Kind::kFile, false, "another program's write at work"},
      {"user-jwt." + dead + ".1.tmp", Kind::kLink, false, "a link"},
      {"user-jwt." + dead + ".2.tmp", Kind::kFolder, false, "a folder"},
      {"user-jwt.0" + dead + ".0.tmp", Kind::kFile, false, "a pid written otherwise"},
      {"user-jwt." + dead + ".tmp", Kind::kFile, false, "no number"},
      {"user-jwt." + dead + ".0.tmp.bak", Kind::kFile, false, "another name"},
      {"settings.json." + dead + ".0.tmp", Kind::kFile, false, "another file's copy"},
      {"user-jwt.0.0.tmp", Kind::kFile, false, "pid 0, no process's"},
  };
  // The link row leads outside the runtime folder, so deleting through the link would show up as a
  // change to this file.
  const fs::path target = elsewhere.path() / "target";
  write_text(target, "not a leftover");
  for (const Row& row : rows) {
    if (row.kind == Kind::kFile) write_text(dir / row.name, "token-of-a-writer-0123456789");
    if (row.kind == Kind::kLink) fs::create_symlink(target, dir / row.name);
    if (row.kind == Kind::kFolder) fs::create_directory(dir / row.name);
  }
  // The current token is written after the copies, so each clearer meets the same folder.
  write_text(dir / "user-jwt", "old-token-old-token-old");

  UserJwtFile file;
  switch (GetParam()) {
    case Clearer::kNextWrite:
      ASSERT_TRUE(file.refresh(kToken20, home.str().c_str()));
      EXPECT_EQ(read_file(dir / "user-jwt"), kToken20);
      break;
    case Clearer::kProgramStart:
      // Clearing at program start removes copies only and keeps the stored token.
      file.clear_leftovers(home.str().c_str());
      EXPECT_EQ(read_file(dir / "user-jwt"), "old-token-old-token-old");
      break;
    case Clearer::kForget:
      // A callback that always returns true makes forget remove user-jwt as well as the leftovers.
      ASSERT_TRUE(UserJwtFile::forget(home.str().c_str(), [](std::string_view) { return true; }));
      EXPECT_FALSE(fs::exists(dir / "user-jwt"));
      break;
  }
  for (const Row& row : rows) {
    // symlink_status looks at the entry itself, so a link counts as present even if what it leads
    // to is gone.
    EXPECT_EQ(fs::exists(fs::symlink_status(dir / row.name)), !row.goes) << row.why << ": " << row.name;
  }
  EXPECT_EQ(read_file(target), "not a leftover");
  const auto entries = std::distance(fs::directory_iterator(dir), fs::directory_iterator());
  const auto kept = std::count_if(std::begin(rows), std::end(rows), [](const Row& row) { return !row.goes; });
  // Eight rows stay, plus user-jwt unless forget removed it: nine entries for NextWrite and
  // ProgramStart, eight for Forget. A temporary copy left by this write would make one more.
  EXPECT_EQ(entries, kept + (GetParam() == Clearer::kForget ? 0 : 1)) << "no copy of this write stays either";
}

// Each parameter becomes its own test, named NextWrite, ProgramStart or Forget through PrintTo.
INSTANTIATE_TEST_SUITE_P(Clearers, UserJwtLeftovers,
                         ::testing::Values(Clearer::kNextWrite, Clearer::kProgramStart, Clearer::kForget),
                         [](const auto& info) {
                           std::ostringstream name;
                           PrintTo(info.param, &name);
                           return name.str();
                         });

// A token folder the rule for private folders refuses (another user's) is never cleared: a
// dead writer's copy in it stays, whoever clears.
TEST(UserJwtFile, CopiesInAnotherUsersFolderAreNeverCleared) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  ScratchDir home;
  const fs::path dir = home.path() / ".korvex" / "runtime";
  fs::create_directories(dir);
  const fs::path copy = dir / ("user-jwt." + std::to_string(killed_process()) + ".0.tmp");
  write_text(copy, "theirs-theirs-theirs-theirs");
  // The copy is written first and the folder is given away afterwards, so the dead writer's file
  // sits in a folder that uid 65534 owns.
  ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
  UserJwtFile file;
  file.clear_leftovers(home.str().c_str());
  // A write into that folder is refused by the rule for private folders.
  EXPECT_FALSE(file.refresh(kToken20, home.str().c_str()));
  // forget still reports success although it removes nothing there.
  EXPECT_TRUE(UserJwtFile::forget(home.str().c_str(), [](std::string_view) { return true; }));
  // None of the three clearers touched the copy.
  EXPECT_EQ(read_file(copy), "theirs-theirs-theirs-theirs");
}

}  // namespace
