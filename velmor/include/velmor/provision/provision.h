// Enterprise synchronisation before a gateway start: the user's agents (workspace files
// and private skills), the store skills (install when new or changed, prune when
// withdrawn) and the messaging channels. Each step is best effort: a network, status or
// decode problem is one line on standard error and the step yields nothing; only local
// problems (a folder that cannot be made or listed, no HTTP client) are errors.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmor/base/result.h"
#include "velmor/provision/records.h"
#include "velmor/provision/skill_archive.h"

namespace velmor {

inline constexpr std::string_view kAgentsPath = "/api/v1/openclaw/me/agents";
inline constexpr std::string_view kSkillsManifestPath = "/api/v1/openclaw/me/skills/manifest";
inline constexpr std::string_view kChannelsPath = "/api/v1/openclaw/me/channels";

struct SyncOptions {
  std::chrono::nanoseconds request_timeout = std::chrono::seconds(10);  // each platform request, body included
  SkillArchiveLimits archive_limits;                                     // each skill archive
  // Receives each diagnostic line (without its line feed); standard error when empty.
  std::function<void(std::string_view)> log_line;
};

// Fetches the agents, writes each agent's workspace under `agents_root` and installs its
// private skills into <agents root>/<agent id>/skills. Nothing when skipped or when the
// request failed; an error when the agents root cannot be created or no client is built.
Result<std::optional<MeAgentsResponse>> agent_sync(std::string_view jwt, std::string_view core_base_url,
                                                   const std::optional<std::string>& enterprise_id,
                                                   const std::filesystem::path& agents_root,
                                                   const SyncOptions& options = {});

// Installs the manifest's store skills that are missing or changed and prunes store skills
// that it no longer lists.
Status skill_sync(std::string_view jwt, std::string_view core_base_url,
                  const std::optional<std::string>& enterprise_id, const std::filesystem::path& skills_home,
                  const SyncOptions& options = {});

// Fetches the enterprise's messaging channels.
Result<std::optional<std::vector<MeChannel>>> channels_sync(std::string_view jwt, std::string_view core_base_url,
                                                            const std::optional<std::string>& enterprise_id,
                                                            const SyncOptions& options = {});

}  // namespace velmor
