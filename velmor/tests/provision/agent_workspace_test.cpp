// Agent workspace files: which files are written, the generated identity, the local
// device block, compare-then-write, and safe placement.
#include "velmor/provision/agent_workspace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "support/files.h"
#include "support/temp_home.h"
#include "support/zip_builder.h"

namespace fs = std::filesystem;
using velmor_test::TempDir;
using velmor_test::read_file;
using velmor_test::run_unprivileged;
using velmor_test::write_file;

namespace velmor {
namespace {

#if defined(__x86_64__)
// The expected OS line of the device block depends on the build architecture. On any other
// architecture kOsLine is undefined and the file does not build.
constexpr const char* kOsLine = "- OS: linux / x86_64\n";
#elif defined(__aarch64__)
constexpr const char* kOsLine = "- OS: linux / aarch64\n";
#endif

// Sets or clears the variables the device block reads, for one test.
void set_env(const char* name, const char* value) {
  // A null value unsets the variable, so tests can tell an absent variable from one set to an
  // empty string.
  if (value) setenv(name, value, 1);
  else unsetenv(name);
}

MeAgent agent(std::string id, std::string name) {
  MeAgent a;
  a.id = std::move(id);
  a.name = std::move(name);
  return a;
}

// Maps each top-level entry's name to its content, so comparing with an expected map also fails on
// any extra or missing file.
std::map<std::string, std::string> files_of(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(folder)) files[e.path().filename().string()] = read_file(e.path());
  return files;
}

// Uses lstat, so a link reports its own inode. A file replaced by a new one gets a new inode, so
// an unchanged inode means the file was left alone.
ino_t inode(const fs::path& path) {
  struct stat info {};
  lstat(path.c_str(), &info);
  return info.st_ino;
}

class AgentWorkspaceFiles : public ::testing::Test {
 protected:
  // Pins the device block to no Timezone line and "- User: ada". Each test starts in a fresh
  // `scratch_` folder.
  void SetUp() override {
    set_env("TZ", nullptr);
    set_env("USER", "ada");
    set_env("USERNAME", nullptr);
  }
  fs::path root() const { return agents_workspace_root(scratch_.path()); }
  TempDir scratch_;
};

// With no workspace texts, only IDENTITY.md and TOOLS.md are written. TOOLS.md holds just the
// device block, behind an empty line.
TEST_F(AgentWorkspaceFiles, MinimalAgentGetsIdentityAndTools) {
  EXPECT_EQ(root(), scratch_.path() / "openclaw-agents");
  ASSERT_TRUE(write_agent_workspace(root(), agent("a1", "Ada")));
  const std::map<std::string, std::string> expected = {
      {"IDENTITY.md", "# IDENTITY\nName: Ada\n"},
      {"TOOLS.md", std::string("\n## Local Device (auto)\n\n") + kOsLine + "- User: ada\n"},
  };
  EXPECT_EQ(files_of(root() / "a1"), expected);
}

TEST_F(AgentWorkspaceFiles, EveryFileFromTheWorkspaceRecord) {
  MeAgent a = agent("a1", "Ada");
  a.emoji = "🙂";
  a.vibe = "calm";
  a.description = "Helps.";
  // The absent third text is the identity, so IDENTITY.md is generated from name, emoji, vibe and
  // description. The empty fourth text still writes USER.md, as an empty file.
  a.workspace = {"soul", "agents", std::nullopt, "", "Use the browser.", "boot", "beat"};
  ASSERT_TRUE(write_agent_workspace(root(), a));
  const std::map<std::string, std::string> expected = {
      {"SOUL.md", "soul"},
      {"AGENTS.md", "agents"},
      {"IDENTITY.md", "# IDENTITY\nName: Ada\nEmoji: 🙂\nTagline: calm\n\nHelps.\n"},
      {"USER.md", ""},
      {"TOOLS.md", std::string("Use the browser.\n\n## Local Device (auto)\n\n") + kOsLine + "- User: ada\n"},
      {"BOOTSTRAP.md", "boot"},
      {"HEARTBEAT.md", "beat"},
  };
  EXPECT_EQ(files_of(root() / "a1"), expected);
}

TEST_F(AgentWorkspaceFiles, IdentityAndToolsVariants) {
  struct Case {
    std::optional<std::string> identity_md;
    std::optional<std::string> emoji;
    std::optional<std::string> tools_md;
    std::string identity;
    std::string tools_head;
  } cases[] = {
      {"", std::nullopt, std::nullopt, "", "\n## Local Device"},
      {std::nullopt, "", "Use the browser.\n", "# IDENTITY\nName: Ada\nEmoji: \n", "Use the browser.\n\n## Local Device"},
      {"mine", std::nullopt, "", "mine", "\n## Local Device"},
  };
  for (const auto& c : cases) {
    MeAgent a = agent("a1", "Ada");
    a.emoji = c.emoji;
    a.workspace.identity_md = c.identity_md;
    a.workspace.tools_md = c.tools_md;
    ASSERT_TRUE(write_agent_workspace(root(), a));
    EXPECT_EQ(read_file(root() / "a1" / "IDENTITY.md"), c.identity);
    EXPECT_TRUE(read_file(root() / "a1" / "TOOLS.md").starts_with(c.tools_head));
  }
}

TEST_F(AgentWorkspaceFiles, DeviceBlockReadsTimezoneAndUserName) {
  struct Case {
    const char* tz;
    const char* user;
    const char* username;
    std::string tail;  // what follows the OS line
  } cases[] = {
      {nullptr, nullptr, nullptr, ""},
      {"Asia/Shanghai", "bob", "alice", "- Timezone: Asia/Shanghai\n- User: bob\n"},
      {"", nullptr, "alice", "- User: alice\n"},
      {nullptr, "", "alice", ""},
      {"UTC", "\xFF", "alice", "- Timezone: UTC\n- User: alice\n"},
  };
  for (const auto& c : cases) {
    set_env("TZ", c.tz);
    set_env("USER", c.user);
    set_env("USERNAME", c.username);
    ASSERT_TRUE(write_agent_workspace(root(), agent("a1", "Ada")));
    EXPECT_EQ(read_file(root() / "a1" / "TOOLS.md"),
              std::string("\n## Local Device (auto)\n\n") + kOsLine + c.tail);
  }
}

// An identical second run keeps every inode. Changing USER.md replaces only that file, and an
// absent soul text leaves the existing SOUL.md in place rather than removing it.
TEST_F(AgentWorkspaceFiles, SecondRunWritesNothingAndAbsentTextsStay) {
  MeAgent a = agent("a1", "Ada");
  a.workspace.soul_md = "soul";
  a.workspace.user_md = "user";
  ASSERT_TRUE(write_agent_workspace(root(), a));
  const fs::path folder = root() / "a1";
  std::map<std::string, ino_t> before;
  for (const auto& [name, _] : files_of(folder)) before[name] = inode(folder / name);

  ASSERT_TRUE(write_agent_workspace(root(), a));
  for (const auto& [name, ino] : before) EXPECT_EQ(inode(folder / name), ino) << name << " was rewritten";

  a.workspace.user_md = "changed";
  a.workspace.soul_md.reset();
  ASSERT_TRUE(write_agent_workspace(root(), a));
  EXPECT_NE(inode(folder / "USER.md"), before["USER.md"]);
  EXPECT_EQ(read_file(folder / "USER.md"), "changed");
  for (const char* name : {"SOUL.md", "IDENTITY.md", "TOOLS.md"}) EXPECT_EQ(inode(folder / name), before[name]) << name;
  EXPECT_EQ(read_file(folder / "SOUL.md"), "soul");
}

// A link in place of SOUL.md is replaced by a regular file even when its target already holds the
// same text. With new text, the link's target outside the folder keeps its old content.
TEST_F(AgentWorkspaceFiles, SymlinkedFileIsReplacedNotFollowed) {
  const fs::path outside = scratch_.path() / "outside.md";
  write_file(outside, "soul");  // same content as the agent's: still replaced
  fs::create_directories(root() / "a1");
  fs::create_symlink(outside, root() / "a1" / "SOUL.md");
  MeAgent a = agent("a1", "Ada");
  a.workspace.soul_md = "soul";
  ASSERT_TRUE(write_agent_workspace(root(), a));
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(root() / "a1" / "SOUL.md")));
  EXPECT_EQ(read_file(root() / "a1" / "SOUL.md"), "soul");
  a.workspace.soul_md = "new soul";
  fs::remove(root() / "a1" / "SOUL.md");
  fs::create_symlink(outside, root() / "a1" / "SOUL.md");
  ASSERT_TRUE(write_agent_workspace(root(), a));
  EXPECT_EQ(read_file(outside), "soul");
}

