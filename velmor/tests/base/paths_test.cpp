/*
 * Tests the path helpers: the short hash that names a user's folder, the layout of folders under
 * the profile's ".korvex", and how the profile folder is chosen between a home value and a
 * fallback callable.
 */
#include "velmor/base/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/temp_home.h"

namespace velmor {
namespace {

TEST(PathsTest, ShortKeyHashIsTheFirstEightDigestBytes) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "e3b0c44298fc1c14"},
      {"abc", "ba7816bf8f01cfea"},
      {"unknown:none", "e2dcccc3ab7e5de0"},
  };
  // Each expected hash is sixteen lowercase hex characters. The "abc" value reappears below as the
  // user folder name.
  for (const auto& [key, hash] : cases) EXPECT_EQ(short_key_hash(key), hash) << key;
}

TEST(PathsTest, FoldersHangUnderTheProfileFolder) {
  velmor_test::TempHome home;
  const auto korvex = home.path() / ".korvex";
  EXPECT_EQ(*korvex_home(), korvex);
  EXPECT_EQ(*openclaw_runtime_dir(), korvex / "runtime");
  EXPECT_EQ(*install_root_dir(), korvex / "openclaw");
  EXPECT_EQ(*user_root_dir("abc"), korvex / "users" / "ba7816bf8f01cfea");
  // A trailing space changes the hash, so user keys must match byte for byte.
  EXPECT_NE(*user_root_dir("org:1"), *user_root_dir("org:1 ")) << "no trimming of the user key";
  EXPECT_EQ(runtime_dir_below(home.path()), korvex / "runtime");
  EXPECT_EQ(runtime_dir_below(""), std::filesystem::path(".korvex/runtime"))
      << "an empty profile is the current folder";
  EXPECT_FALSE(std::filesystem::exists(korvex)) << "path functions never create folders";
}

TEST(PathsTest, ProfileFolderResolution) {
  struct Case {
    std::optional<std::string> home;
    std::optional<std::string> passwd;
    std::optional<std::string> expected;
  };
  // Traced from the cases: a non-empty absolute home wins. Otherwise the fallback is used if it is
  // absolute. When neither is absolute, the result is empty.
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
    // The home optional becomes an optional string_view that points into the case, which outlives
    // the call.
    auto got = resolve_profile_dir(c.home ? std::optional<std::string_view>(*c.home) : std::nullopt, passwd);
    SCOPED_TRACE(c.home.value_or("<unset>") + " / " + c.passwd.value_or("<none>"));
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_EQ(got->string(), *c.expected);
    }
  }
}

}  // namespace
}  // namespace velmor
