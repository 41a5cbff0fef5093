/*
 * Tests session migration end to end: moving the old shared home into the user's folder, searching
 * a folder for legacy identity state, archiving the user root with a JSON inventory, judging the
 * migration report, and the guarded migration. The guarded migration backs up, runs the script
 * under a fake node child and is serialised by a lock file. Helpers build session JSON, read gzip
 * tar archives back, hand paths to another uid and keep a lock held in a child process.
 * GuardedMigrationTest builds a temporary home, a runtime folder and a session file for one user.
 * Its tests call prepare and then finish (or start and then complete), and inspect the lines the
 * fake node records about each run.
 */
#include "velmor/session/session_migration.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "support/files.h"
#include "support/processes.h"
#include "support/runtime_archive.h"
#include "support/temp_home.h"
#include "velmor/base/paths.h"
#include "velmor/process/child_process.h"
#include "velmor/session/session.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using velmor_test::place_file;
using velmor_test::read_file;
using velmor_test::ScopedEnv;
using velmor_test::TempDir;
using velmor_test::TempHome;

// Builds a version 1 session file with fixed tokens in which only userKey varies; the guarded
// migration compares that key with the user it runs for, and a switch to org:2 is refused below.
std::string session_for(const std::string& user_key) {
  return R"({"version":1,"accessToken":"a","refreshToken":"r","expiresAt":0,"updatedAt":0,"updatedBy":"t","userKey":")" +
         user_key + R"("})";
}

// One archive entry as the reader sees it.
struct ArchivedEntry {
  // File-type bits as libarchive reports them, compared below with AE_IFLNK and AE_IFDIR.
  mode_t type;
  // Link target text; empty for entries that are not symlinks.
  std::string symlink;
  // Entry contents, gathered in 4096-byte chunks.
  std::string data;
};

// Reads a gzip-compressed tar into a map keyed by entry path, so tests can look entries up by
// name; a later entry with the same path replaces an earlier one.
std::map<std::string, ArchivedEntry> read_archive(const fs::path& file) {
  std::map<std::string, ArchivedEntry> entries;
  struct archive* a = archive_read_new();
  archive_read_support_filter_gzip(a);
  archive_read_support_format_tar(a);
  // A failed open is recorded as a test failure but does not stop the function; the missing
  // entries then fail the checks that follow.
  EXPECT_EQ(archive_read_open_filename(a, file.c_str(), 10240), ARCHIVE_OK);
  archive_entry* entry;
  while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
    // archive_entry_symlink gives null for entries that are not links, and a std::string cannot be
    // built from null, hence the empty-string fallback.
    ArchivedEntry seen{archive_entry_filetype(entry), archive_entry_symlink(entry) ? archive_entry_symlink(entry) : "", ""};
    char buffer[4096];
    la_ssize_t got;
    while ((got = archive_read_data(a, buffer, sizeof buffer)) > 0) seen.data.append(buffer, static_cast<std::size_t>(got));
    std::string name = archive_entry_pathname(entry);
    // Directory entries end in "/"; dropping it lets a test look up "empty" rather than "empty/".
    if (name.ends_with("/")) name.pop_back();
    entries[name] = seen;
  }
  archive_read_free(a);
  return entries;
}

// ---- Legacy move ----------------------------------------------------------------------

TEST(LegacyMoveTest, OnlyTheOldHomeIsMovedWithItsLine) {
  // user_root_dir resolves under the temporary home at .korvex/users, which the failure test below
  // relies on when it blocks that folder with a file.
  TempHome home;
  const fs::path old_home = home.path() / ".korvex" / ".openclaw";
  const fs::path user_root = *user_root_dir("org:1");
  place_file(old_home / "state" / "sessions.json", "{}");
  ::testing::internal::CaptureStderr();
  // Moves the old home to user_root/.openclaw, creating the user root on the way, and prints
  // exactly one line to stderr.
  migrate_legacy_openclaw_home(user_root);
  const std::string line = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(line, "[openclaw migrate] 老结构 " + old_home.string() + " → " + (user_root / ".openclaw").string() +
                      "(保住现有历史)\n");
  // A move, not a copy: the old path is gone and its file is read back at the new place.
  EXPECT_FALSE(fs::exists(old_home));
  EXPECT_EQ(read_file(user_root / ".openclaw" / "state" / "sessions.json"), "{}");
  // The user root is created owner-only, 0700.
  EXPECT_EQ(fs::status(user_root).permissions(), fs::perms::owner_all);
}

TEST(LegacyMoveTest, NothingHappensWhenTheNewHomeExistsOrTheOldIsMissing) {
  TempHome home;
  const fs::path old_home = home.path() / ".korvex" / ".openclaw";
  const fs::path user_root = *user_root_dir("org:1");
  ::testing::internal::CaptureStderr();
  // With neither home present nothing is printed and the user root is not even created.
  migrate_legacy_openclaw_home(user_root);  // neither exists
  EXPECT_FALSE(fs::exists(user_root));
  place_file(old_home / "old.txt", "old");
  place_file(user_root / ".openclaw" / "new.txt", "new");
  // With both present the new home wins: nothing is merged, moved or printed.
  migrate_legacy_openclaw_home(user_root);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(read_file(old_home / "old.txt"), "old");
  // The old file stays where it was and never appears in the new home.
  EXPECT_FALSE(fs::exists(user_root / ".openclaw" / "old.txt"));
}

