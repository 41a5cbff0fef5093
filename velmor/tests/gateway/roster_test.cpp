/*
 * Tests normalize_agent_roster and its helpers authorized_roster, check_owner_reference and
 * find_channel_binding on JSON config documents built by agent and document_with. A parameterized
 * suite feeds malformed documents and checks that each is refused with its exact message and left
 * exactly as it was. The other tests cover documents passed through unchanged, a dev runtime that
 * fails for lack of a package version, and the rewritten shape on success. On success, agents.list
 * becomes agents.entries keyed by id, the owner goes into four defaults surfaces and talk, and
 * channels without a binding gain one.
 */
#include "velmor/gateway/roster.h"

#include <gtest/gtest.h>

#include <string>

using nlohmann::json;
using velmor::Status;

namespace {

// Normalization applies at this version, so the refusal cases run against it.
constexpr const char* kNewRuntime = "2026.10.0";
// For this version the document is returned untouched, even when its roster would be refused at
// kNewRuntime.
constexpr const char* kOldRuntime = "2026.9.3";
// This path points nowhere, so no package version can be read beside it. The numbered versions
// succeed regardless, while "dev" fails in DevRuntimeWithoutPackageVersionFails.
const std::filesystem::path kEntry = "/nonexistent/runtime/openclaw.mjs";

// Builds an entry with name "Agent <id>" and workspace "/ws/<id>". Keys in extra overwrite these,
// so {"id", 7} turns the string id into the number used by NumericId.
json agent(const std::string& id, json extra = json::object()) {
  json entry = {{"id", id}, {"name", "Agent " + id}, {"workspace", "/ws/" + id}};
  for (auto& [key, value] : extra.items()) entry[key] = value;
  return entry;
}

// Wraps the list with a SOUL.md bootstrap default and a local gateway. Keys in extra are set or
// replaced at the top level, which is how talk, bindings and channels enter a case.
json document_with(json list, json extra = json::object()) {
  json doc = {{"agents", {{"defaults", {{"skipOptionalBootstrapFiles", {"SOUL.md"}}}}, {"list", std::move(list)}}},
              {"gateway", {{"mode", "local"}}}};
  for (auto& [key, value] : extra.items()) doc[key] = value;
  return doc;
}

// The name becomes the test's suffix through the lambda passed to INSTANTIATE_TEST_SUITE_P.
struct RefusalCase {
  const char* name;
  json document;
  const char* message;
};

class RosterRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RosterRefusals, RefusesWithMessageAndLeavesDocumentUntouched) {
  json doc = GetParam().document;
  // A copy is kept to prove a refusal leaves no partial rewrite behind.
  const json before = doc;
  const Status result = velmor::normalize_agent_roster(doc, kNewRuntime, kEntry);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().joined(), GetParam().message);
  EXPECT_EQ(doc, before);
}


