// The gateway configuration file openclaw.json: built from the enterprise's agents,
// channels and default model for either runtime generation (before 2026.10: a plain
// `agents.list`; 2026.10 and later: the roster form with one owner), and written for
// the user alone (0600 file in a 0700 folder, replaced whole through a temporary file).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "velmor/base/result.h"
#include "velmor/provision/llm_config.h"
#include "velmor/provision/records.h"

namespace velmor {

// Origins of the app's own web view pages, in the order openclaw.json lists them.
inline constexpr std::string_view kControlUiOrigins[] = {"korvex://localhost", "http://korvex.localhost",
                                                         "https://korvex.localhost"};
// Primary model of a new runtime when the enterprise has no default model.
inline constexpr std::string_view kFallbackPrimaryModel = "openai/gpt-6-astra";
// Base URL of the fixed "deepseek" model provider.
inline constexpr std::string_view kDeepseekBaseUrl = "https://api.deepseek.com/v1";
// The LLM proxy plug-in, always enabled and first on the allow list.
inline constexpr std::string_view kLlmProxyPluginId = "korvex-llm-proxy";
// File name of the configuration inside the gateway home.
inline constexpr std::string_view kOpenclawConfigFileName = "openclaw.json";

// One agent's entry of `agents.list`: id, name, workspace (`agents_root`/id), `default`
// true on the default agent, then the pass-through keys of its `config` object. Other
// `config` keys (but `id` and `name`) are skipped with a line on stderr, and so are the
// path keys `workspace` and `agentDir`: the agent's folders are the ones this program
// derives under the user's agents root, never the platform's.
nlohmann::json agent_entry_json(const MeAgent& agent, const std::filesystem::path& agents_root,
                                const std::optional<std::string>& default_agent_id);

// {"defaults": {"skipOptionalBootstrapFiles": [...]}, "list": [entries]}; none when the
// reply is absent or has no agents. An agent whose id is refused (is_acceptable_agent_id:
// the workspace writer refuses it too), or whose id an earlier agent of the reply holds, has
// no entry. One entry at most carries `default`:
// the first agent that claims it (named by the reply's `default`, or `default` true in its
// `config`); when none does and the reply's default names no configured agent, the first
// agent. Several claims, or a default that is not configured, are said in one log line.
std::optional<nlohmann::json> agents_section(const std::filesystem::path& agents_root,
                                             const std::optional<MeAgentsResponse>& reply);

// The whole document. The version gate decides the generation; on a new runtime the
// roster is normalised, and its refusal (or the gate's error) is returned unchanged.
Result<nlohmann::json> build_openclaw_config(std::string_view gateway_token, std::vector<std::string> plugin_allow,
                                             std::optional<nlohmann::json> agents,
                                             std::optional<nlohmann::json> channels,
                                             const std::optional<DefaultLlm>& default_llm,
                                             std::string_view runtime_version,
                                             const std::filesystem::path& entry_script);

// What the enterprise grants this user, as a gateway start fetched it: each part is none
// when its request was skipped or failed.
struct PlatformGrants {
  std::optional<MeAgentsResponse> agents;
  std::optional<std::vector<MeChannel>> channels;
};

// The document a gateway start writes: the agents' entries (their workspaces under
// `agents_root`), the channels with the plug-ins they need on the allow list, and the
// default model, for the runtime generation of `runtime_version` (build_openclaw_config).
Result<nlohmann::json> compose_openclaw_config(std::string_view gateway_token, const std::filesystem::path& agents_root,
                                               const PlatformGrants& grants,
                                               const std::optional<DefaultLlm>& default_llm,
                                               std::string_view runtime_version,
                                               const std::filesystem::path& entry_script);

// The file's text: two-space indentation, keys ascending, no trailing line break.
std::string serialize_openclaw_config(const nlohmann::json& document);

// Writes the document to `config_path` with mode 0600 through a temporary file and a
// rename (a failure leaves the previous file as it was). Missing folders are created
// 0700 and the containing folder is set to 0700. Errors carry "write openclaw.json".
Status write_openclaw_config(const std::filesystem::path& config_path, const nlohmann::json& document);

}  // namespace velmor
