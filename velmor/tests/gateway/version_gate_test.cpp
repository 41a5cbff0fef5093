/*
 * Tests for is_runtime_2026_10, which answers whether a runtime version string means 2026.10 or
 * later. The table cases pass an entry script in a folder that does not exist, so their answer
 * must come from the string alone. For the version "dev", the answer instead comes from the
 * "version" field of the package.json beside the entry script, and that file is read again on each
 * call.
 */
#include "velmor/gateway/version_gate.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_home.h"

namespace fs = std::filesystem;
using velmor_test::TempDir;

namespace {

struct GateCase {
  const char* version;
  bool opens;
};

class VersionGateTable : public ::testing::TestWithParam<GateCase> {};

TEST_P(VersionGateTable, TellsGenerationsApart) {
  const GateCase& c = GetParam();
  const auto answer = velmor::is_runtime_2026_10(c.version, "/nonexistent/openclaw.mjs");
  ASSERT_TRUE(answer.has_value()) << answer.error().joined();
  EXPECT_EQ(*answer, c.opens) << "version '" << c.version << "'";
}

// The table requires the following: leading lowercase v's are skipped and plus signs are accepted;
// each part must fit in 32 bits (2026.4294967295 opens, 2026.4294967296 does not); a major above
// 2026 opens alone, while 2026 needs a minor; a suffix on the minor itself ("2026.10-beta") or any
// space closes the gate.
INSTANTIATE_TEST_SUITE_P(
    Versions, VersionGateTable,
    ::testing::Values(GateCase{"2026.10", true}, GateCase{"2026.10.1-beta", true}, GateCase{"v2026.11.0", true},
                      GateCase{"vv2026.10", true}, GateCase{"2026.010", true}, GateCase{"2027", true},
                      GateCase{"2027.0.0", true}, GateCase{"+2026.+10", true}, GateCase{"2026.4294967295", true},
                      GateCase{"2026.9.30", false}, GateCase{"2026.10-beta", false}, GateCase{"2026", false},
                      GateCase{"2025.12", false}, GateCase{"", false}, GateCase{"latest", false},
                      GateCase{"V2026.10", false}, GateCase{" 2026.10", false}, GateCase{"2026.10 ", false},
                      GateCase{"2026. 10", false}, GateCase{"+.10", false}, GateCase{"2026.+", false},
                      GateCase{"2026.4294967296", false}, GateCase{"4294967296.10", false},
                      GateCase{"-2027.1", false}, GateCase{"2026..10", false}));

TEST(VersionGateDev, ReadsPackageVersionNextToEntryScript) {
  struct DevCase {
    const char* package_json;  // nullptr: no file
    bool ok;
    bool opens;
  };
  // Only a JSON object with a string version succeeds. A missing file, a non-object, or a missing,
  // numeric or null version all fail with one error. A parsed string is judged like any other
  // version, so "dev" inside package.json closes the gate.
  const DevCase cases[] = {
      {R"({"name":"openclaw","version":"2026.10.2"})", true, true},
      {R"({"version":"v2026.9.6"})", true, false},
      {R"({"version":"dev"})", true, false},
      {nullptr, false, false},
      {"not json", false, false},
      {R"(["2026.10"])", false, false},
      {R"({"name":"openclaw"})", false, false},
      {R"({"version":202610})", false, false},
      {R"({"version":null})", false, false},
  };
  for (const DevCase& c : cases) {
    TempDir dir;
    if (c.package_json) std::ofstream(dir.path() / "package.json") << c.package_json;
    const auto answer = velmor::is_runtime_2026_10("dev", dir.path() / "openclaw.mjs");
    const std::string label = c.package_json ? c.package_json : "(no package.json)";
    ASSERT_EQ(answer.has_value(), c.ok) << label;
    if (c.ok) {
      EXPECT_EQ(*answer, c.opens) << label;
    } else {
      EXPECT_EQ(answer.error().joined(), "dev runtime package version is required for agent config") << label;
    }
  }
}

// A bare file name has no folder in which to look for package.json, so the dev answer cannot be
// found.
TEST(VersionGateDev, EntryScriptWithoutFolderFails) {
  const auto answer = velmor::is_runtime_2026_10("dev", "openclaw.mjs");
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().joined(), "dev runtime package version is required for agent config");
}

// The file is rewritten between the two calls, so a cached first answer would fail the second
// check.
TEST(VersionGateDev, EvaluatesAnewOnEveryCall) {
  TempDir dir;
  const fs::path entry = dir.path() / "openclaw.mjs";
  std::ofstream(dir.path() / "package.json") << R"({"version":"2026.9.0"})";
  EXPECT_EQ(velmor::is_runtime_2026_10("dev", entry).value(), false);
  std::ofstream(dir.path() / "package.json", std::ios::trunc) << R"({"version":"2026.10.0"})";
  EXPECT_EQ(velmor::is_runtime_2026_10("dev", entry).value(), true);
}

}  // namespace
