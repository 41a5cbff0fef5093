#include "velmor/gateway/config_writer.h"

#include <algorithm>
#include <cstring>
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
      if (is_pass_through(key)) {
        entry[key] = value;
      } else {
        log_line(kAgentSyncTag, "skip unknown AgentEntry key: " + key + " (server payload 漂移?)");
      }
    }
  }
  return entry;
}

std::optional<nlohmann::json> agents_section(const std::filesystem::path& agents_root,
                                             const std::optional<MeAgentsResponse>& reply) {
  if (!reply) return std::nullopt;
  json list = json::array();
  for (const MeAgent& agent : reply->agents) {
    // An id the workspace writer refuses has no workspace under the agents root: such an agent
    // is not configured at all (no entry, no default, no owner of talk or channels).
    if (!is_plain_folder_name(agent.id)) continue;
    list.push_back(agent_entry_json(agent, agents_root, reply->default_id));
  }
  if (list.empty()) return std::nullopt;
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
