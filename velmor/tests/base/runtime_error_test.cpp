/*
 * Pins every RuntimeError variant to its display text, its debug form and whether it keeps an
 * Error cause. It then checks how the debug form escapes payload bytes, and that io and http keep
 * the whole context chain. Display is the message shown to users, while debug is the variant name
 * with its payload quoted and escaped.
 */
#include "velmor/base/runtime_error.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

// One row per variant. has_cause is true only for io and http in the table, since install takes an
// already joined string rather than an Error.
struct VariantCase {
  RuntimeError error;
  RuntimeErrorKind kind;
  std::string display;
  std::string debug;
  bool has_cause;
};

TEST(RuntimeErrorTest, VariantsDisplayAndDebugForms) {
  const VariantCase cases[] = {
      {RuntimeError::no_runtime_available(), RuntimeErrorKind::NoRuntimeAvailable,
       "openclaw runtime not available \xE2\x80\x94 start korvex-launcher first", "NoRuntimeAvailable", false},
      {RuntimeError::health_probe_failed("/_health not 2xx within 30s"), RuntimeErrorKind::HealthProbeFailed,
       "openclaw runtime token mismatch / health probe failed: /_health not 2xx within 30s",
       "HealthProbeFailed(\"/_health not 2xx within 30s\")", false},
      {RuntimeError::io(Error("home dir not found")), RuntimeErrorKind::Io, "io error: home dir not found",
       "Io(\"home dir not found\")", true},
      {RuntimeError::no_free_port(), RuntimeErrorKind::NoFreePort, "no free port in OpenClaw range 18789..18900",
       "NoFreePort", false},
      {RuntimeError::http(Error("Could not resolve host: x")), RuntimeErrorKind::Http,
       "http error: Could not resolve host: x", "Http(\"Could not resolve host: x\")", true},
      {RuntimeError::install(Error("disk full").context("write archive").joined()), RuntimeErrorKind::Install,
       "openclaw runtime install failed: write archive: disk full", "Install(\"write archive: disk full\")", false},
      {RuntimeError::spawn("gateway exited: \"x\"\n"), RuntimeErrorKind::Spawn,
       "openclaw runtime spawn failed: gateway exited: \"x\"\n", "Spawn(\"gateway exited: \\\"x\\\"\\n\")", false},
      {RuntimeError::other("OpenClaw session identity changed"), RuntimeErrorKind::Other,
       "OpenClaw session identity changed", "Other(\"OpenClaw session identity changed\")", false},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.debug);
    // Enum values must match row positions, so a new variant goes into the table at the same place
    // it takes in RuntimeErrorKind.
    EXPECT_EQ(static_cast<int>(c.error.kind()), index++) << "variants keep their order";
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(runtime_error_display(c.error), c.display);
    EXPECT_EQ(runtime_error_debug(c.error), c.debug);
    EXPECT_EQ(c.error.cause().has_value(), c.has_cause);
  }
}

// The payload's debug form escapes what a reader could not see in the text itself.
TEST(RuntimeErrorTest, DebugFormEscapesThePayload) {
  const std::pair<std::string, std::string> cases[] = {
      {std::string("a\0b", 3), "Other(\"a\\0b\")"},
      {"tab\there", "Other(\"tab\\there\")"},
      {"back\\slash", "Other(\"back\\\\slash\")"},
      {"esc\x1b[0m", "Other(\"esc\\u{1b}[0m\")"},
      {"del\x7f", "Other(\"del\\u{7f}\")"},
      {"caf\xC3\xA9 \xE2\x80\x94", "Other(\"caf\xC3\xA9 \xE2\x80\x94\")"},
  };
  for (const auto& [payload, debug] : cases) {
    const auto error = RuntimeError::other(payload);
    EXPECT_EQ(runtime_error_debug(error), debug);
    EXPECT_EQ(runtime_error_display(error), payload) << "the display text stays unchanged";
  }
}

TEST(RuntimeErrorTest, IoAndHttpKeepTheWholeCauseChain) {
  auto error = RuntimeError::io(Error("permission denied").context("open openclaw.lock"));
  ASSERT_TRUE(error.cause());
  // Two entries: the root message and the context added over it, which the display then joins
  // outermost first.
  EXPECT_EQ(error.cause()->chain().size(), 2u);
  EXPECT_EQ(runtime_error_display(error), "io error: open openclaw.lock: permission denied");

  // Http prefixes its cause with "http error: " the same way io uses "io error: ".
  EXPECT_EQ(runtime_error_display(RuntimeError::http(Error("timed out"))), "http error: timed out");
}

}  // namespace
}  // namespace velmor