// A folder where SOUL.md belongs makes the first write fail. The error chain has two parts, whose
// outermost is "write <path>". AGENTS.md and IDENTITY.md are not created afterwards, so SOUL.md is
// written before them.
TEST_F(AgentWorkspaceFiles, FirstWriteFailureStopsTheAgent) {
  fs::create_directories(root() / "a1" / "SOUL.md");  // a folder where the file belongs
  MeAgent a = agent("a1", "Ada");
  a.workspace.soul_md = "soul";
  a.workspace.agents_md = "agents";
  auto result = write_agent_workspace(root(), a);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().outermost(), "write " + (root() / "a1" / "SOUL.md").string());
  EXPECT_EQ(result.error().chain().size(), 2u);
  EXPECT_FALSE(fs::exists(root() / "a1" / "AGENTS.md"));
  EXPECT_FALSE(fs::exists(root() / "a1" / "IDENTITY.md"));

  // A regular file used as the agents root makes creating the agent folder fail with a "mkdir"
  // error.
  write_file(scratch_.path() / "blocker", "");
  auto no_folder = write_agent_workspace(scratch_.path() / "blocker", a);
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error().outermost(), "mkdir " + (scratch_.path() / "blocker" / "a1").string());
}

// The failure must come from the file's read-only mode alone. The error carries the OS text with
// errno 13, the file keeps "pinned", AGENTS.md is not written, and no other entry (such as a
// temporary file) is left in the folder.
TEST_F(AgentWorkspaceFiles, ReadOnlyFileIsNotReplaced) {
  const fs::path folder = root() / "a1";
  fs::create_directories(folder);
  write_file(folder / "SOUL.md", "pinned");
  fs::permissions(folder / "SOUL.md", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // The folder itself stays writable: only the file's own permission may stop the write.
  fs::permissions(scratch_.path(), fs::perms::all);
  fs::permissions(root(), fs::perms::all);
  fs::permissions(folder, fs::perms::all);
  // The folders are the writing user's (a private folder of another user is refused before
  // any file is looked at).
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(root().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  }
  MeAgent a = agent("a1", "Ada");
  a.workspace.soul_md = "new soul";
  a.workspace.agents_md = "agents";
  const std::string outcome = run_unprivileged([&] {
    auto result = write_agent_workspace(root(), a);
    return result ? std::string("ok") : result.error().joined();
  });
  EXPECT_EQ(outcome, "write " + (folder / "SOUL.md").string() + ": Permission denied (os error 13)");
  EXPECT_EQ(read_file(folder / "SOUL.md"), "pinned");
  EXPECT_FALSE(fs::exists(folder / "AGENTS.md"));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  EXPECT_THAT(names, ::testing::ElementsAre("SOUL.md"));
}

// The replaced SOUL.md keeps its owner-only read-write mode. A FIFO at AGENTS.md is replaced by a
// regular file instead of being opened and waited on.
TEST_F(AgentWorkspaceFiles, ReplacedFileKeepsItsModeAndAFifoNeverBlocks) {
  const fs::path folder = root() / "a1";
  fs::create_directories(folder);
  write_file(folder / "SOUL.md", "old");
  fs::permissions(folder / "SOUL.md", fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(::mkfifo((folder / "AGENTS.md").c_str(), 0644), 0);
  MeAgent a = agent("a1", "Ada");
  a.workspace.soul_md = "new";
  a.workspace.agents_md = "agents";
  ASSERT_TRUE(write_agent_workspace(root(), a));
  EXPECT_EQ(read_file(folder / "SOUL.md"), "new");
  EXPECT_EQ(fs::status(folder / "SOUL.md").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / "AGENTS.md")));
  EXPECT_EQ(read_file(folder / "AGENTS.md"), "agents");
}