TEST(LegacyMoveTest, FailuresWriteTheirLineAndKeepTheOldHome) {
  TempHome home;
  const fs::path old_home = home.path() / ".korvex" / ".openclaw";
  const fs::path user_root = *user_root_dir("org:1");
  place_file(old_home / "a.txt", "a");

  // A file stands where the users folder belongs, so the user root cannot be made.
  place_file(home.path() / ".korvex" / "users", "not a folder");
  ::testing::internal::CaptureStderr();
  // mkdir fails with ENOTDIR because "users" is a regular file; the OS error is printed and the
  // move is skipped.
  migrate_legacy_openclaw_home(user_root);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[openclaw migrate] mkdir user_root 失败,跳过迁移: Not a directory (os error 20)\n");

  // A dangling link in the new home's place: the metadata read sees no home, and the
  // rename refuses to replace the link.
  fs::remove(home.path() / ".korvex" / "users");
  fs::create_directories(user_root);
  fs::create_symlink("missing-target", user_root / ".openclaw");
  ::testing::internal::CaptureStderr();
  migrate_legacy_openclaw_home(user_root);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[openclaw migrate] rename 失败(降级 fresh 起,不阻塞 spawn): File exists (os error 17)\n");
  // After the refused rename the old home's file and the dangling link are both left as they were.
  EXPECT_EQ(read_file(old_home / "a.txt"), "a");
  EXPECT_TRUE(fs::is_symlink(user_root / ".openclaw"));
}

// Gives a file, folder or link to another user (by uid); needs root. The rule compares uids.
constexpr uid_t kOtherUser = 65534;

void give_away(const fs::path& path) {
  // lchown changes a link itself rather than its target, so a link and the folder it points to can
  // have different owners.
  ASSERT_EQ(::lchown(path.c_str(), kOtherUser, kOtherUser), 0) << path << ": " << std::strerror(errno);
}

// The old shared home moves into the user's folder only when the rule for private folders
// takes it: a folder of another user, or a link to one, would become the user's gateway home
// (read and written as the user's own); the user's own link to the user's folder moves in.
TEST(LegacyMoveTest, AnOldHomeTheRuleRefusesIsNeverMovedIn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give folders and links to another user";
  struct Case {
    const char* name;
    // Builds the old home (and, for links, the folder it points to) before the move runs.
    std::function<void(const fs::path& old_home, const fs::path& elsewhere)> plant;
    // Expected stderr line without its trailing newline, which the loop below adds.
    std::string line;  // "<old>" and "<elsewhere>" stand for the paths
    // Whether the old home should end up at user_root/.openclaw.
    bool moved;
  };
  // Three refusals and one move: a foreign folder, a link to a foreign folder and a foreign link
  // all stay put, and only the user's own link to the user's own folder moves.
  const Case cases[] = {
      {"a folder of another user",
       [](const fs::path& old_home, const fs::path&) {
         place_file(old_home / "state" / "sessions.json", "{}");
         give_away(old_home);
       },
       "[openclaw migrate] 老结构不可用,跳过迁移: <old> is a folder of another user (uid 65534)", false},
      {"a link of the user to a folder of another user",
       [](const fs::path& old_home, const fs::path& elsewhere) {
         place_file(elsewhere / "state" / "sessions.json", "{}");
         give_away(elsewhere);
         fs::create_directory_symlink(elsewhere, old_home);
       },
       "[openclaw migrate] 老结构不可用,跳过迁移: <old> links to <elsewhere>, a folder of another user (uid 65534)",
       false},
      {"a link of another user to a folder of the user",
       [](const fs::path& old_home, const fs::path& elsewhere) {
         place_file(elsewhere / "state" / "sessions.json", "{}");
         fs::create_directory_symlink(elsewhere, old_home);
         give_away(old_home);
       },
       "[openclaw migrate] 老结构不可用,跳过迁移: <old> is a link of another user (uid 65534)", false},
      {"a link of the user to a folder of the user",
       [](const fs::path& old_home, const fs::path& elsewhere) {
         place_file(elsewhere / "state" / "sessions.json", "{}");
         fs::create_directory_symlink(elsewhere, old_home);
       },
       "[openclaw migrate] 老结构 <old> → <new>(保住现有历史)", true},
  };
  // Each case gets a fresh home and a separate "elsewhere" folder outside it, so the links cross
  // folder trees.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    TempDir elsewhere_parent;
    const fs::path elsewhere = elsewhere_parent.path() / "moved";
    const fs::path old_home = home.path() / ".korvex" / ".openclaw";
    const fs::path user_root = *user_root_dir("org:1");
    // Only the parent is made here; plant creates the old home itself, as a folder or as a link.
    fs::create_directories(old_home.parent_path());
    c.plant(old_home, elsewhere);
    ::testing::internal::CaptureStderr();
    migrate_legacy_openclaw_home(user_root);
    std::string line = c.line + "\n";
    // Each placeholder is replaced at its first occurrence; <new> appears only in the case that
    // moves.
    for (auto [mark, path] : {std::pair<std::string, fs::path>{"<old>", old_home}, {"<elsewhere>", elsewhere},
                              {"<new>", user_root / ".openclaw"}})
      if (auto at = line.find(mark); at != std::string::npos) line.replace(at, mark.size(), path.string());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), line);
    // symlink_status looks at the name itself, so a link is counted even where following it would
    // fail.
    EXPECT_EQ(fs::exists(fs::symlink_status(old_home)), !c.moved);
    EXPECT_EQ(fs::exists(fs::symlink_status(user_root / ".openclaw")), c.moved);
    // In the moving case the link itself is moved, and reading through it reaches the user's
    // folder elsewhere.
    if (c.moved) EXPECT_EQ(read_file(user_root / ".openclaw" / "state" / "sessions.json"), "{}");
  }
}

// ---- Legacy search --------------------------------------------------------------------

