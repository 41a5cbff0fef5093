/*
 * Tests how the gateway's JSON config is built from the platform's replies (agents, channels,
 * default model), serialized and written to disk, for the two runtime generations that the version
 * string selects. compose_openclaw_config turns the replies into a document.
 * serialize_openclaw_config gives the bytes that are compared with golden fixture files.
 * write_openclaw_config puts those bytes on disk with private modes. Other tests call
 * agent_entry_json, agents_section, plugin_allow_list and build_openclaw_config directly to pin
 * which ids are refused, how a single default agent is chosen, and the exact stderr lines logged,
 * which are captured around each call that logs.
 */
#include "velmor/gateway/config_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/files.h"
#include "support/records.h"
#include "support/temp_home.h"
#include "velmor/gateway/channels.h"

namespace fs = std::filesystem;
using nlohmann::json;
using velmor::DefaultLlm;
using velmor::MeAgent;
using velmor::MeAgentsResponse;
using velmor::MeChannel;
using velmor_test::make_channel;
using velmor_test::read_file;
using velmor_test::TempDir;

namespace {

// Every case uses the same token, agents root and entry path, so the golden output is the same
// bytes on every run and machine.
constexpr const char* kToken = "Zq3xTb8Lw0PnR5sKd7YhVc2MfJ9aGe4Ut6Xo1BiNk8QrSz0WmHy3DlEp5CvAg7Fj";
// Each agent's expected workspace is this root joined with the agent id, as in kAgentsRoot /
// "ops".
const fs::path kAgentsRoot = "/home/ana/.korvex/users/ba7816bf8f01cfea/openclaw-agents";
const fs::path kEntry = "/home/ana/.korvex/openclaw/2026.10.1/openclaw.mjs";
// The two versions select the two generations. The old one lists agents under agents.list with a
// default flag. The new one keys them under agents.entries and names the owner in talk.agentId.
constexpr const char* kNewRuntime = "2026.10.1";
constexpr const char* kOldRuntime = "2026.9.3";

// The config defaults to null, which adds no keys to the entry (see
// ConfigThatIsNotAnObjectAddsNothing).
MeAgent make_agent(std::string id, std::string name, json config = nullptr) {
  MeAgent agent;
  agent.id = std::move(id);
  agent.name = std::move(name);
  agent.config = std::move(config);
  return agent;
}

// The file's text as the gateway start composes it from the platform's replies.
std::string build_text(const char* version, const std::optional<MeAgentsResponse>& agents,
                       const std::optional<std::vector<MeChannel>>& channels, const std::optional<DefaultLlm>& llm) {
  // The agents reply and the channels reply travel as one pair, and either can be absent.
  auto doc = velmor::compose_openclaw_config(kToken, kAgentsRoot, {agents, channels}, llm, version, kEntry);
  // This is EXPECT rather than ASSERT because the helper must return a string. On failure it
  // returns "", so the golden comparison fails as well and the error chain is printed.
  EXPECT_TRUE(doc.has_value()) << doc.error().joined();
  return doc ? velmor::serialize_openclaw_config(*doc) : "";
}

// A case describes one fixture file. std::nullopt means the platform gave no reply, which the
// cases keep apart from an empty reply (new_runtime_no_agents passes empty ones).
struct GoldenCase {
  const char* file;
  const char* version;
  std::optional<MeAgentsResponse> agents;
  std::optional<std::vector<MeChannel>> channels;
  std::optional<DefaultLlm> llm;
};

std::vector<GoldenCase> golden_cases() {
  MeAgentsResponse one;
  // This agent has a non-ASCII name and a nested tools object, so the fixture pins how both are
  // serialized.
  one.agents.push_back(make_agent("sales", "销售助理", json{{"model", "deepseek/deepseek-chat"}, {"tools", {{"allow", {"web"}}}}}));

  MeAgentsResponse two;
  // In this reply the default is named by default_id rather than by any agent's config, and
  // support also carries thinkingDefault.
  two.default_id = "support";
  two.agents.push_back(make_agent("sales", "Sales"));
  two.agents.push_back(make_agent("support", "Support", json{{"thinkingDefault", "low"}}));

  MeChannel feishu = make_channel("feishu", "cli_a1", "feishu-secret");
  feishu.agent_id = "ignored";
  feishu.access_policy = "whitelist";
  // The allow list is given out of order, so the fixture pins the order the writer emits.
  feishu.allow_list = {"u2", "u1"};
  MeChannel dingtalk = make_channel("dingtalk", "dingkey", "ding-secret");
  dingtalk.agent_id = "robot-7";
  dingtalk.access_policy = "all-enterprise";
  // An empty connection mode is an edge case, and the fixture records what is written for it.
  dingtalk.connection_mode = "";
  std::vector<MeChannel> channels{feishu, dingtalk};

  // The seven cases cover both generations with absent, empty and filled replies, with and without
  // a default model.
  return {
      {"old_runtime_empty.json", kOldRuntime, std::nullopt, std::nullopt, std::nullopt},
      {"old_runtime_agents_channels.json", kOldRuntime, two, channels, DefaultLlm{"deepseek", "deepseek-chat"}},
      {"new_runtime_no_agents.json", kNewRuntime, MeAgentsResponse{}, std::vector<MeChannel>{}, std::nullopt},
      {"new_runtime_default_model.json", kNewRuntime, std::nullopt, std::nullopt, DefaultLlm{"deepseek", "deepseek-v4-pro"}},
      {"new_runtime_one_agent.json", kNewRuntime, one, std::nullopt, std::nullopt},
      {"new_runtime_two_agents.json", kNewRuntime, two, std::nullopt, DefaultLlm{"qwen", "qwen3-max"}},
      {"new_runtime_channels.json", kNewRuntime, one, channels, std::nullopt},
  };
}

// Every case is checked even after a mismatch. A differing output is saved under the test temp
// folder for diffing, and the pid in the file name keeps parallel runs from overwriting each
// other.
TEST(OpenclawJson, MatchesGoldenFilesByteForByte) {
  const fs::path golden_dir = fs::path(VELMOR_TEST_DIR) / "gateway" / "fixtures" / "openclaw_json";
  for (const GoldenCase& c : golden_cases()) {
    // Warnings logged while composing are captured and dropped, so they don't clutter the test
    // output. The log text is checked elsewhere.
    testing::internal::CaptureStderr();
    const std::string text = build_text(c.version, c.agents, c.channels, c.llm);
    testing::internal::GetCapturedStderr();
    const std::string expected = read_file(golden_dir / c.file);
    if (text != expected) {
      const fs::path actual =
          fs::path(testing::TempDir()) / ("openclaw_json-actual-" + std::to_string(::getpid()) + "-" + c.file);
      // The file is written in binary mode so the saved bytes are exactly the ones that were
      // compared.
      std::ofstream(actual, std::ios::binary) << text;
      ADD_FAILURE() << c.file << " differs; the built document is in " << actual;
    }
  }
}

// The deepseek provider lists four models. Only index 2, deepseek-chat, has no reasoning key, and
// indexes 0, 1 and 3 set it to true.
TEST(OpenclawJson, DeepseekChatHasNoReasoningKey) {
  const auto doc = velmor::build_openclaw_config(kToken, {}, std::nullopt, std::nullopt, std::nullopt, kOldRuntime, kEntry);
  ASSERT_TRUE(doc.has_value());
  const json& models = (*doc)["models"]["providers"]["deepseek"]["models"];
  ASSERT_EQ(models.size(), 4u);
  EXPECT_EQ(models[2]["id"], "deepseek-chat");
  EXPECT_FALSE(models[2].contains("reasoning"));
  for (int i : {0, 1, 3}) EXPECT_EQ(models[i]["reasoning"], true) << i;
}

// Channels map to plugin names after the proxy plugin, which comes first. A second wecom or feishu
// adds nothing, and slack adds no entry here.
TEST(OpenclawJson, AllowListKeepsFirstOfEachIdInOrder) {
  std::vector<MeChannel> channels{make_channel("wecom", "w1", "s"), make_channel("slack", "s1", "s"),
                                  make_channel("feishu", "f1", "s"), make_channel("wecom", "w2", "s"),
                                  make_channel("feishu", "f2", "s")};
  const std::vector<std::string> allow = velmor::plugin_allow_list(channels);
  EXPECT_EQ(allow, (std::vector<std::string>{"korvex-llm-proxy", "wecom-openclaw-plugin", "feishu"}));

  // An explicit allow list is deduplicated, keeping each name's first position: five names become
  // {proxy, feishu, x}.
  const auto doc = velmor::build_openclaw_config(kToken, {"korvex-llm-proxy", "feishu", "korvex-llm-proxy", "feishu", "x"},
                                                 std::nullopt, std::nullopt, std::nullopt, kOldRuntime, kEntry);
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ((*doc)["plugins"]["allow"], (json{"korvex-llm-proxy", "feishu", "x"}));
}

// Known config keys pass through. The config's id and name are replaced by the agent's own without
// a log line. Path keys and unknown keys are dropped, with one stderr line each. The config's
// "default": false stands even though the agent's id equals the default id passed in.
TEST(AgentEntry, PassesThroughKnownConfigKeysAndNamesTheOthers) {
  const MeAgent agent = make_agent(
      "ops", "Ops",
      json{{"name", "Renamed"}, {"id", "other"}, {"model", {{"primary", "p/m"}}}, {"zeta", 1}, {"alpha", true},
           {"workspace", "/custom/ws"}, {"agentDir", "/home/other/.openclaw/agents/ops"}, {"default", false},
           {"contextTokens", 64000}, {"systemPromptOverride", "x"}});
  testing::internal::CaptureStderr();
  // The third argument is the id of the default agent, or std::nullopt when there is none.
  const json entry = velmor::agent_entry_json(agent, kAgentsRoot, std::string("ops"));
  const std::string err = testing::internal::GetCapturedStderr();
  // The platform's paths never reach the entry: the workspace is the one derived under the
  // user's agents root, and no agentDir is written (the gateway keeps its own under its state).
  EXPECT_EQ(entry, (json{{"id", "ops"},
                         {"name", "Ops"},
                         {"workspace", (kAgentsRoot / "ops").string()},
                         {"default", false},
                         {"model", {{"primary", "p/m"}}},
                         {"contextTokens", 64000},
                         {"systemPromptOverride", "x"}}));
  // The lines come out in key order (agentDir, alpha, workspace, zeta), the order in which the
  // sorted JSON object iterates its keys.
  EXPECT_EQ(err,
            "[agent_sync] skip AgentEntry key: agentDir of agent ops (the agent's paths are this program's)\n"
            "[agent_sync] skip unknown AgentEntry key: alpha (server payload 漂移?)\n"
            "[agent_sync] skip AgentEntry key: workspace of agent ops (the agent's paths are this program's)\n"
            "[agent_sync] skip unknown AgentEntry key: zeta (server payload 漂移?)\n");
}

// The platform's workspace and agentDir never reach openclaw.json, in either generation.
TEST(OpenclawJson, PlatformPathsOfAnAgentAreNeverConfigured) {
  // The same reply is checked in both generations, because each puts the entry in a different
  // place.
  for (const char* version : {kOldRuntime, kNewRuntime}) {
    SCOPED_TRACE(version);
    // The agent claims both paths in its config. Only the model should survive, and the workspace
    // is derived from the root.
    const MeAgentsResponse reply{
        std::string("a1"),
        {make_agent("a1", "Ada", json{{"workspace", "/home/other"}, {"agentDir", "/etc"}, {"model", "p/m"}})}};
    testing::internal::CaptureStderr();
    auto doc = velmor::compose_openclaw_config(kToken, kAgentsRoot, {reply, std::nullopt}, std::nullopt, version, kEntry);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(doc) << doc.error().joined();
    // The old generation's entry is the first element of agents.list. The new generation's is
    // keyed by the id under agents.entries.
    const json& entry = version == kOldRuntime ? (*doc)["agents"]["list"][0] : (*doc)["agents"]["entries"]["a1"];
    EXPECT_EQ(entry["workspace"], (kAgentsRoot / "a1").string());
    EXPECT_FALSE(entry.contains("agentDir"));
    // A model given as a plain string is kept as it is, not turned into a {primary} object.
    EXPECT_EQ(entry["model"], "p/m");
  }
}

// Whatever the platform says of the default agent, one agent at most is the default, the
// first valid claimant; a refused or missing default falls to the first configured agent; and
// a reply that was not one clean default is said in one line.
TEST(OpenclawJson, OneDefaultAgentAndOneLineThatSaysWhy) {
  const std::string bidi = "\xE2\x80\xAE" "evil";  // U+202E, then "evil"
  // chosen is the expected default id, or std::nullopt for none. said is the exact stderr text
  // expected in both generations.
  struct Case {
    const char* name;
    MeAgentsResponse reply;
    std::optional<std::string> chosen;
    std::string said;  // the one line, or "" for none
  };
  // Case traces: in "reply and config", a is named by the reply and b by its config, so both are
  // counted and the reply's a wins. In "two configs", b and c both claim and the first, b, wins.
  // In "several and refused", the blank id is refused and reported, the two valid claimants are
  // still counted, and a wins.
  const Case cases[] = {
      {"one claim", {std::string("b"), {make_agent("a", "A"), make_agent("b", "B")}}, "b", ""},
      {"no claim", {std::nullopt, {make_agent("a", "A")}}, std::nullopt, ""},
      {"reply and config",
       {std::string("a"), {make_agent("a", "A"), make_agent("b", "B", json{{"default", true}})}},
       "a",
       "[agent_sync] default agent: 2 agents claim it (\"a\", \"b\"); the default is \"a\"\n"},
      {"two configs",
       {std::nullopt,
        {make_agent("a", "A"), make_agent("b", "B", json{{"default", true}}), make_agent("c", "C", json{{"default", true}})}},
       "b",
       "[agent_sync] default agent: 2 agents claim it (\"b\", \"c\"); the default is \"b\"\n"},
      {"default not listed",
       {std::string("ghost"), {make_agent("a", "A"), make_agent("b", "B")}},
       "a",
       "[agent_sync] default agent: not configured (refused, or its workspace not written): \"ghost\"; the default is \"a\"\n"},
      {"refused default, another claims",
       {std::string("../x"), {make_agent("../x", "X"), make_agent("b", "B"), make_agent("c", "C", json{{"default", true}})}},
       "c",
       "[agent_sync] default agent: not configured (refused, or its workspace not written): \"../x\"; the default is \"c\"\n"},
      {"bidi default",
       {bidi, {make_agent(bidi, "E"), make_agent("a", "A")}},
       "a",
       "[agent_sync] default agent: not configured (refused, or its workspace not written): \"\\u202eevil\"; the default is \"a\"\n"},
      {"several and refused",
       {std::string("a"), {make_agent("a", "A"), make_agent("", "Blank", json{{"default", true}}),
                           make_agent("b", "B", json{{"default", true}})}},
       "a",
       "[agent_sync] default agent: 2 agents claim it (\"a\", \"b\"); not configured (refused, or its workspace not "
       "written): \"\"; the default is \"a\"\n"},
  };
  // Each case runs in both generations, and the logged line must match exactly in each.
  for (const Case& c : cases) {
    for (const char* version : {kOldRuntime, kNewRuntime}) {
      SCOPED_TRACE(std::string(c.name) + " on " + version);
      testing::internal::CaptureStderr();
      auto doc = velmor::compose_openclaw_config(kToken, kAgentsRoot, {c.reply, std::nullopt}, std::nullopt, version, kEntry);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
      // In the old generation every entry that carries a default key must hold true, and at most
      // one entry may carry it.
      if (version == kOldRuntime) {
        ASSERT_TRUE(doc) << doc.error().joined();
        std::vector<std::string> defaults;
        for (const json& entry : (*doc)["agents"]["list"])
          if (entry.contains("default")) {
            EXPECT_EQ(entry["default"], true);
            defaults.push_back(entry["id"]);
          }
        EXPECT_EQ(defaults, c.chosen ? std::vector<std::string>{*c.chosen} : std::vector<std::string>{});
      } else if (c.chosen) {
        ASSERT_TRUE(doc) << doc.error().joined();
        EXPECT_EQ((*doc)["talk"], (json{{"agentId", *c.chosen}}));
      } else {
        ASSERT_TRUE(doc) << doc.error().joined();  // one agent: it owns the roster
        EXPECT_EQ((*doc)["talk"], (json{{"agentId", "a"}}));
      }
    }
  }
}

// Null, an array, a string and a number all leave only id, name and the derived workspace, and
// nothing is logged.
TEST(AgentEntry, ConfigThatIsNotAnObjectAddsNothing) {
  for (const json& config : {json(nullptr), json::array({1}), json("model"), json(3)}) {
    testing::internal::CaptureStderr();
    const json entry = velmor::agent_entry_json(make_agent("a", "A", config), "/r", std::nullopt);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(entry, (json{{"id", "a"}, {"name", "A"}, {"workspace", "/r/a"}})) << config.dump();
  }
}

// The id is compared with the default id byte for byte, so "Sales" does not match "sales". A
// missing default id leaves no default key at all.
TEST(AgentEntry, DefaultMatchesIdByteForByte) {
  EXPECT_FALSE(velmor::agent_entry_json(make_agent("Sales", "S"), "/r", std::string("sales")).contains("default"));
  EXPECT_FALSE(velmor::agent_entry_json(make_agent("sales", "S"), "/r", std::nullopt).contains("default"));
  EXPECT_EQ(velmor::agent_entry_json(make_agent("sales", "S"), "/r", std::string("sales"))["default"], true);
}

// Bytes in the root path that are not valid UTF-8 appear as replacement characters in the
// workspace text. Otherwise the JSON serializer would throw on the string.
TEST(AgentEntry, WorkspacePathBytesBecomeValidText) {
  const json entry = velmor::agent_entry_json(make_agent("a", "A"), fs::path("/home/\xff\xe2\x82/x"), std::nullopt);
  EXPECT_EQ(entry["workspace"], "/home/\xEF\xBF\xBD\xEF\xBF\xBD/x/a");
  EXPECT_NO_THROW((void)velmor::serialize_openclaw_config(entry));
}

// No reply and a reply with no agents both give std::nullopt, even when the reply names a default.
TEST(AgentsSection, NoneWithoutAgents) {
  EXPECT_EQ(velmor::agents_section(kAgentsRoot, std::nullopt), std::nullopt);
  EXPECT_EQ(velmor::agents_section(kAgentsRoot, MeAgentsResponse{std::string("x"), {}}), std::nullopt);
}

// The ids the workspace writer refuses: none is one folder under the agents root (".." names
// the user's own folder, which holds the token files).
const std::string kRefusedIds[] = {"..", ".", "../escape", "/etc", "a/b", "a\\b", std::string("a\0b", 3), "",
                                   "a\x1b[2Jb", "a\nb", "\xE2\x80\xAE" "ab", "a\xC2\x85" "b", "a\xFF" "b"};

// An agent whose id the workspace writer refuses is not configured either, in either
// generation, however the platform names it: no entry, no workspace outside the agents root,
// not the default agent (by the reply's default or by its own config), not the owner of talk
// or of a channel's binding.
TEST(OpenclawJson, AgentsWhoseIdsTheWorkspaceWriterRefusesAreNotConfigured) {
  // A single channel is enough to check that no binding is owned by a refused agent.
  const std::vector<MeChannel> channels{make_channel("feishu", "f1")};
  for (const std::string& id : kRefusedIds) {
    for (const char* version : {kOldRuntime, kNewRuntime}) {
      SCOPED_TRACE("id \"" + id + "\" on " + version);
      // The refused agent claims the default in two ways: through the reply's default id, and
      // through its own config flag.
      const MeAgentsResponse named_default{id, {make_agent(id, "Refused"), make_agent("a1", "Ada")}};
      const MeAgentsResponse default_by_config{
          std::nullopt, {make_agent("a1", "Ada"), make_agent(id, "Refused", json{{"default", true}})}};
      for (const auto& reply : {named_default, default_by_config}) {
        auto doc = velmor::compose_openclaw_config(kToken, kAgentsRoot, {reply, channels}, std::nullopt, version, kEntry);
        ASSERT_TRUE(doc) << doc.error().joined();
        // The old generation writes no talk or bindings section at all, so only the roster is
        // checked there.
        if (version == kOldRuntime) {
          // The refused agent claimed the default: it falls to the first configured agent.
          EXPECT_EQ((*doc)["agents"]["list"], (json::array({{{"id", "a1"}, {"name", "Ada"}, {"default", true},
                                                             {"workspace", (kAgentsRoot / "a1").string()}}})));
          EXPECT_FALSE(doc->contains("talk"));
          EXPECT_FALSE(doc->contains("bindings"));
        } else {
          // In the new generation only a1 is configured. talk, the channel binding (any account)
          // and the four default surfaces all point at a1.
          EXPECT_EQ((*doc)["agents"]["entries"],
                    (json{{"a1", {{"name", "Ada"}, {"workspace", (kAgentsRoot / "a1").string()}}}}));
          EXPECT_FALSE((*doc)["agents"].contains("ownership"));
          EXPECT_EQ((*doc)["talk"], (json{{"agentId", "a1"}}));
          EXPECT_EQ((*doc)["bindings"], (json::array({{{"agentId", "a1"}, {"match", {{"channel", "feishu"}, {"accountId", "*"}}}}})));
          for (const char* surface : {"systemAgent", "heartbeat", "authInheritance", "sessionStore"})
            EXPECT_EQ((*doc)["agents"]["defaults"][surface], (json{{"agentId", "a1"}})) << surface;
        }
      }

      // Refused agents alone are no agents.
      const MeAgentsResponse only_refused{id, {make_agent(id, "Refused")}};
      // Here every agent is refused. The old generation drops the agents key, and the new one
      // keeps only a fixed primary model under defaults.
      auto doc = velmor::compose_openclaw_config(kToken, kAgentsRoot, {only_refused, channels}, std::nullopt, version, kEntry);
      ASSERT_TRUE(doc) << doc.error().joined();
      if (version == kOldRuntime) {
        EXPECT_FALSE(doc->contains("agents"));
      } else {
        EXPECT_EQ((*doc)["agents"], (json{{"defaults", {{"model", {{"primary", "openai/gpt-6-astra"}}}}}}));
        EXPECT_FALSE(doc->contains("talk"));
        EXPECT_FALSE(doc->contains("bindings"));
      }
    }
  }
}

// A later agent with an earlier agent's id is not configured, in either generation: the
// earlier one keeps the id, its name and the default the reply gives it, the others are
// configured, and the start goes on. agent_sync has said so; nothing is said twice here.
TEST(OpenclawJson, AnAgentRepeatingAnEarlierIdIsNotConfigured) {
  // a1 and b2 both repeat. The later b2 also claims the default through its config, and that claim
  // is dropped with its entry, so a1 stays the default.
  const MeAgentsResponse reply{std::string("a1"),
                               {make_agent("a1", "Ada"), make_agent("b2", "Bob"), make_agent("a1", "Imposter"),
                                make_agent("b2", "Bob again", json{{"default", true}})}};
  for (const char* version : {kOldRuntime, kNewRuntime}) {
    SCOPED_TRACE(version);
    testing::internal::CaptureStderr();
    auto doc = velmor::compose_openclaw_config(kToken, kAgentsRoot, {reply, std::nullopt}, std::nullopt, version, kEntry);
    // Nothing is logged here because agent_sync reports the repeats, not this composer.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(doc) << doc.error().joined();
    if (version == kOldRuntime) {
      EXPECT_EQ((*doc)["agents"]["list"],
                (json::array({{{"id", "a1"}, {"name", "Ada"}, {"default", true}, {"workspace", (kAgentsRoot / "a1").string()}},
                              {{"id", "b2"}, {"name", "Bob"}, {"workspace", (kAgentsRoot / "b2").string()}}})));
    } else {
      EXPECT_EQ((*doc)["agents"]["entries"],
                (json{{"a1", {{"name", "Ada"}, {"workspace", (kAgentsRoot / "a1").string()}}},
                      {"b2", {{"name", "Bob"}, {"workspace", (kAgentsRoot / "b2").string()}}}}));
      EXPECT_EQ((*doc)["talk"], (json{{"agentId", "a1"}}));
    }
  }
}

// Each refusal reaches the caller as a single-message error chain with no added context. The
// roster cases feed agents_section's output into the new generation.
TEST(BuildOpenclawConfig, RefusalsReachTheCallerUnchanged) {
  MeAgentsResponse no_owner;
  no_owner.agents = {make_agent("a", "A"), make_agent("b", "B")};
  MeAgentsResponse blank;
  blank.agents = {make_agent(" ", "Blank")};
  MeAgentsResponse retired;
  retired.agents = {make_agent("a", "A", json{{"systemPromptOverride", "hi"}})};

  struct Case {
    std::optional<json> agents;
    const char* version;
    fs::path entry;
    const char* message;
  };
  // Case traces: two agents with no owner are refused, and so is an id of only a space.
  // systemPromptOverride in config is refused in the new generation. A non-object agents value or
  // defaults value is refused. A dev version whose package file is missing is refused.
  const Case cases[] = {
      {velmor::agents_section("/r", no_owner), kNewRuntime, kEntry,
       "multi-agent roster requires an explicit default owner from Core"},
      {velmor::agents_section("/r", blank), kNewRuntime, kEntry, "agent roster id is required"},
      {velmor::agents_section("/r", retired), kNewRuntime, kEntry,
       "systemPromptOverride is retired; migrate the authored prompt to Core SOUL.md before upgrading"},
      {json::array(), kNewRuntime, kEntry, "agents must be an object"},
      {json{{"defaults", 1}}, kNewRuntime, kEntry, "agents defaults must be an object"},
      {std::nullopt, "dev", "/nonexistent/openclaw.mjs", "dev runtime package version is required for agent config"},
  };
  for (const Case& c : cases) {
    // The agents section and the version vary per case. The allow list and the other inputs stay
    // fixed.
    const auto doc = velmor::build_openclaw_config(kToken, {"korvex-llm-proxy"}, c.agents, std::nullopt, std::nullopt,
                                                   c.version, c.entry);
    ASSERT_FALSE(doc.has_value()) << c.message;
    EXPECT_EQ(doc.error().chain(), std::vector<std::string>{c.message});
  }
}

// For the dev version, the generation comes from the package.json that sits next to the entry
// file. The meta migrations and the single controlUi key show which generation was built.
TEST(BuildOpenclawConfig, DevRuntimeTakesGenerationFromPackageJson) {
  TempDir dir;
  std::ofstream(dir.path() / "package.json") << R"({"name":"openclaw","version":"2026.10.2"})";
  const auto doc = velmor::build_openclaw_config(kToken, {}, std::nullopt, std::nullopt, std::nullopt, "dev",
                                                 dir.path() / "openclaw.mjs");
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ((*doc)["meta"], (json{{"migrations", {{"utilityModelSeparation", true}}}}));
  EXPECT_EQ((*doc)["gateway"]["controlUi"].size(), 1u);
}

// The writer creates the file with mode 0600 and each of the three missing folders above it with
// mode 0700. It writes to a temporary file and renames it into place.
TEST(WriteOpenclawConfig, WritesPrivateFileInPrivateFolder) {
  TempDir dir;
  const fs::path home = dir.path() / "users" / "ba7816bf8f01cfea" / ".openclaw";
  const fs::path file = home / "openclaw.json";
  const auto doc = velmor::build_openclaw_config(kToken, {"korvex-llm-proxy"}, std::nullopt, std::nullopt, std::nullopt,
                                                 kOldRuntime, kEntry);
  ASSERT_TRUE(doc.has_value());
  const mode_t old_mask = ::umask(0);  // the modes must not depend on a permissive umask
  const auto written = velmor::write_openclaw_config(file, *doc);
  ::umask(old_mask);
  ASSERT_TRUE(written.has_value()) << written.error().joined();
  EXPECT_EQ(read_file(file), velmor::serialize_openclaw_config(*doc));
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  for (const fs::path& folder : {home, home.parent_path(), home.parent_path().parent_path()}) {
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u) << folder;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(home), fs::directory_iterator()), 1);  // no temporary file left
}