// Ids that are no plain folder name, or that carry characters a log line or a terminal acts
// on (controls, line breaks, bidirectional controls, bytes that are not UTF-8), are refused;
// the refusal shows them escaped, on one line, and cut when long.
TEST_F(AgentWorkspaceFiles, UnsafeIdsWriteNothing) {
  fs::create_directories(root());
  // The 300 'x' characters plus "/" make a 301-byte id, shown as its first 200 bytes followed by
  // "... (301 bytes)".
  const std::string long_id(300, 'x');
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {".", "."},
      {"..", ".."},
      {"../evil", "../evil"},
      {"a/b", "a/b"},
      {"a\\b", "a\\b"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"/tmp", "/tmp"},
      {"a\x1b[2Jb", "a\\x1b[2Jb"},
      {"a\nforged", "a\\x0aforged"},
      {"a\x7f", "a\\x7f"},
      {"\xE2\x80\xAE" "gpj.exe", "\\u202egpj.exe"},
      {"a\xC2\x9B" "b", "a\\u009bb"},
      {"a\xE2\x80\xA8" "b", "a\\u2028b"},
      {"a\xFF" "b", "a\\xffb"},
      {long_id + "/", std::string(200, 'x') + "... (301 bytes)"},
  };
  for (const auto& [id, shown] : cases) {
    auto result = write_agent_workspace(root(), agent(id, "Eve"));
    ASSERT_FALSE(result) << id;
    EXPECT_EQ(result.error().joined(), "非法 agent id: " + shown);
    EXPECT_FALSE(is_acceptable_agent_id(id)) << shown;
  }
  // Non-ASCII letters, spaces, dots, dashes and underscores are accepted.
  for (std::string id : {"a1", "销售助理", "ops-2_b.c", "Ada Lovelace"}) EXPECT_TRUE(is_acceptable_agent_id(id)) << id;
  // After all refusals, only the agents root exists under the scratch folder, so no refused id
  // created anything.
  std::vector<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(scratch_.path())) left.push_back(e.path().string());
  EXPECT_THAT(left, ::testing::ElementsAre(root().string()));
}

