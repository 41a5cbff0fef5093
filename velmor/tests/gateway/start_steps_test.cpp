// The real steps of a gateway start (default_gateway_start_steps).
#include "velmor/gateway/spawn.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/files.h"
#include "support/temp_home.h"
#include "velmor/base/paths.h"
#include "velmor/gateway/version_gate.h"

using velmor_test::TempDir;
using velmor_test::TempHome;

// The real migration step asks the version gate first: older runtimes never search or back
// up, and a developer runtime without its package version stops the start.
TEST(GatewayStartSteps, MigrationAppliesOnlyPastTheVersionGate) {
  TempHome home;
  TempDir runtime;
  const auto user_root = velmor::user_root_dir("u1:e1").value();
  velmor_test::place_file(user_root / ".openclaw" / "state" / "agents" / "main" / "sessions" / "sessions.json", "{}");
  const auto prepare = velmor::default_gateway_start_steps().migration_prepare;
  for (const char* version : {"2026.9.6", "2025.12.1"}) {
    auto prepared = prepare({version, runtime.path()}, runtime.path() / "openclaw.mjs", user_root, "u1:e1");
    ASSERT_TRUE(prepared) << version << ": " << prepared.error().joined();
    EXPECT_FALSE(*prepared) << version;
  }
  auto dev = prepare({"dev", runtime.path()}, runtime.path() / "openclaw.mjs", user_root, "u1:e1");
  ASSERT_FALSE(dev);
  EXPECT_EQ(dev.error().joined(), velmor::kDevVersionRequiredError);
  EXPECT_FALSE(std::filesystem::exists(user_root / ".migration-backups"));
}