// An existing folder is tightened from 0755 to 0700, and a loose 0644 file is replaced with 0600.
// The output uses a two-space indent and has no trailing newline.
TEST(WriteOpenclawConfig, ReplacesLooseFileAndTightensExistingFolder) {
  TempDir dir;
  const fs::path home = dir.path() / ".openclaw";
  fs::create_directory(home);
  fs::permissions(home, fs::perms(0755), fs::perm_options::replace);
  const fs::path file = home / "openclaw.json";
  std::ofstream(file) << "old";
  fs::permissions(file, fs::perms(0644), fs::perm_options::replace);

  ASSERT_TRUE(velmor::write_openclaw_config(file, json{{"gateway", {{"mode", "local"}}}}).has_value());
  EXPECT_EQ(read_file(file), "{\n  \"gateway\": {\n    \"mode\": \"local\"\n  }\n}");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(home.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
}

// Each failure carries "write openclaw.json" as its outermost context and leaves whatever was on
// disk unchanged.
TEST(WriteOpenclawConfig, FailureLeavesWhatWasThere) {
  TempDir dir;
  // A file where the folder should be.
  const fs::path blocker = dir.path() / "blocker";
  std::ofstream(blocker) << "x";
  auto result = velmor::write_openclaw_config(blocker / "openclaw.json", json::object());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().outermost(), "write openclaw.json");
  EXPECT_EQ(read_file(blocker), "x");

  // A folder where the file should be: the rename fails and the temporary file is gone.
  const fs::path home = dir.path() / ".openclaw";
  // The directory at the file's path must survive with its content, and the folder count of 1
  // shows that no temporary file was left behind.
  fs::create_directories(home / "openclaw.json");
  std::ofstream(home / "openclaw.json" / "keep") << "kept";
  result = velmor::write_openclaw_config(home / "openclaw.json", json::object());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().outermost(), "write openclaw.json");
  EXPECT_EQ(read_file(home / "openclaw.json" / "keep"), "kept");
  EXPECT_EQ(std::distance(fs::directory_iterator(home), fs::directory_iterator()), 1);
}

}  // namespace