// Among these cases, TwoDefaultsBeforeDuplicateIds shows that multiple defaults are reported
// before duplicate ids. UnicodeBlankId shows that tab, ideographic space and no-break space all
// count as blank. The last three cases show that talk and binding owners must name a roster id.
INSTANTIATE_TEST_SUITE_P(
    Cases, RosterRefusals,
    ::testing::Values(
        RefusalCase{"EmptyList", document_with(json::array()), "empty authorized roster cannot provide a runtime owner"},
        RefusalCase{"EntryNotObject", document_with({agent("a"), "b"}), "agent roster entry must be an object"},
        RefusalCase{"MissingId", document_with({{{"name", "x"}}}), "agent roster id is required"},
        RefusalCase{"NumericId", document_with({agent("a", {{"id", 7}})}), "agent roster id is required"},
        RefusalCase{"BlankId", document_with({agent("   ")}), "agent roster id is required"},
        RefusalCase{"UnicodeBlankId", document_with({agent("\t\u3000\u00a0")}), "agent roster id is required"},
        RefusalCase{"TwoDefaults",
                    document_with({agent("a", {{"default", true}}), agent("b", {{"default", true}})}),
                    "agent roster has multiple default owners"},
        RefusalCase{"TwoDefaultsBeforeDuplicateIds",
                    document_with({agent("a", {{"default", true}}), agent("a", {{"default", true}})}),
                    "agent roster has multiple default owners"},
        RefusalCase{"DuplicateIds", document_with({agent("a", {{"default", true}}), agent("a")}),
                    "agent roster contains duplicate ids"},
        RefusalCase{"SystemPromptOverride", document_with({agent("a", {{"systemPromptOverride", "be nice"}})}),
                    "systemPromptOverride is retired; migrate the authored prompt to Core SOUL.md before upgrading"},
        RefusalCase{"NoOwnerAmongTwo", document_with({agent("a"), agent("b", {{"default", false}})}),
                    "multi-agent roster requires an explicit default owner from Core"},
        RefusalCase{"DefaultsNotObject",
                    json{{"agents", {{"defaults", json::array()}, {"list", {agent("a")}}}}},
                    "agents defaults must be an object"},
        RefusalCase{"SurfaceNotObject",
                    json{{"agents", {{"defaults", {{"heartbeat", "a"}}}, {"list", {agent("a")}}}}},
                    "agent surface defaults must be an object"},
        RefusalCase{"SurfaceOwnerOutsideRoster",
                    json{{"agents", {{"defaults", {{"sessionStore", {{"agentId", "z"}}}}}, {"list", {agent("a")}}}}},
                    "agent owner reference is not in the authorized roster"},
        RefusalCase{"TalkNotObject", document_with({agent("a")}, {{"talk", 3}}), "talk config must be an object"},
        RefusalCase{"TalkOwnerNumber", document_with({agent("a")}, {{"talk", {{"agentId", 1}}}}),
                    "agent owner reference is not in the authorized roster"},
        RefusalCase{"BindingsNotArray", document_with({agent("a")}, {{"bindings", json::object()}}),
                    "channel bindings must be an array"},
        RefusalCase{"BindingNotObject", document_with({agent("a")}, {{"bindings", {"x"}}}),
                    "channel binding must be an object"},
        RefusalCase{"BindingOwnerOutsideRoster",
                    document_with({agent("a")}, {{"bindings", {{{"agentId", "ghost"}, {"match", {{"channel", "feishu"}}}}}}}),
                    "agent owner reference is not in the authorized roster"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Roster, OlderRuntimeAndMissingListLeaveDocumentUnchanged) {
  const json with_list = document_with({agent("a"), agent("b")});  // no owner: would fail on a new runtime
  json doc = with_list;
  ASSERT_TRUE(velmor::normalize_agent_roster(doc, kOldRuntime, kEntry).has_value());
  EXPECT_EQ(doc, with_list);

  // Without agents.list there is nothing to normalize, even on the new runtime.
  const json without_list = {{"agents", {{"defaults", {{"model", {{"primary", "openai/gpt-6-astra"}}}}}}}};
  doc = without_list;
  ASSERT_TRUE(velmor::normalize_agent_roster(doc, kNewRuntime, kEntry).has_value());
  EXPECT_EQ(doc, without_list);
}

TEST(Roster, DevRuntimeWithoutPackageVersionFails) {
  json doc = document_with({agent("a")});
  // With "dev" as the version, the version must come from a package beside the entry, and this
  // path has none.
  const Status result = velmor::normalize_agent_roster(doc, "dev", "/nonexistent/runtime/openclaw.mjs");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().joined(), "dev runtime package version is required for agent config");
}

TEST(Roster, SingleUnmarkedAgentBecomesOwner) {
  // The id " a " keeps its spaces as the entries key and as the owner. Trimming only decides
  // whether an id is blank, and the "id" key itself is dropped from the entry.
  json doc = document_with({agent(" a ", {{"model", "x/y"}})});
  ASSERT_TRUE(velmor::normalize_agent_roster(doc, kNewRuntime, kEntry).has_value());
  // A lone agent owns without any default flag, so unlike the marked case below, no "ownership":
  // "explicit" is written. An empty bindings array is added because no channels exist.
  const json owner = {{"agentId", " a "}};
  const json expected = {
      {"agents",
       {{"defaults",
         {{"skipOptionalBootstrapFiles", {"SOUL.md"}},
          {"systemAgent", owner},
          {"heartbeat", owner},
          {"authInheritance", owner},
          {"sessionStore", owner}}},
        {"entries", {{" a ", {{"name", "Agent  a "}, {"workspace", "/ws/ a "}, {"model", "x/y"}}}}}}},
      {"bindings", json::array()},
      {"gateway", {{"mode", "local"}}},
      {"talk", owner}};
  EXPECT_EQ(doc, expected);
}

TEST(Roster, SecondMarkedAgentOwnsAndChannelsGetBindingsInOrder) {
  // Agent a's "yes" does not mark it; only boolean true does, so b is the single explicit default.
  // The null agentId in talk is filled while the voice key stays.
  json doc = document_with({agent("a", {{"default", "yes"}}), agent("b", {{"default", true}})},
                           {{"channels", {{"modelByChannel", json::object()},
                                          {"feishu", json::object()},
                                          {"defaults", json::object()},
                                          {"dingtalk", json::object()}}},
                            {"talk", {{"voice", "x"}, {"agentId", nullptr}}}});
  ASSERT_TRUE(velmor::normalize_agent_roster(doc, kNewRuntime, kEntry).has_value());
  EXPECT_EQ(doc["agents"]["ownership"], "explicit");
  EXPECT_FALSE(doc["agents"].contains("list"));
  EXPECT_EQ(doc["agents"]["entries"],
            (json{{"a", {{"name", "Agent a"}, {"workspace", "/ws/a"}}}, {"b", {{"name", "Agent b"}, {"workspace", "/ws/b"}}}}));
  // Each of the four surfaces receives the same owner object.
  for (const char* surface : {"systemAgent", "heartbeat", "authInheritance", "sessionStore"}) {
    EXPECT_EQ(doc["agents"]["defaults"][surface], (json{{"agentId", "b"}})) << surface;
  }
  EXPECT_EQ(doc["talk"], (json{{"voice", "x"}, {"agentId", "b"}}));
  // The modelByChannel and defaults keys under channels are not treated as channels. Each real
  // channel gets a wildcard accountId binding, listed in key order: dingtalk before feishu.
  EXPECT_EQ(doc["bindings"],
            (json{{{"agentId", "b"}, {"match", {{"channel", "dingtalk"}, {"accountId", "*"}}}},
                  {{"agentId", "b"}, {"match", {{"channel", "feishu"}, {"accountId", "*"}}}}}));
}

TEST(Roster, ExistingBindingKeepsItsChannelAndGetsOwner) {
  // The first binding lacks an agentId and is given the owner while keeping its accountId. The
  // numeric-channel binding is kept but covers no channel, so wecom alone gains an appended
  // binding.
  json doc = document_with({agent("a")},
                           {{"channels", {{"feishu", json::object()}, {"wecom", json::object()}}},
                            {"bindings", {{{"match", {{"channel", "feishu"}, {"accountId", "cli_1"}}}},
                                          {{"agentId", "a"}, {"match", {{"channel", 5}}}}}}});
  ASSERT_TRUE(velmor::normalize_agent_roster(doc, kNewRuntime, kEntry).has_value());
  EXPECT_EQ(doc["bindings"],
            (json{{{"agentId", "a"}, {"match", {{"channel", "feishu"}, {"accountId", "cli_1"}}}},
                  {{"agentId", "a"}, {"match", {{"channel", 5}}}},
                  {{"agentId", "a"}, {"match", {{"channel", "wecom"}, {"accountId", "*"}}}}}));
}

TEST(Roster, OwnerReferenceRule) {
  // Duplicates collapse and the ids come back sorted, because the result is a std::set.
  const std::set<std::string> roster = velmor::authorized_roster({"b", "a", "b"});
  EXPECT_EQ(roster, (std::set<std::string>{"a", "b"}));
  struct Case {
    json target;
    bool ok;
    json after;
  };
  // A missing or null agentId is filled with the fallback "a". A string must match a roster id
  // exactly, so "A" is refused, as is every non-string value.
  const Case cases[] = {
      {json::object(), true, {{"agentId", "a"}}},
      {{{"agentId", nullptr}}, true, {{"agentId", "a"}}},
      {{{"agentId", "b"}}, true, {{"agentId", "b"}}},
      {{{"agentId", "c"}}, false, {}},
      {{{"agentId", "A"}}, false, {}},
      {{{"agentId", 1}}, false, {}},
      {{{"agentId", false}}, false, {}},
      {{{"agentId", json::array({"a"})}}, false, {}},
      {{{"agentId", {{"id", "a"}}}}, false, {}},
  };
  for (const Case& c : cases) {
    json target = c.target;
    // The third argument is the owner written in when the reference is absent or null.
    const Status result = velmor::check_owner_reference(target, roster, "a");
    ASSERT_EQ(result.has_value(), c.ok) << c.target.dump();
    if (c.ok) {
      EXPECT_EQ(target, c.after);
    } else {
      EXPECT_EQ(result.error().joined(), "agent owner reference is not in the authorized roster");
    }
  }
}

TEST(Roster, FindChannelBinding) {
  // Only an object whose match is an object with a string channel equal to the name counts. Here
  // that is the wecom entry, while "Feishu" differs by case from "feishu".
  const json bindings = {"feishu", 3, json::object(), {{"match", "feishu"}}, {{"match", {{"channel", 1}}}},
                         {{"match", {{"channel", "Feishu"}}}}, {{"match", {{"channel", "wecom"}, {"accountId", "x"}}}}};
  EXPECT_TRUE(velmor::find_channel_binding(bindings, "wecom"));
  EXPECT_FALSE(velmor::find_channel_binding(bindings, "feishu"));
  EXPECT_FALSE(velmor::find_channel_binding(json::array(), "wecom"));
}

}  // namespace
