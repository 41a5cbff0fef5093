#include "velmor/gateway/config_writer.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "velmor/base/log.h"
#include "velmor/base/private_files.h"
#include "velmor/base/text.h"
#include "velmor/gateway/channels.h"
#include "velmor/gateway/roster.h"
#include "velmor/gateway/version_gate.h"
#include "velmor/provision/agent_workspace.h"

namespace velmor {

namespace {

using nlohmann::json;

// Keys of an agent's `config` that are copied into its entry.
constexpr std::string_view kPassThroughKeys[] = {
    "model",         "tools",          "skills",          "params",           "default",
    "sandbox",       "runtime",        "agentDir",        "workspace",        "subagents",
    "contextTokens", "contextLimits",  "verboseDefault",  "thinkingDefault",  "fastModeDefault",
    "reasoningDefault", "toolProgressDetail", "systemPromptOverride"};

constexpr std::string_view kSkipOptionalBootstrapFiles[] = {"SOUL.md", "USER.md", "HEARTBEAT.md", "IDENTITY.md"};

// Pass-through keys that name folders: never taken from the platform (agent_entry_json).
bool is_derived_path_key(std::string_view key) { return key == "workspace" || key == "agentDir"; }

bool is_pass_through(std::string_view key) {
  return std::find(std::begin(kPassThroughKeys), std::end(kPassThroughKeys), key) != std::end(kPassThroughKeys);
}

json string_array(auto&& texts) {
  json array = json::array();
  for (const auto& text : texts) array.push_back(std::string(text));
  return array;
}

json deepseek_models() {
  const auto model = [](const char* id, const char* name, std::optional<bool> reasoning, int context_window) {
    json entry = {{"id", id}, {"name", name}, {"input", json::array({"text"})}, {"contextWindow", context_window}};
    if (reasoning) entry["reasoning"] = *reasoning;
    return entry;
  };
  return json::array({model("deepseek-v4-pro", "DeepSeek V4 Pro", true, 1000000),
                      model("deepseek-v4-flash", "DeepSeek V4 Flash", true, 1000000),
                      model("deepseek-chat", "DeepSeek Chat", std::nullopt, 131072),
                      model("deepseek-reasoner", "DeepSeek Reasoner", true, 131072)});
}

}  // namespace

nlohmann::json agent_entry_json(const MeAgent& agent, const std::filesystem::path& agents_root,
                                const std::optional<std::string>& default_agent_id) {
  json entry = json::object();
  entry["id"] = agent.id;
  entry["name"] = agent.name;
  entry["workspace"] = lossy_utf8((agents_root / agent.id).native());
  if (default_agent_id && *default_agent_id == agent.id) entry["default"] = true;

  if (agent.config.is_object()) {
    for (const auto& [key, value] : agent.config.items()) {  // ascending key order
      if (key == "id" || key == "name") continue;
      if (is_derived_path_key(key)) {
        // The agent's folders are this program's to place, under the user's own tree: a path of
        // the platform's would point the gateway anywhere on this disk.
        log_line(kAgentSyncTag, "skip AgentEntry key: " + key + " of agent " + agent.id +
                                    " (the agent's paths are this program's)");
      } else if (is_pass_through(key)) {
        entry[key] = value;
      } else {
        log_line(kAgentSyncTag, "skip unknown AgentEntry key: " + key + " (server payload 漂移?)");
      }
    }
  }
  return entry;
}

namespace {

// Whether the agent claims to be the default one: the reply names it, or its `config` says so.
bool claims_default(const MeAgent& agent, const std::optional<std::string>& reply_default) {
  if (reply_default && *reply_default == agent.id) return true;
  if (!agent.config.is_object()) return false;
  const auto it = agent.config.find("default");
  return it != agent.config.end() && it->is_boolean() && it->get<bool>();
}

// An id as the default's line shows it: in double quotes (an empty id shows), as quoted_name.
std::string shown_id(std::string_view id) { return "\"" + quoted_name(id) + "\""; }

// "\"a\", \"b\"": each id as shown_id.
std::string shown_ids(const std::vector<const MeAgent*>& agents) {
  std::string text;
  for (const MeAgent* agent : agents) text += (text.empty() ? "" : ", ") + shown_id(agent->id);
  return text;
}

// The one default agent among the configured ones: the first configured agent that claims it;
// when only agents that are not configured claim it (refused, or their workspace not written),
// the first configured agent; when none claims it, none. Said once on the log when the claims
// were not one clean default.
std::optional<std::string> choose_default_agent(const std::vector<MeAgent>& agents,
                                                const std::vector<const MeAgent*>& configured,
                                                const std::optional<std::string>& reply_default) {
  std::vector<const MeAgent*> claimants;  // configured ones
  std::vector<const MeAgent*> refused_claimants;
  for (const MeAgent& agent : agents) {
    if (!claims_default(agent, reply_default)) continue;
    const bool is_configured = std::find(configured.begin(), configured.end(), &agent) != configured.end();
    // A repeat of a configured agent's id is no claimant of its own: its id is the configured one's.
    if (!is_configured && std::any_of(configured.begin(), configured.end(),
                                      [&](const MeAgent* kept) { return kept->id == agent.id; }))
      continue;
    (is_configured ? claimants : refused_claimants).push_back(&agent);
  }
  // The reply may name a default that no agent of the list has.
  const bool reply_names_a_listed_agent =
      reply_default && std::any_of(agents.begin(), agents.end(), [&](const MeAgent& a) { return a.id == *reply_default; });
  std::optional<std::string> refused_text;
  if (!refused_claimants.empty()) refused_text = shown_ids(refused_claimants);
  else if (reply_default && !reply_names_a_listed_agent) refused_text = shown_id(*reply_default);
  if (claimants.empty() && !refused_text) return std::nullopt;
  if (configured.empty()) return std::nullopt;

  const MeAgent* chosen = claimants.empty() ? configured.front() : claimants.front();
  if (claimants.size() > 1 || refused_text) {
    std::string said = "default agent: ";
    if (claimants.size() > 1) said += std::to_string(claimants.size()) + " agents claim it (" + shown_ids(claimants) + ")";
    if (refused_text) {
      if (claimants.size() > 1) said += "; ";
      said += "not configured (refused, or its workspace not written): " + *refused_text;
    }
    said += "; the default is " + shown_id(chosen->id);
    log_line(kAgentSyncTag, said);
  }
  return chosen->id;
}

}  // namespace

std::optional<nlohmann::json> agents_section(const std::filesystem::path& agents_root,
                                             const std::optional<MeAgentsResponse>& reply) {
  if (!reply) return std::nullopt;
  // An id the workspace writer refuses has no workspace under the agents root: such an agent
  // is not configured at all (no entry, no default, no owner of talk or channels).
  // A later agent with an id of an earlier one is not configured either (agent_sync has refused
  // and named it): the earlier one keeps the id.
  std::vector<const MeAgent*> configured;
  std::set<std::string> claimed_ids;
  for (const MeAgent& agent : reply->agents)
    if (is_acceptable_agent_id(agent.id) && claimed_ids.insert(agent.id).second) configured.push_back(&agent);
  if (configured.empty()) return std::nullopt;

  const std::optional<std::string> chosen = choose_default_agent(reply->agents, configured, reply->default_id);
  json list = json::array();
  bool marked = false;
  for (const MeAgent* agent : configured) {
    json entry = agent_entry_json(*agent, agents_root, chosen);
    // One default: the chosen agent's, whatever the others' `config` said.
    entry.erase("default");
    if (chosen && *chosen == agent->id && !marked) {
      entry["default"] = true;
      marked = true;
    }
    list.push_back(std::move(entry));
  }
  return json{{"defaults", {{"skipOptionalBootstrapFiles", string_array(kSkipOptionalBootstrapFiles)}}},
              {"list", std::move(list)}};
}

Result<nlohmann::json> build_openclaw_config(std::string_view gateway_token, std::vector<std::string> plugin_allow,
                                             std::optional<nlohmann::json> agents,
                                             std::optional<nlohmann::json> channels,
                                             const std::optional<DefaultLlm>& default_llm,
                                             std::string_view runtime_version,
                                             const std::filesystem::path& entry_script) {
  json document = json::object();
  // "bind" keeps the gateway on the loopback interface also for runtimes that do not
  // read the bind host from their environment.
  document["gateway"] = {{"mode", "local"},
                         {"bind", "loopback"},
                         {"auth", {{"token", std::string(gateway_token)}}},
                         {"controlUi",
                          {{"dangerouslyDisableDeviceAuth", true},
                           {"allowInsecureAuth", true},
                           {"allowedOrigins", string_array(kControlUiOrigins)}}}};

  std::vector<std::string> allow;
  for (std::string& id : plugin_allow) {
    if (std::find(allow.begin(), allow.end(), id) == allow.end()) allow.push_back(std::move(id));
  }
  document["plugins"] = {{"entries", {{std::string(kLlmProxyPluginId), {{"enabled", true}}}}},
                         {"allow", string_array(allow)}};

  document["models"] = {{"providers",
                         {{"deepseek",
                           {{"api", "openai-completions"},
                            {"baseUrl", std::string(kDeepseekBaseUrl)},
                            {"models", deepseek_models()}}}}}};

  if (agents) document["agents"] = std::move(*agents);
  if (channels) document["channels"] = std::move(*channels);

  VELMOR_TRY(const bool new_runtime, is_runtime_2026_10(runtime_version, entry_script));
  if (new_runtime) {
    json& control_ui = document["gateway"]["controlUi"];
    control_ui.erase("allowInsecureAuth");
    control_ui.erase("dangerouslyDisableDeviceAuth");

    const std::string primary =
        default_llm ? default_llm->provider + "/" + default_llm->model : std::string(kFallbackPrimaryModel);

    auto agents_it = document.find("agents");
    if (agents_it == document.end()) agents_it = document.emplace("agents", json::object()).first;
    if (!agents_it->is_object()) return fail("agents must be an object");
    auto defaults_it = agents_it->find("defaults");
    if (defaults_it == agents_it->end()) defaults_it = agents_it->emplace("defaults", json::object()).first;
    if (!defaults_it->is_object()) return fail("agents defaults must be an object");
    (*defaults_it)["model"] = {{"primary", primary}};

    document["meta"] = {{"migrations", {{"utilityModelSeparation", true}}}};
  }

  VELMOR_TRY_STATUS(normalize_agent_roster(document, runtime_version, entry_script));
  return document;
}

Result<nlohmann::json> compose_openclaw_config(std::string_view gateway_token, const std::filesystem::path& agents_root,
                                               const PlatformGrants& grants,
                                               const std::optional<DefaultLlm>& default_llm,
                                               std::string_view runtime_version,
                                               const std::filesystem::path& entry_script) {
  return build_openclaw_config(gateway_token, plugin_allow_list(grants.channels.value_or(std::vector<MeChannel>{})),
                               agents_section(agents_root, grants.agents), channels_section(grants.channels),
                               default_llm, runtime_version, entry_script);
}

std::string serialize_openclaw_config(const nlohmann::json& document) {
  return document.dump(2, ' ', false, json::error_handler_t::replace);
}

Status write_openclaw_config(const std::filesystem::path& config_path, const nlohmann::json& document) {
  const auto failed = [](Error error) { return fail(std::move(error).context("write openclaw.json")); };
  const std::filesystem::path folder = config_path.parent_path();
  if (!folder.empty()) {
    if (auto made = make_private_dir(folder); !made) return failed(std::move(made.error()).context(folder.string()));
  }
  if (auto wrote = write_private_file(config_path, serialize_openclaw_config(document)); !wrote) {
    return failed(std::move(wrote.error()));
  }
  return {};
}

}  // namespace velmor
