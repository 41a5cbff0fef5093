/*
 * Checks the path helpers: the short key hash, the folder layout under the profile folder's
 * `.korvex` directory, how the profile folder is chosen from HOME and a passwd lookup, and the
 * error seen when neither yields one. The last case runs a probe program as a child, since it
 * needs a uid with no passwd entry.
 */
#include "velmor/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "support/processes.h"
#include "support/temp_home.h"
#include "velmor/child_process.h"

namespace velmor {
namespace {

TEST(PathsTest, ShortKeyHashIsTheFirstEightDigestBytes) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "e3b0c44298fc1c14"},
      {"abc", "ba7816bf8f01cfea"},
      {"unknown:none", "e2dcccc3ab7e5de0"},
  };
  // Each expected hash is 16 hex digits, so eight bytes; the empty key is hashed like any other.
  for (const auto& [key, hash] : cases) EXPECT_EQ(short_key_hash(key), hash) << key;
}

TEST(PathsTest, FoldersHangUnderTheProfileFolder) {
  velmor_test::TempHome home;
  const auto korvex = home.path() / ".korvex";
  EXPECT_EQ(*korvex_home(), korvex);
  EXPECT_EQ(*openclaw_runtime_dir(), korvex / "runtime");
  EXPECT_EQ(*runtime_home_dir(), korvex / "runtime");
  EXPECT_EQ(*install_root_dir(), korvex / "openclaw");
  // A user's folder is named by the short hash of its key, the same value as the "abc" case above.
  EXPECT_EQ(*user_root_dir("abc"), korvex / "users" / "ba7816bf8f01cfea");
  EXPECT_NE(*user_root_dir("org:1"), *user_root_dir("org:1 ")) << "no trimming of the user key";
  EXPECT_FALSE(std::filesystem::exists(korvex)) << "path functions never create folders";
}

TEST(PathsTest, ProfileFolderResolution) {
  struct Case {
    std::optional<std::string> home;
    std::optional<std::string> passwd;
    std::optional<std::string> expected;
  };
  // HOME wins only when set, non-empty and absolute; otherwise the passwd answer is used, and only
  // if it is absolute; when neither qualifies the result is empty.
  const Case cases[] = {
      {"/home/ana", "/home/pw", "/home/ana"},
      {"", "/home/pw", "/home/pw"},
      {std::nullopt, "/home/pw", "/home/pw"},
      {"relative/dir", "/home/pw", "/home/pw"},
      {std::nullopt, std::nullopt, std::nullopt},
      {"", "", std::nullopt},
      {"relative", "also-relative", std::nullopt},
  };
  for (const auto& c : cases) {
    auto passwd = [&] { return c.passwd; };
    // An unset HOME is passed as nullopt, which is not the same as an empty string.
    auto got = resolve_profile_dir(c.home ? std::optional<std::string_view>(*c.home) : std::nullopt, passwd);
    SCOPED_TRACE(c.home.value_or("<unset>") + " / " + c.passwd.value_or("<none>"));
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_EQ(got->string(), *c.expected);
    }
  }
}

// A process of a user that has no passwd entry and no HOME finds no folder at all.
TEST(PathsTest, NoProfileFolderGivesTheHomeDirError) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to take a uid without a passwd entry";
  SpawnOptions options;
  options.program = velmor_test::test_program("profile_probe");
  // The probe runs as the uid given here, which the skip message above expects to have no passwd
  // entry.
  options.args = {"54321"};
  options.environment = Environment::current();
  options.stdout_to = ChildOutput::pipe();
  auto child = ChildProcess::spawn(options);
  ASSERT_TRUE(child) << child.error().joined();
  auto output = child->wait_with_output(nullptr, std::chrono::seconds(30));
  ASSERT_TRUE(output && output->status) << "probe program did not finish";
  ASSERT_TRUE(output->status->success()) << output->status->display();
  std::istringstream lines(output->out);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    auto colon = line.find(": ");
    if (line.starts_with("session_runtime_dir: ")) {
      EXPECT_EQ(line.substr(colon + 2), ".") << "the session folder falls back to the working folder";
      continue;
    }
    // Every query other than the session folder must fail with this exact text.
    EXPECT_EQ(line.substr(colon + 2), "io error: home dir not found") << line;
  }
  // The probe is expected to print exactly eight lines, so a missing or extra query fails the
  // test.
  EXPECT_EQ(count, 8);
}

}  // namespace
}  // namespace velmor
