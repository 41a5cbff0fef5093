// The file-system scope on a real folder tree under a temporary home.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "host/config/context_data.h"
#include "host/permissions/authority.h"
#include "host_test_support.h"

namespace {

namespace fs = std::filesystem;
using korvex::host::permissions::Authority;
using korvex::host::permissions::FsScope;

// Fixture that builds, under a temporary root, a home holding the .korvex folder, two projects,
// literal "a*b" and "aXb" folders, plus an outside folder with a token file; each test then makes
// its own FsScope for that home.
class FsScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = root.path() / "home";
    outside = root.path() / "outside";
    for (const char* dir : {"home/.korvex/runtime/agents", "home/projects/site/src/deep", "home/projects/other",
                            "outside/secrets", "home/a*b/inner", "home/aXb/inner"}) {
      fs::create_directories(root.path() / dir);
    }
    korvex::testing::write_file(outside / "secrets/token", "x");
    korvex::testing::write_file(home / "projects/site/readme.md", "x");
    // A symlink inside .korvex that points out of the home, so the scope must resolve links before
    // it decides.
    fs::create_directory_symlink(outside / "secrets", home / ".korvex/escape");
    // A symlink from the home into .korvex/runtime, which should be admitted because its target
    // lies inside.
    fs::create_directory_symlink(home / ".korvex/runtime", home / "runtime-link");
    authority = *Authority::from_capability(nlohmann::json::parse(korvex::host::config::kMainCapability));
  }

  // check yields a value when the path is admitted and an error whose joined() text names the
  // refused path otherwise.
  bool admits(const FsScope& scope, const fs::path& p) { return scope.check(p.string()).has_value(); }

  korvex::testing::TempDir root;
  fs::path home, outside;
  Authority authority;
};

TEST_F(FsScopeTest, AdmitsOnlyTheKorvexFolderByDefault) {
  FsScope scope(authority, home.string());
  auto refused = scope.check(home.string());
  // The home itself is outside the default scope.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().joined(), "forbidden path: " + home.string());

  EXPECT_TRUE(admits(scope, home / ".korvex/runtime"));
  EXPECT_TRUE(admits(scope, home / ".korvex/runtime/agents"));
  // A path that does not exist yet is still admitted, so check does not require the target to
  // exist.
  EXPECT_TRUE(admits(scope, home / ".korvex/runtime/not-yet-there.json"));
  // The symlink into the scope resolves to a path inside it.
  EXPECT_TRUE(admits(scope, home / "runtime-link/agents"));

  struct Row {
    const char* name;
    std::string path;
  };
  // Each row must be refused with its path quoted in the message.
  const Row refused_rows[] = {
      {"dot-dot out of the scope", (home / ".korvex/../projects").string()},
      {"dot-dot inside a missing folder", (home / ".korvex/missing/../../projects").string()},
      {"symlink escape", (home / ".korvex/escape/token").string()},
      {"symlink escape itself", (home / ".korvex/escape").string()},
      {"other letter case", (home / ".KORVEX/runtime").string()},
      {"relative path", ".korvex/runtime"},
      {"empty path", ""},
      {"root", "/"},
      {"longer than any system call takes", (home / ".korvex/runtime").string() + [] {
         // Appending "/a" until the size reaches 5000 gives 2500 segments, well past 200 bytes, so
         // this row's message uses the shortened form.
         std::string deep;
         while (deep.size() < 5000) deep += "/a";
         return deep;
       }()},
  };
  for (const Row& r : refused_rows) {
    auto result = scope.check(r.path);
    ASSERT_FALSE(result) << r.name;
    // A long path is quoted by its first 200 bytes and its size.
    const std::string quoted = r.path.size() <= 200 ? r.path : r.path.substr(0, 200) + "... (" +
                                                                   std::to_string(r.path.size()) + " bytes)";
    EXPECT_EQ(result.error().joined(), "forbidden path: " + quoted) << r.name;
  }
}

TEST_F(FsScopeTest, APickedFolderAdmitsItselfAndOneLevelBelow) {
  FsScope scope(authority, home.string());
  const fs::path picked = home / "projects/site";
  // Nothing outside .korvex is admitted until it is picked.
  EXPECT_FALSE(admits(scope, picked));
  // false makes the pick non-recursive: the folder and its direct entries only.
  scope.allow_folder(picked.string(), false);
  EXPECT_TRUE(admits(scope, picked));
  EXPECT_TRUE(admits(scope, picked / "src"));
  EXPECT_TRUE(admits(scope, picked / "readme.md"));
  // Two levels below the pick is refused.
  EXPECT_FALSE(admits(scope, picked / "src/deep"));
  EXPECT_FALSE(admits(scope, home / "projects/other"));
  // This path ends in projects/other after resolving "..", so it is refused even though it starts
  // under the pick.
  EXPECT_FALSE(admits(scope, picked / "src/.."/ ".." / "other"));

  // A new process starts with nothing picked.
  FsScope restarted(authority, home.string());
  // Picks live only in the FsScope object, so a fresh scope knows none of them.
  EXPECT_FALSE(admits(restarted, picked));
  EXPECT_FALSE(admits(restarted, picked / "src"));
}

TEST_F(FsScopeTest, ARecursivePickAdmitsTheWholeTree) {
  FsScope scope(authority, home.string());
  // true makes the pick cover every level below it.
  scope.allow_folder((home / "projects/site").string(), true);
  EXPECT_TRUE(admits(scope, home / "projects/site/src/deep"));
  EXPECT_FALSE(admits(scope, home / "projects/other"));
}

TEST_F(FsScopeTest, APickedFileAdmitsOnlyItself) {
  FsScope scope(authority, home.string());
  scope.allow_file((home / "projects/site/readme.md").string());
  EXPECT_TRUE(admits(scope, home / "projects/site/readme.md"));
  EXPECT_FALSE(admits(scope, home / "projects/site"));
  EXPECT_FALSE(admits(scope, home / "projects/site/src"));
}

TEST_F(FsScopeTest, PickedNamesAreNotPatterns) {
  FsScope scope(authority, home.string());
  // The "*" is matched as a literal character, so the sibling "aXb" stays refused.
  scope.allow_folder((home / "a*b").string(), false);
  EXPECT_TRUE(admits(scope, home / "a*b/inner"));
  EXPECT_FALSE(admits(scope, home / "aXb/inner"));
}

}  // namespace