TEST(LegacySearchTest, NamesAndPlaces) {
  struct Case {
    // The path is created inside a fresh temporary folder before the search.
    std::string file;  // relative to the searched folder; "" for none
    bool found;
  };
  const Case cases[] = {
      {"a/b/c/sessions.json", true},
      {"openclaw-workspace-state.json", true},
      {"x/openclaw-workspace-state.json.doctor-importing", true},
      {"x/device.attested", true},
      {"x/device.attested.doctor-importing", true},
      {"x/sessions.json.bak", false},
      {"x/Sessions.json", false},
      {"x/attested", false},
      {"", false},
  };
  // Matches are by exact file name at any depth: sessions.json, openclaw-workspace-state.json and
  // device.attested, the latter two also with a .doctor-importing suffix; a .bak suffix, a
  // different case or a bare "attested" do not match.
  for (const auto& c : cases) {
    TempDir dir;
    SCOPED_TRACE(c.file);
    if (!c.file.empty()) place_file(dir.path() / c.file, "{}");
    auto found = has_legacy_identity_state(dir.path());
    // The search returns a Result holding a bool; a failure here would be a read error, shown
    // through joined().
    ASSERT_TRUE(found) << found.error().joined();
    EXPECT_EQ(*found, c.found);
  }
  // A missing folder compares equal to false, so it counts as holding no state rather than as an
  // error.
  EXPECT_EQ(has_legacy_identity_state("/nonexistent/folder"), false);
}

TEST(LegacySearchTest, LinksAreNeverEntered) {
  TempDir outside;
  TempDir root;
  place_file(outside.path() / "deep" / "sessions.json", "{}");
  // A folder link and a file link named sessions.json both point at real state outside the root,
  // yet the search finds nothing through either.
  fs::create_directory_symlink(outside.path() / "deep", root.path() / "linked");
  fs::create_symlink(outside.path() / "deep" / "sessions.json", root.path() / "sessions.json");
  EXPECT_EQ(has_legacy_identity_state(root.path()), false);
  // The searched folder itself may be reached through a link.
  fs::create_directory_symlink(outside.path(), root.path() / ".." / (root.path().filename().string() + "-via"));
  // The walk starts inside "outside", reached by the -via link, and so finds deep/sessions.json as
  // an ordinary file.
  EXPECT_EQ(has_legacy_identity_state(root.path().string() + "-via"), true);
  // The -via link sits beside the TempDir rather than in it, so it is removed by hand.
  fs::remove(root.path().string() + "-via");
}

// ---- Backup ---------------------------------------------------------------------------

