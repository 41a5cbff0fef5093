/*
 * Checks how a program name is looked up along a colon-separated search path. The first test lays
 * out several candidate folders in a temporary tree: an executable, a plain file, a folder named
 * like the program, and a second executable. It then checks which path `find_on_search_path`
 * returns for each search-path text. The current folder is moved into the tree and holds its own
 * `node`, so a wrongly searched current folder would show up. The second test checks
 * `resolve_program`: a name containing a slash is returned unchanged, and a bare name is searched.
 */
#include "velmor/process/search_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "support/files.h"
#include "support/temp_home.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;

// Runs with the current folder at `dir`, and back.
class InFolder {
 public:
  // Saves the current folder before changing it, so the destructor can return there even when a
  // test fails partway.
  explicit InFolder(const fs::path& dir) : before_(fs::current_path()) { fs::current_path(dir); }
  ~InFolder() { fs::current_path(before_); }

 private:
  fs::path before_;
};

// Only an executable regular file counts as a match. Earlier entries win, and an empty entry is
// skipped rather than treated as the current folder.
TEST(SearchPath, FirstExecutableFileInOrderAndNeverTheCurrentFolder) {
  velmor_test::TempDir root;
  const fs::path dir = root.path();
  velmor_test::place_executable(dir / "bin" / "node", "#!/bin/sh\n");
  velmor_test::place_executable(dir / "second" / "node", "#!/bin/sh\n");
  velmor_test::place_file(dir / "plain" / "node", "not executable");
  fs::create_directories(dir / "folder" / "node");
  // The current folder holds a `node` too: an empty entry must not find it.
  velmor_test::place_executable(dir / "cwd" / "node", "#!/bin/sh\n");
  // Lives to the end of the test, so every lookup below runs with `cwd` as the current folder.
  InFolder in_cwd(dir / "cwd");

  struct Case {
    std::string search_path;  // "@" stands for the test folder
    std::optional<std::string> found;
  };
  const Case cases[] = {
      {"@/bin", "@/bin/node"},
      {"@/bin:@/second", "@/bin/node"},
      {"@/plain:@/folder:@/second", "@/second/node"},
      {"@/missing:@/second", "@/second/node"},
      {":@/second", "@/second/node"},
      {"@/plain::", std::nullopt},
      {"", std::nullopt},
      {".", "./node"},  // a named relative folder is searched as named
  };
  // Replaces each '@' with the temporary folder, e.g. "@/bin:@/second" becomes
  // "<dir>/bin:<dir>/second".
  auto fill = [&](std::string text) {
    for (auto at = text.find('@'); at != std::string::npos; at = text.find('@')) text.replace(at, 1, dir.string());
    return text;
  };
  // For "@/plain:@/folder:@/second", the non-executable file and the folder are both passed over,
  // so the second folder's node is found. For "@/plain::", nothing is found even though `cwd/node`
  // exists.
  for (const Case& c : cases) {
    const auto found = find_on_search_path("node", fill(c.search_path));
    // A null expectation stays null; any other expectation gets the same '@' filling as the search
    // path.
    const std::optional<fs::path> expected = c.found ? std::optional<fs::path>(fill(*c.found)) : std::nullopt;
    EXPECT_EQ(found, expected) << c.search_path;
  }
}

// A name with a slash is not checked for existence ("/nowhere/node" comes back as is), while an
// unfound bare name yields nullopt.
TEST(SearchPath, AProgramWithAFolderIsTakenAsGiven) {
  velmor_test::TempDir root;
  velmor_test::place_executable(root.path() / "bin" / "node", "#!/bin/sh\n");
  const std::string search_path = (root.path() / "bin").string();
  EXPECT_EQ(resolve_program("node", search_path), root.path() / "bin" / "node");
  EXPECT_EQ(resolve_program("./node", search_path), fs::path("./node"));
  EXPECT_EQ(resolve_program("/nowhere/node", search_path), fs::path("/nowhere/node"));
  EXPECT_EQ(resolve_program("npm", search_path), std::nullopt);
}

}  // namespace
}  // namespace velmor