// An agents root that is a link to a folder of another user, or an agent's folder that is a
// link (to anywhere): nothing is written through it.
TEST_F(AgentWorkspaceFiles, NoFileIsWrittenThroughALinkThatLeavesTheUsersTree) {
  // An agent folder that is a link is refused at "mkdir" even when it points to a folder of the
  // same user, and nothing reaches the target.
  const fs::path elsewhere = scratch_.path() / "elsewhere";
  fs::create_directories(elsewhere);
  // The agent's folder is a link of this user to a folder of this user outside the agents root.
  fs::create_directories(root());
  fs::create_directory_symlink(elsewhere, root() / "a1");
  auto linked_agent = write_agent_workspace(root(), agent("a1", "Ada"));
  ASSERT_FALSE(linked_agent);
  EXPECT_EQ(linked_agent.error().outermost(), "mkdir " + (root() / "a1").string());
  EXPECT_TRUE(fs::is_empty(elsewhere));

  // The second half needs root to give `elsewhere` another owner.
  if (::geteuid() != 0) GTEST_SKIP() << "a folder of another user needs chown";
  // The agents root is a link to a folder of another user.
  fs::remove(root() / "a1");
  fs::remove(root());
  ASSERT_EQ(::chown(elsewhere.c_str(), 65534, 65534), 0);
  fs::create_directory_symlink(elsewhere, root());
  auto linked_root = write_agent_workspace(root(), agent("a2", "Bea"));
  ASSERT_FALSE(linked_root);
  // The error names the link, its target and the target owner's uid, and the target stays empty.
  EXPECT_EQ(linked_root.error().joined(), "mkdir " + (root() / "a2").string() + ": " + root().string() + " links to " +
                                              elsewhere.string() + ", a folder of another user (uid 65534)");
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

}  // namespace
}  // namespace velmor