TEST(BackupTest, ArchiveAndInventoryOfTheUserRoot) {
  // The root mixes what the backup must handle: a nested and a top-level backups folder, names
  // that are not valid UTF-8, an empty folder, a relative link and a FIFO.
  TempDir dir;
  const fs::path root = dir.path() / "user";
  place_file(root / ".openclaw" / "state" / "sessions.json", "{\"s\":1}");
  place_file(root / ".openclaw" / ".migration-backups" / "keep.txt", "nested");
  place_file(root / ".migration-backups" / "old.txt", "top-level backups are left out");
  place_file(root / "openclaw-agents" / "a1" / "SOUL.md", "soul");
  place_file(root / std::string("bad\xff.txt"), "odd name");
  place_file(root / std::string("cut\xE2\x82.txt"), "cut sequence");
  fs::create_directory(root / "empty");
  fs::create_symlink(".openclaw/state", root / "link");
  // mkfifo must succeed, or the check that the FIFO is left out would pass without testing
  // anything.
  ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);

  auto archive = backup_state_dir(root);
  ASSERT_TRUE(archive) << archive.error().joined();
  const std::string name = archive->filename().string();
  // The name is "october-", the pid, a 16-hex-digit tag and ".tar.gz"; the refusal test below
  // shows two backups in one process get different names.
  EXPECT_TRUE(std::regex_match(name, std::regex("october-" + std::to_string(::getpid()) + "-[0-9a-f]{16}\\.tar\\.gz")))
      << name;
  EXPECT_EQ(archive->parent_path(), root / ".migration-backups");
  // The archive is 0600, as it holds the whole user root.
  EXPECT_EQ(fs::status(*archive).permissions(), fs::perms::owner_read | fs::perms::owner_write);

  auto entries = read_archive(*archive);
  // Only the top-level backups folder is left out, so the archive never holds itself or earlier
  // backups; a backups folder deeper down is archived like any other folder.
  EXPECT_EQ(entries.count(".migration-backups"), 0u);
  EXPECT_EQ(entries.count(".migration-backups/old.txt"), 0u);
  EXPECT_EQ(entries.count("pipe"), 0u) << "FIFOs are never opened or archived";
  // Links are stored as links with their target text, not followed.
  ASSERT_EQ(entries.count("link"), 1u);
  EXPECT_EQ(entries["link"].type, AE_IFLNK);
  EXPECT_EQ(entries["link"].symlink, ".openclaw/state");
  EXPECT_EQ(entries[".openclaw/.migration-backups/keep.txt"].data, "nested");
  EXPECT_EQ(entries[".openclaw/state/sessions.json"].data, "{\"s\":1}");
  EXPECT_EQ(entries["empty"].type, AE_IFDIR);
  EXPECT_EQ(entries["openclaw-agents/a1/SOUL.md"].data, "soul");

  // substr drops the 7-character ".tar.gz", so october-<pid>-<tag>.tar.gz pairs with
  // october-<pid>-<tag>.inventory.json in the same folder.
  const fs::path inventory_file = root / ".migration-backups" / (name.substr(0, name.size() - 7) + ".inventory.json");
  ASSERT_TRUE(fs::exists(inventory_file));
  EXPECT_EQ(fs::status(inventory_file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  const std::string text = read_file(inventory_file);
  const auto inventory = nlohmann::json::parse(text);
  // Parsing and dumping again must give back the same bytes, which pins the exact layout of the
  // written file.
  EXPECT_EQ(text, inventory.dump(2)) << "two-space indentation, sorted keys, no trailing line break";
  // Six keys: sessions.json, keep.txt, SOUL.md, the link and the two renamed odd names; folders,
  // the FIFO and the top-level backups are not listed.
  EXPECT_EQ(inventory.size(), 6u) << inventory.dump(2);
  // Regular files record their size and SHA-256; "{\"s\":1}" is 7 bytes long.
  EXPECT_EQ(inventory[".openclaw/state/sessions.json"],
            (nlohmann::json{{"bytes", 7}, {"sha256", velmor_test::sha256_hex("{\"s\":1}")}}));
  EXPECT_EQ(inventory["openclaw-agents/a1/SOUL.md"],
            (nlohmann::json{{"bytes", 4}, {"sha256", velmor_test::sha256_hex("soul")}}));
  // A link records only its target text, with no size or hash.
  EXPECT_EQ(inventory["link"], (nlohmann::json{{"symlink", ".openclaw/state"}}));
  EXPECT_TRUE(inventory.contains(".openclaw/.migration-backups/keep.txt"));
  EXPECT_TRUE(inventory.contains("bad\xEF\xBF\xBD.txt")) << "undecodable bytes are replaced";
  EXPECT_TRUE(inventory.contains("cut\xEF\xBF\xBD.txt")) << "a cut sequence becomes one replacement character";
  EXPECT_FALSE(inventory.contains(".migration-backups/old.txt"));
  EXPECT_FALSE(inventory.contains("pipe"));
  EXPECT_FALSE(inventory.contains("empty"));
}

// The backups folder holds the whole user root (tokens and secrets among it): it is a private
// folder by the one rule, so a link in its place to another user's folder is never written
// through, while the user's own link to the user's folder is.
TEST(BackupTest, TheBackupsFolderFollowsTheRuleForPrivateFolders) {
  struct Case {
    const char* name;
    // Cases that need chown run only as root; the first case runs for everyone.
    bool needs_root;
    std::function<void(const fs::path& backups, const fs::path& elsewhere)> plant;
    std::string refusal;  // empty: the backup is made; "<at>" and "<to>" stand for the paths
  };
  const Case cases[] = {
      {"a link of the user to a folder of the user", false,
       [](const fs::path& backups, const fs::path& elsewhere) {
         fs::create_directories(elsewhere);
         // The target starts at 0755; a successful backup leaves it at 0700 (checked below), so an
         // accepted folder is tightened.
         fs::permissions(elsewhere, fs::perms(0755));
         // The link takes the backups folder's place, so the backup must decide whether to write
         // through it.
         fs::create_directory_symlink(elsewhere, backups);
       },
       ""},
      {"a link of the user to a folder of another user", true,
       [](const fs::path& backups, const fs::path& elsewhere) {
         fs::create_directories(elsewhere);
         give_away(elsewhere);
         fs::create_directory_symlink(elsewhere, backups);
       },
       "<at> links to <to>, a folder of another user (uid 65534)"},
      {"a link of another user to a folder of the user", true,
       [](const fs::path& backups, const fs::path& elsewhere) {
         fs::create_directories(elsewhere);
         fs::create_directory_symlink(elsewhere, backups);
         give_away(backups);
       },
       "<at> is a link of another user (uid 65534)"},
      {"a folder of another user", true,
       [](const fs::path& backups, const fs::path&) {
         fs::create_directories(backups);
         give_away(backups);
       },
       "<at> is a folder of another user (uid 65534)"},
  };
  for (const auto& c : cases) {
    // Skipped with continue rather than GTEST_SKIP, so the case that needs no root still runs and
    // is checked.
    if (c.needs_root && ::geteuid() != 0) continue;  // needs chown
    SCOPED_TRACE(c.name);
    TempDir dir;
    TempDir elsewhere_parent;
    const fs::path root = dir.path() / "user";
    const fs::path backups = root / ".migration-backups";
    const fs::path elsewhere = elsewhere_parent.path() / "disk";
    // A file holding a token stands for the data that must not reach a refused folder.
    place_file(root / ".openclaw" / "openclaw.json", "{\"token\":\"secret\"}");
    c.plant(backups, elsewhere);
    auto archive = backup_state_dir(root);
    if (c.refusal.empty()) {
      ASSERT_TRUE(archive) << archive.error().joined();
      // canonical resolves the link, so the archive is shown to sit in the linked folder itself.
      EXPECT_EQ(fs::canonical(archive->parent_path()), fs::canonical(elsewhere));
      // The accepted target is left owner-only, tightened from the 0755 set by plant.
      EXPECT_EQ(fs::status(elsewhere).permissions(), fs::perms::owner_all);
      continue;
    }
    ASSERT_FALSE(archive);
    std::string refusal = c.refusal;
    // Every refusal names the backups path; only the link to a foreign folder also names its
    // target.
    refusal.replace(refusal.find("<at>"), 4, backups.string());
    if (auto to = refusal.find("<to>"); to != std::string::npos) refusal.replace(to, 4, elsewhere.string());
    EXPECT_EQ(archive.error().joined(), refusal);
    // The refusal comes before any write, so the target and a foreign backups folder both stay
    // empty.
    if (fs::is_directory(elsewhere)) EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing written through the link";
    if (fs::is_directory(fs::symlink_status(backups))) EXPECT_TRUE(fs::is_empty(backups));
  }
}

TEST(BackupTest, WriterDuringTheBackupRefusesTheMigration) {
  TempDir dir;
  const fs::path root = dir.path() / "user";
  place_file(root / ".openclaw" / "state" / "sessions.json", "{}");
  // Enough data that the archive takes a while to write.
  std::string block(1 << 20, '\0');
  // Fills 1 MiB with varying bytes so the eight blobs give the archive real work while the writer
  // keeps appending.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 2654435761u) >> 13);
  for (int i = 0; i < 8; ++i) place_file(root / "data" / ("blob" + std::to_string(i)), block);
  // Empty at first, so a non-zero size below shows that the writer has started.
  place_file(root / ".openclaw" / "log.txt", "");

  SpawnOptions options;
  options.program = velmor_test::test_program("process_tree_helper");
  // The helper is asked to append to log.txt, a file inside the state that is backed up.
  options.args = {"append", (root / ".openclaw" / "log.txt").string()};
  options.environment = Environment::current();
  auto writer = ChildProcess::spawn(options);
  ASSERT_TRUE(writer);
  // The writer is active before the backup begins, so the state changes while it is being read.
  ASSERT_TRUE(velmor_test::eventually([&] { return fs::file_size(root / ".openclaw" / "log.txt") > 0; }));

  auto archive = backup_state_dir(root);
  // kill_group stops the helper along with anything it started, and wait reaps it so no process
  // outlives the test.
  writer->kill_group();
  (void)writer->wait();
  ASSERT_FALSE(archive);
  // The change is caught, and the backup fails with this text instead of producing a partial
  // backup.
  EXPECT_EQ(archive.error().joined(), "identity state changed while backing up; refusing migration");
  int archives = 0, inventories = 0;
  for (const auto& entry : fs::directory_iterator(root / ".migration-backups")) {
    archives += entry.path().string().ends_with(".tar.gz");
    inventories += entry.path().string().ends_with(".inventory.json");
  }
  // The archive file is kept on disk, but no inventory is written for it.
  EXPECT_EQ(archives, 1) << "the archive stays";
  EXPECT_EQ(inventories, 0);
}

// ---- Report ---------------------------------------------------------------------------

TEST(MigrationReportTest, OnlyACleanReadyReportPasses) {
  struct Case {
    bool exit_ok;
    std::string out;
    // Expected joined error text.
    std::string error;  // "" for success
  };
  const std::string not_clean = "official session migration did not complete cleanly";
  // A report passes only if the exit succeeded and stdout is one JSON object with ready exactly
  // true and totals.issues the integer 0; extra keys and surrounding whitespace are fine, while
  // 0.0, "0", -1, -0, 2, a missing ready and an array all fail.
  const Case cases[] = {
      {true, R"({"totals":{"issues":0},"ready":true})", ""},
      {true, R"( {"ready":true,"totals":{"issues":0,"moved":3},"extra":[1]} )", ""},
      {false, R"({"totals":{"issues":0},"ready":true})", not_clean},
      {true, R"({"totals":{"issues":0.0},"ready":true})", not_clean},
      {true, R"({"totals":{"issues":"0"},"ready":true})", not_clean},
      {true, R"({"totals":{"issues":-1},"ready":true})", not_clean},
      {true, R"({"totals":{"issues":-0},"ready":true})", not_clean},
      {true, R"({"totals":{"issues":2},"ready":true})", not_clean},
      {true, R"({"totals":{"issues":0},"ready":false})", not_clean},
      {true, R"({"totals":{"issues":0},"ready":"true"})", not_clean},
      {true, R"({"totals":{"issues":0}})", not_clean},
      {true, R"([{"totals":{"issues":0},"ready":true}])", not_clean},
      {true, "", "invalid official migration report: EOF while parsing a value at line 1 column 0"},
      {false, "", "invalid official migration report: EOF while parsing a value at line 1 column 0"},
      {true, "migrated 3 sessions", "invalid official migration report: expected value at line 1 column 1"},
      {true, R"({"ready":true} trailing)", "invalid official migration report: trailing characters at line 1 column 16"},
  };
  // Parse errors carry the parser's text with line and column; with an empty stdout the parse
  // error is reported even when the exit also failed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    auto checked = check_migration_report(c.exit_ok, c.out);
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << checked.error().joined();
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().joined(), c.error);
    }
  }
}

