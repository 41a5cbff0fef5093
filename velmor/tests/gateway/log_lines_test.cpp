// Every log line that quotes a text from outside (a platform's channel or model name, an agent's
// configuration key, a name a test hands to the log helper itself) stays one line that no
// terminal acts on: each hostile character reaches standard error written as its value, and a
// plain text (Chinese among it) as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fake_platform.h"
#include "velmor/base/log.h"
#include "velmor/base/text.h"
#include "velmor/gateway/channels.h"
#include "velmor/gateway/config_writer.h"
#include "velmor/gateway/gateway_command.h"
#include "velmor/provision/llm_config.h"
#include "velmor/provision/provision.h"

namespace velmor {
namespace {

using namespace std::string_literals;
using nlohmann::json;

struct Hostile {
  const char* what;
  std::string text;
  std::string written;  // how the line shows it
  // Read at the skip below: sites whose text travels inside a JSON body skip cases marked false,
  // because such a body cannot carry them. The entries marked false are the raw eight-bit byte and
  // the cut UTF-8.
  bool json_can_carry;  // a JSON string can hold it (well-formed UTF-8)
};

// Built once as a function-local static, so every site sees the same fourteen cases. The NUL entry
// uses the `s` suffix so its zero byte stays in the string rather than ending it. The last two
// entries expect their text unchanged, which checks that plain text passes through as it was.
const std::vector<Hostile>& hostile_texts() {
  static const std::vector<Hostile> texts{
      {"line feed starting a forged line", "a\n[openclaw] forged", R"(a\x0a[openclaw] forged)", true},
      {"carriage return over the line", "a\rforged", R"(a\x0dforged)", true},
      {"NUL", "a\0b"s, R"(a\x00b)", true},
      {"escape sequence clearing the line above", "a\x1b[1A\x1b[2K", R"(a\x1b[1A\x1b[2K)", true},
      {"C1 control sequence introducer", "a\xC2\x9B" "2K", R"(a\u009b2K)", true},
      {"C1 operating system command", "\xC2\x9D" "0;title\x07", R"(\u009d0;title\x07)", true},
      {"next line", "a\xC2\x85" "b", R"(a\u0085b)", true},
      {"line separator", "a\xE2\x80\xA8" "b", R"(a\u2028b)", true},
      {"right-to-left override", "gpt\xE2\x80\xAE" "4o", R"(gpt\u202e4o)", true},
      {"right-to-left isolate", "\xE2\x81\xA7x\xE2\x81\xA9", R"(\u2067x\u2069)", true},
      {"raw eight-bit CSI byte", "a\x9B" "2K", R"(a\x9b2K)", false},
      {"cut UTF-8", "a\xE4\xB8", R"(a\xe4\xb8)", false},
      {"Chinese", "\xE4\xBC\x81\xE4\xB8\x9A\xE5\xAE\xA2\xE6\x9C\x8D", "\xE4\xBC\x81\xE4\xB8\x9A\xE5\xAE\xA2\xE6\x9C\x8D", true},
      {"accents and emoji", "caf\xC3\xA9 \xF0\x9F\xA4\x96", "caf\xC3\xA9 \xF0\x9F\xA4\x96", true},
  };
  return texts;
}

// A place in the program that writes a line quoting `text`, and the line it writes for `shown`
// (the text as written).
struct LogSite {
  const char* where;
  bool needs_json;
  // `write` feeds the raw text to the code path and must print exactly one line to standard error.
  // `line` turns the written form into that whole line without its trailing line feed, which the
  // comparison adds.
  std::function<void(const std::string& text)> write;
  std::function<std::string(const std::string& shown)> line;
};

// What the site wrote to standard error.
std::string written_by(const LogSite& site, const std::string& text) {
  ::testing::internal::CaptureStderr();
  // Capture is on for the whole call, so anything else the site prints to standard error also
  // lands in the result and breaks the exact comparison.
  site.write(text);
  return ::testing::internal::GetCapturedStderr();
}

TEST(LogLines, OutsideTextStaysOnItsLineWhereverItIsLogged) {
  // One fake platform is shared by the two JSON sites. Each site sets its own routes before
  // calling, so no case sees a route left over from an earlier one.
  velmor_test::FakePlatform platform;
  const std::vector<LogSite> sites{
      {"the log helper", false, [](const std::string& text) { log_line(kOpenclawTag, text); },
       [](const std::string& shown) { return "[openclaw] " + shown; }},
      {"a channel of an unknown platform", false,
       [](const std::string& text) {
         MeChannel channel;
         channel.id = "1";
         // The other fields are filled with ordinary values, so the platform name is the only
         // unusual input and the channel goes down the unknown-platform branch.
         channel.platform = text;
         channel.account_id = "a";
         channel.app_secret = "s";
         (void)channels_section(std::vector<MeChannel>{channel});
       },
       [](const std::string& shown) { return "[channels] unknown platform '" + shown + "',透传 raw account_id/app_secret"; }},
      {"an agent's unknown configuration key", false,
       [](const std::string& text) {
         MeAgent agent;
         agent.id = "a1";
         agent.name = "Ada";
         agent.config = json::object();
         // The text becomes a key of the agent's configuration object, which is what the
         // unknown-key line quotes.
         agent.config[text] = 1;
         (void)agent_entry_json(agent, "/agents", std::nullopt);
       },
       [](const std::string& shown) { return "[agent_sync] skip unknown AgentEntry key: " + shown + " (server payload 漂移?)"; }},
      {"the enterprise's default model", true,
       [&](const std::string& text) {
         // A single route answers the default-model request with the text as provider. The
         // expected line shows it joined to the model as `shown/m`.
         platform.set_routes(json::array({{{"path", "/api/v1/platform/openclaw/llm-config/default"},
                                           {"body_json", {{"provider", text}, {"model", "m"}}}}}));
         (void)fetch_default_llm(platform.base_url(), "jwt");
       },
       [](const std::string& shown) { return "[openclaw] enterprise default LLM = " + shown + "/m"; }},
      {"a refused channel's platform", true,
       [&](const std::string& text) {
         platform.set_routes(json::array({{{"path", std::string(kChannelsPath)},
                                           {"body_json", {{"channels", json::array({{{"id", "1"},
                                                                                     {"platform", text},
                                                                                     {"accountId", "a"},
                                                                                     {"appSecret", "s"}}})}}}}}));
         // The refusal's line as the caller's sink got it, written out as it stands.
         SyncOptions options;
         options.log_line = [](std::string_view line) {
           // The sink may receive several lines; only the refusal passes, so standard error holds
           // exactly one line per case.
           if (line.find(" refused: ") == std::string_view::npos) return;
           // Written out as received, without escaping, so any escaping seen is what
           // `channels_sync` did itself before calling the sink.
           std::fwrite(line.data(), 1, line.size(), stderr);
           std::fputc('\n', stderr);
           std::fflush(stderr);
         };
         (void)channels_sync("jwt", platform.base_url(), "e1", options);
       },
       [](const std::string& shown) {
         return "[channels_sync] channel 1 (platform " + shown +
                ") refused: the platform name is not 1 to 64 ASCII letters, digits, \"-\" or \"_\"; not configured";
       }},
      {"the gateway's default provider", false,
       [](const std::string& text) {
         GatewayCommandInputs in;
         in.node_program = "/rt/node";
         in.entry_script = "/rt/openclaw.mjs";
         in.runtime_dir = "/rt";
         in.core_base_url = "https://core.example";
         in.port = 18790;
         // The text goes in as the default provider. Of the lines the command builder reports,
         // only the one carrying that variable is written out below.
         in.default_llm = DefaultLlm{text, "m"};
         std::vector<std::string> lines;
         (void)build_gateway_command(in, [&](std::string_view line) { lines.emplace_back(line); });
         // The line as the caller's sink got it, written out as it stands.
         for (const std::string& line : lines) {
           if (line.find("KORVEX_DEFAULT_PROVIDER=") == std::string::npos) continue;
           std::fwrite(line.data(), 1, line.size(), stderr);
           std::fputc('\n', stderr);
           std::fflush(stderr);
         }
       },
       [](const std::string& shown) { return "[openclaw spawn] KORVEX_DEFAULT_PROVIDER=" + shown + " KORVEX_DEFAULT_MODEL=m"; }},
  };
  for (const LogSite& site : sites) {
    for (const Hostile& hostile : hostile_texts()) {
      // Without this skip, a JSON site would be handed text its body cannot encode, and the
      // expected line would never match.
      if (site.needs_json && !hostile.json_can_carry) continue;
      // Labels every failure with the site and the case, since one test runs all the pairs.
      SCOPED_TRACE(std::string(site.where) + ", " + hostile.what);
      const std::string written = written_by(site, hostile.text);
      EXPECT_EQ(written, site.line(hostile.written) + "\n");
      // With one line feed expected, its first position must be the last character. An earlier one
      // would mean the text split the line.
      EXPECT_EQ(written.find('\n'), written.size() - 1) << "one line";
      // Holds for the cut UTF-8 case too, since its bytes reach the line as escaped ASCII.
      EXPECT_TRUE(text_is_utf8(written));
      // Running `one_line` again on the line body must change nothing, so the body already carries
      // no character that needs escaping.
      EXPECT_EQ(one_line(written.substr(0, written.size() - 1)), written.substr(0, written.size() - 1))
          << "nothing a terminal acts on";
    }
  }
}

}  // namespace
}  // namespace velmor
