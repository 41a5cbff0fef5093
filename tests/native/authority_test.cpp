#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "host/config/context_data.h"
#include "host/permissions/authority.h"
#include "host/permissions/glob.h"

namespace {

using korvex::host::permissions::Authority;
using korvex::host::permissions::Context;

const Authority& main_authority() {
  static const Authority authority =
      *Authority::from_capability(nlohmann::json::parse(korvex::host::config::kMainCapability));
  return authority;
}

struct AclCase {
  const char* key;
  bool allowed;
};

class MainWindowAcl : public ::testing::TestWithParam<AclCase> {};

TEST_P(MainWindowAcl, AnswersByTheGrantTable) {
  const AclCase& c = GetParam();
  auto result = main_authority().check(c.key, "main", "main", Context::Local);
  if (c.allowed) {
    EXPECT_TRUE(result) << c.key;
  } else {
    ASSERT_FALSE(result) << c.key;
    EXPECT_EQ(result.error().joined(), std::string("Command ") + c.key + " not allowed by ACL");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, MainWindowAcl,
    ::testing::Values(AclCase{"plugin:window|set_title", false}, AclCase{"plugin:window|title", true},
                      AclCase{"plugin:window|internal_toggle_maximize", true},
                      AclCase{"plugin:window|toggle_maximize", false}, AclCase{"plugin:window|close", false},
                      AclCase{"plugin:fs|read_dir", true}, AclCase{"plugin:fs|exists", true},
                      AclCase{"plugin:fs|stat", true},
                      // Reading file contents is refused although the scope would admit the path.
                      AclCase{"plugin:fs|read_text_file", false}, AclCase{"plugin:fs|write_text_file", false},
                      AclCase{"plugin:fs|remove", false}, AclCase{"plugin:deep-link|register", false},
                      AclCase{"plugin:deep-link|get_current", true}, AclCase{"plugin:shell|open", true},
                      AclCase{"plugin:shell|execute", false}, AclCase{"plugin:shell|spawn", false},
                      AclCase{"plugin:store|load", true}, AclCase{"plugin:store|get_store", true},
                      AclCase{"plugin:app|version", true}, AclCase{"plugin:app|app_hide", false},
                      AclCase{"plugin:webview|print", false}, AclCase{"plugin:webview|webview_size", true},
                      AclCase{"plugin:event|listen", true}, AclCase{"plugin:menu|new", true},
                      AclCase{"plugin:tray|set_title", true}, AclCase{"plugin:dialog|ask", false},
                      AclCase{"plugin:Window|title", false}, AclCase{"plugin:window|title ", false},
                      AclCase{"plugin:window|", false}, AclCase{"plugin:|title", false}),
    [](const auto& info) {
      std::string name;
      for (char c : std::string(info.param.key)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name + (info.param.allowed ? "_allowed" : "_refused");
    });

TEST(Authority, GrantsOnlyTheMainWindowsOwnPages) {
  const Authority& a = main_authority();
  EXPECT_TRUE(a.check("plugin:app|version", "main", "", Context::Local));
  EXPECT_FALSE(a.check("plugin:app|version", "main", "main", Context::Remote));
  EXPECT_FALSE(a.check("plugin:app|version", "other", "other", Context::Local));
  EXPECT_FALSE(a.check("plugin:app|version", "main2", "", Context::Local));
}

TEST(Authority, DeniedEntriesWinOverGrants) {
  auto a = Authority::from_capability(nlohmann::json::parse(R"({
    "windows": ["ma*"], "local": true,
    "allow": {"fs": ["read_dir", "stat"]}, "deny": {"fs": ["stat"]}})"));
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->check("plugin:fs|read_dir", "main", "", Context::Local));
  EXPECT_TRUE(a->check("plugin:fs|read_dir", "mail", "", Context::Local));
  EXPECT_FALSE(a->check("plugin:fs|stat", "main", "", Context::Local));
}

TEST(Authority, RejectsMalformedCapabilities) {
  const char* rows[] = {
      R"([])",
      R"({"windows": ["main"]})",
      R"({"windows": [], "local": true})",
      R"({"windows": "main", "local": true})",
      R"({"windows": ["main"], "local": true, "allow": {"fs": "read_dir"}})",
      R"({"windows": ["main"], "local": true, "allow": {"fs": [1]}})",
      R"({"windows": ["main"], "local": true, "fs_scope": {"allow": "$HOME"}})",
  };
  for (const char* row : rows) {
    EXPECT_FALSE(Authority::from_capability(nlohmann::json::parse(row))) << row;
  }
}

TEST(Glob, MatchesSegmentsAndTrees) {
  using korvex::host::permissions::glob_match;
  struct Row {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Row rows[] = {
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "Main", false},
      {"/h/.korvex/**", "/h/.korvex/runtime", true},
      {"/h/.korvex/**", "/h/.korvex/a/b/c.txt", true},
      {"/h/.korvex/**", "/h/.korvex", false},
      {"/h/.korvex/**", "/h/.korvexx/a", false},
      {"/h/.korvex/**", "/h/.KORVEX/a", false},
      {"/p/*", "/p/sub", true},
      {"/p/*", "/p/.hidden", true},
      {"/p/*", "/p/sub/deeper", false},
      {"/p/*", "/p", false},
      {"/a/**/b", "/a/b", true},
      {"/a/**/b", "/a/x/y/b", true},
      {"/a/**/b", "/a/xb", false},
      {"/a/?", "/a/x", true},
      {"/a/?", "/a/xy", false},
      {"/a\\*b/*", "/a*b/x", true},
      {"/a\\*b/*", "/aXb/x", false},
  };
  for (const Row& r : rows) EXPECT_EQ(glob_match(r.pattern, r.text), r.match) << r.pattern << " ~ " << r.text;
}

}  // namespace