// ---- Guarded migration with the fake node ---------------------------------------------

class GuardedMigrationTest : public ::testing::Test {
 protected:
  // The user whose session file, folder and migration every test uses.
  static constexpr const char* kUser = "org:1";
  // Only keeps a broken run from hanging: a loaded machine may start a child slowly.
  static constexpr std::chrono::seconds kChildStartLimit{120};

  // Each test starts with a runtime entry, one legacy sessions.json so prepare always finds state
  // to back up, and a session file naming kUser in the folder the session variable points to.
  void SetUp() override {
    user_root_ = *user_root_dir(kUser);
    runtime_ = home_.path() / "runtime";
    place_file(runtime_ / "openclaw.mjs", "{}");
    place_file(user_root_ / ".openclaw" / "state" / "agents" / "main" / "sessions" / "sessions.json", "{}");
    place_file(session_dir_.path() / "korvex-session.json", session_for(kUser));
  }

  // The script file holds JSON that steers the fake node; the keys used here are stdout, stderr,
  // exit_code and sleep_ms.
  void set_script(const nlohmann::json& behaviour) { place_file(runtime_ / "korvex-desktop-migrate.mjs", behaviour.dump()); }

  // Reads the .calls.jsonl file next to the script, where each fake node run appends one JSON line
  // recording its pid, argv and env.
  std::vector<nlohmann::json> calls() const {
    std::vector<nlohmann::json> out;
    std::istringstream lines(read_file(runtime_ / "korvex-desktop-migrate.mjs.calls.jsonl"));
    std::string line;
    while (std::getline(lines, line)) {
      // A line the child is still writing does not parse yet and is not counted.
      auto call = nlohmann::json::parse(line, nullptr, false);
      if (!call.is_discarded()) out.push_back(std::move(call));
    }
    return out;
  }

  // Yields an empty optional when there is no legacy state, otherwise the path of the new backup
  // archive.
  Result<std::optional<fs::path>> prepare() { return guarded_migration_prepare(user_root_, kUser); }

  // Starts the child and returns its MigrationRun without waiting; complete_guarded_migration
  // finishes the run.
  Result<MigrationRun> guarded_migration_start(const fs::path& backup) {
    return start_guarded_migration(backup, velmor_test::test_program("fake_node"), runtime_ / "openclaw.mjs",
                                   user_root_, kUser);
  }

  // Waits for the child's own record line, which the fake node writes before anything else.
  bool child_recorded(pid_t pid) const {
    // Polls the recorded calls until the given pid shows up or kChildStartLimit has passed.
    return velmor_test::eventually(
        [&] {
          for (const auto& call : calls())
            if (call["pid"] == pid) return true;
          return false;
        },
        kChildStartLimit);
  }

  // Runs both halves in one call; a default CancelToken never cancels, so only the limit can stop
  // the child.
  Status finish(const fs::path& backup, std::chrono::nanoseconds limit = kMigrationTimeout,
                const CancelToken& cancel = CancelToken()) {
    return guarded_migration_finish(backup, velmor_test::test_program("fake_node"), runtime_ / "openclaw.mjs",
                                    user_root_, kUser, cancel, limit);
  }

  TempHome home_;
  TempDir session_dir_;
  // Declared after session_dir_, whose path it uses; members are built in declaration order and
  // torn down in reverse.
  ScopedEnv session_env_{"KORVEX_SESSION_RUNTIME_DIR", session_dir_.path().string()};
  // Set in SetUp, once home_ exists to resolve it under.
  fs::path user_root_;
  fs::path runtime_;
};

// The smallest report that check_migration_report accepts.
const nlohmann::json kCleanReport = {{"totals", {{"issues", 0}}}, {"ready", true}};

TEST_F(GuardedMigrationTest, NoLegacyStateMeansNoBackup) {
  // Removes the sessions.json placed by SetUp; a lone openclaw.json does not count as legacy
  // state.
  fs::remove_all(user_root_ / ".openclaw");
  place_file(user_root_ / ".openclaw" / "openclaw.json", "{}");
  auto prepared = prepare();
  ASSERT_TRUE(prepared);
  // The Result holds an empty optional: no backup is made.
  EXPECT_FALSE(*prepared);
  // The agents root is searched too.
  place_file(user_root_ / "openclaw-agents" / "a" / "b" / "c" / "sessions.json", "{}");
  prepared = prepare();
  // Both layers must hold: no error, and a backup path.
  ASSERT_TRUE(prepared && *prepared);
}

TEST_F(GuardedMigrationTest, SuccessKeepsBothDiagnosticsFiles) {
  // Proxy variables in both upper and lower case are set so the checks below can show they are
  // removed from the child's environment.
  ScopedEnv proxy("HTTPS_PROXY", std::string("http://127.0.0.1:9"));
  ScopedEnv lower_proxy("all_proxy", std::string("http://127.0.0.1:9"));
  nlohmann::json script = {{"stdout", kCleanReport.dump()}, {"stderr", "migrated 1 agent\n"}};
  set_script(script);
  auto prepared = prepare();
  ASSERT_TRUE(prepared && *prepared) << (prepared ? "no backup" : prepared.error().joined());
  const fs::path backup = **prepared;
  auto finished = finish(backup);
  ASSERT_TRUE(finished) << finished.error().joined();

  const fs::path diagnostics = migration_diagnostics_dir(backup);
  // The diagnostics folder takes the backup name minus its last three characters plus
  // ".diagnostics": x.tar.gz becomes x.tar.diagnostics.
  EXPECT_EQ(diagnostics.filename().string(), backup.filename().string().substr(0, backup.filename().string().size() - 3) + ".diagnostics");
  EXPECT_EQ(read_file(diagnostics / "migration.stdout"), kCleanReport.dump());
  EXPECT_EQ(read_file(diagnostics / "migration.stderr"), "migrated 1 agent\n");
  // The diagnostics and backups folders are 0700, and the captured streams 0600.
  EXPECT_EQ(fs::status(diagnostics).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(user_root_ / ".migration-backups").permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(diagnostics / "migration.stdout").permissions(), fs::perms::owner_read | fs::perms::owner_write);

  auto recorded = calls();
  ASSERT_EQ(recorded.size(), 1u);
  const auto& call = recorded[0];
  // argv[0] is the fake node; argv[1] is the migration script beside the runtime entry, followed
  // by --backup and the archive path.
  EXPECT_EQ(call["argv"][1], (runtime_ / "korvex-desktop-migrate.mjs").string());
  EXPECT_EQ(call["argv"][2], "--backup");
  EXPECT_EQ(call["argv"][3], backup.string());
  const auto& env = call["env"];
  // Both home variables point at the user root, and the state and config paths at fixed places
  // beneath it.
  EXPECT_EQ(env["OPENCLAW_HOME"], user_root_.string());
  EXPECT_EQ(env["KORVEX_OPENCLAW_HOME"], user_root_.string());
  EXPECT_EQ(env["OPENCLAW_STATE_DIR"], (user_root_ / ".openclaw" / "state").string());
  EXPECT_EQ(env["OPENCLAW_CONFIG_PATH"], (user_root_ / ".openclaw" / "openclaw.json").string());
  EXPECT_EQ(env["OPENCLAW_NO_RESPAWN"], "1");
  // Loopback is exempt in both spellings, and every proxy variable, upper or lower case, is
  // dropped.
  EXPECT_EQ(env["NO_PROXY"], "localhost,127.0.0.1,::1");
  EXPECT_EQ(env["no_proxy"], "localhost,127.0.0.1,::1");
  for (const char* name : {"HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "http_proxy", "https_proxy", "all_proxy"})
    EXPECT_FALSE(env.contains(name)) << name;
}

TEST_F(GuardedMigrationTest, RefusalNamesBothPathsAndASecondRunMakesANewSet) {
  // A failed exit is refused even when stdout holds a clean report.
  set_script({{"stdout", kCleanReport.dump()}, {"stderr", "boom"}, {"exit_code", 1}});
  auto first = prepare();
  ASSERT_TRUE(first && *first);
  auto refused = finish(**first);
  ASSERT_FALSE(refused);
  const fs::path diagnostics = migration_diagnostics_dir(**first);
  // The outermost context names both the backup and the diagnostics paths; the root cause follows
  // after ": ".
  EXPECT_EQ(refused.error().joined(), "history migration refused; backup: " + first->value().string() +
                                          "; diagnostics: " + diagnostics.string() +
                                          ": official session migration did not complete cleanly");
  EXPECT_EQ(refused.error().outermost(), "history migration refused; backup: " + first->value().string() +
                                             "; diagnostics: " + diagnostics.string());
  // stderr is captured as written, with no newline added.
  EXPECT_EQ(read_file(diagnostics / "migration.stderr"), "boom");
  EXPECT_TRUE(fs::exists(diagnostics / "migration.stdout"));
  EXPECT_TRUE(fs::exists(**first));

  // An empty stdout makes the second run's report invalid.
  set_script({{"stdout", ""}});
  auto second = prepare();
  ASSERT_TRUE(second && *second);
  // The second prepare writes a new archive beside the first instead of overwriting it.
  EXPECT_NE(**second, **first);
  auto invalid = finish(**second);
  ASSERT_FALSE(invalid);
  ASSERT_GE(invalid.error().chain().size(), 3u);
  // Link 0 names the paths, link 1 is the report context, and the parser's message comes after
  // them.
  EXPECT_EQ(invalid.error().chain()[1], "invalid official migration report");
  EXPECT_TRUE(fs::exists(**first)) << "nothing is ever deleted";
}

TEST_F(GuardedMigrationTest, SessionSwitchedBetweenBackupAndScript) {
  set_script({{"stdout", kCleanReport.dump()}});
  auto prepared = prepare();
  ASSERT_TRUE(prepared && *prepared);
  // The session file now names another user, so finish stops before the script starts.
  place_file(session_dir_.path() / "korvex-session.json", session_for("org:2"));
  auto finished = finish(**prepared);
  ASSERT_FALSE(finished);
  EXPECT_EQ(finished.error().joined(), "OpenClaw session identity changed");
  // The backup made before the switch is kept.
  EXPECT_TRUE(fs::exists(**prepared));
  EXPECT_TRUE(calls().empty()) << "the script never ran";

  // Before the backup, a foreign session stops the first half too.
  auto refused = prepare();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().joined(), "OpenClaw session identity changed");
}

// SetUp never writes the migration script, so finish finds no script to run.
TEST_F(GuardedMigrationTest, MissingScriptNamesTheBackup) {
  auto prepared = prepare();
  ASSERT_TRUE(prepared && *prepared);
  auto finished = finish(**prepared);
  ASSERT_FALSE(finished);
  EXPECT_EQ(finished.error().joined(),
            "this runtime lacks the guarded desktop migration entry; update the runtime before upgrading existing "
            "history (backup: " + prepared->value().string() + ")");
  // The diagnostics folder exists but holds nothing, since no child ran.
  EXPECT_TRUE(fs::is_empty(migration_diagnostics_dir(**prepared)));
}

TEST_F(GuardedMigrationTest, EntryScriptWithoutAParentFolder) {
  set_script({{"stdout", kCleanReport.dump()}});
  // Both entries are refused with the same text, and no child is ever started.
  for (const char* entry : {"", "/"}) {
    SCOPED_TRACE(entry);
    auto prepared = prepare();
    ASSERT_TRUE(prepared && *prepared);
    // Called directly so the odd entry can be passed; the time-out argument is left out.
    auto finished = guarded_migration_finish(**prepared, velmor_test::test_program("fake_node"), entry, user_root_,
                                             kUser, CancelToken());
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error().joined(), "runtime entry directory missing");
  }
  EXPECT_TRUE(calls().empty());
}

TEST_F(GuardedMigrationTest, TimeoutAndCancellationKillTheChild) {
  // The script sleeps for ten minutes, so only the time-out or the cancel can end it.
  set_script({{"sleep_ms", 600000}});
  for (bool cancelled : {false, true}) {
    SCOPED_TRACE(cancelled ? "cancelled" : "timed out");
    fs::remove(runtime_ / "korvex-desktop-migrate.mjs.calls.jsonl");  // each pass reads its own child's record
    auto prepared = prepare();
    ASSERT_TRUE(prepared && *prepared);
    const fs::path backup = **prepared;
    CancelToken cancel;
    Status finished;
    pid_t child = 0;
    if (!cancelled) {
      // The time-out runs only once the child has recorded itself, however slowly it starts.
      auto run = guarded_migration_start(backup);
      ASSERT_TRUE(run) << run.error().joined();
      child = run->child.pid();
      ASSERT_TRUE(child_recorded(child));
      // The 1 ms limit counts from here, after the child has recorded itself, so it runs out at
      // once and the child is killed with SIGKILL.
      finished = complete_guarded_migration(*run, kUser, cancel, std::chrono::milliseconds(1));
      ASSERT_TRUE(run->child.exit_status());
      EXPECT_EQ(run->child.exit_status()->signal(), SIGKILL);
    } else {
      // finish blocks, so it runs on its own thread while this thread waits for the child's record
      // and then cancels.
      std::thread finishing([&] { finished = finish(backup, kMigrationTimeout, cancel); });
      ASSERT_TRUE(velmor_test::eventually([&] { return !calls().empty(); }, kChildStartLimit));
      child = calls().back()["pid"].get<pid_t>();
      cancel.cancel();
      finishing.join();
    }
    ASSERT_FALSE(finished);
    // Both ways end with the same text, the child gone and the backup kept.
    EXPECT_EQ(finished.error().joined(), "official migration timed out; backup retained");
    EXPECT_FALSE(velmor_test::process_alive(child));
    EXPECT_TRUE(fs::exists(backup));
  }
}

// ---- An earlier start's migration ---------------------------------------------------

// A process that holds `file` locked, as a migration's child (or what it started) holds the
// migration lock.
ChildProcess hold_lock(const fs::path& file) {
  // flock locks belong to the open file description, so the child that inherits this descriptor
  // keeps the lock held after the test's own copy is closed at return.
  UniqueFd lock(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  EXPECT_TRUE(lock);
  EXPECT_EQ(::flock(lock.get(), LOCK_EX | LOCK_NB), 0);
  SpawnOptions options;
  options.program = velmor_test::test_program("process_tree_helper");
  // The helper's sleep mode keeps it alive until it is killed.
  options.args = {"sleep"};
  options.environment = Environment::current();
  options.pass_fd = lock.get();
  // value() fails if the spawn did, which ends the test instead of returning no holder.
  return std::move(ChildProcess::spawn(options).value());
}

// A start waits only for a migration of this user's own history that still runs: none when
// nothing ever ran, none when the holder has gone, none for a lock in a folder the rule for
// private folders refuses (no migration of ours ran there); a holder still at work refuses the
// start at the limit, or as the start is cancelled.
TEST(EarlierMigrationTest, AStartGoesOnOnlyOnceNoEarlierMigrationHoldsTheUsersHistory) {
  using namespace std::chrono_literals;
  TempDir dir;
  const fs::path root = dir.path() / "user";
  // The lock file lives in this backups folder.
  const fs::path backups = root / std::string(kMigrationBackupsDirName);
  fs::create_directories(root);
  // With no backups folder there can be no lock, so the start goes on.
  EXPECT_TRUE(await_earlier_migration(root, CancelToken(), 0ms)) << "no backups folder";
  fs::create_directories(backups);
  EXPECT_TRUE(await_earlier_migration(root, CancelToken(), 0ms)) << "no lock";

  ChildProcess holder = hold_lock(backups / std::string(kMigrationLockName));
  // With a 0 ms limit, a held lock refuses the start at once.
  auto refused = await_earlier_migration(root, CancelToken(), 0ms);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().joined(), kEarlierMigrationRunning);
  CancelToken cancelled;
  cancelled.cancel();
  // Already cancelled: even with a 600 s limit the wait gives up at once, with the cancel text.
  auto given_up = await_earlier_migration(root, cancelled, 600s);
  ASSERT_FALSE(given_up);
  EXPECT_EQ(given_up.error().joined(), kStepCancelledText);

  holder.kill();
  ASSERT_TRUE(holder.wait());
  // Killing the holder closes its descriptor and frees the lock, so the same check now passes.
  EXPECT_TRUE(await_earlier_migration(root, CancelToken(), 0ms)) << "the holder has gone";

  if (::geteuid() != 0) return;  // the rest gives a folder away
  TempDir foreign;
  give_away(foreign.path());
  // A held lock in a foreign folder, reached through the backups link; the rule for private
  // folders refuses that folder, so its lock is ignored and the start goes on.
  ChildProcess theirs = hold_lock(foreign.path() / std::string(kMigrationLockName));
  fs::remove_all(backups);
  fs::create_directory_symlink(foreign.path(), backups);
  EXPECT_TRUE(await_earlier_migration(root, CancelToken(), 0ms)) << "not a folder of ours";
  theirs.kill();
  (void)theirs.wait();
}

// The migration lock is held from the migration's start to its end, by the start and by the
// runtime's script alike; nothing of it is left held afterwards.
TEST_F(GuardedMigrationTest, TheLockIsHeldWhileTheMigrationRuns) {
  using namespace std::chrono_literals;
  set_script({{"sleep_ms", 600000}});
  auto prepared = prepare();
  ASSERT_TRUE(prepared && *prepared);
  auto run = guarded_migration_start(**prepared);
  ASSERT_TRUE(run) << run.error().joined();
  // Waiting for the child's record ensures the migration is running before the lock is probed.
  ASSERT_TRUE(child_recorded(run->child.pid()));
  // The running migration's child holds the lock, so a start that waits 0 ms is refused.
  auto refused = await_earlier_migration(user_root_, CancelToken(), 0ms);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().joined(), kEarlierMigrationRunning);
  // A second migration of this program is refused the same way.
  auto second = guarded_migration_start(**prepared);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().joined(), kEarlierMigrationRunning);

  // A 1 ms limit kills the sleeping child, so this run ends in failure.
  auto finished = complete_guarded_migration(*run, kUser, CancelToken(), 1ms);
  EXPECT_FALSE(finished);
  *run = MigrationRun();
  // Once the run is replaced by an empty MigrationRun, nothing holds the lock and a new start goes
  // on.
  EXPECT_TRUE(await_earlier_migration(user_root_, CancelToken(), 0ms));
}

}  // namespace
}  // namespace velmor
