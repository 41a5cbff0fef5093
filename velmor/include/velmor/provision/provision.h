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
// The reply handed back lists only the agents whose workspace was written: a refused or
// failed agent is not configured, and a line says which and why. The summary line counts
// every agent of the reply.
Result<std::optional<MeAgentsResponse>> agent_sync(std::string_view jwt, std::string_view core_base_url,
                                                   const std::optional<std::string>& enterprise_id,
                                                   const std::filesystem::path& agents_root,
                                                   const SyncOptions& options = {});

// Installs the manifest's store skills that are missing or changed and prunes store skills
// that it no longer lists. The skills home (and, for <gateway home>/state/skills, the folders
// above it up to the gateway home ".openclaw") follows the private-folder rule: a folder of another user, or a link that
// leads to one, fails the step with "read skills_home" and nothing is installed or pruned.
Status skill_sync(std::string_view jwt, std::string_view core_base_url,
                  const std::optional<std::string>& enterprise_id, const std::filesystem::path& skills_home,
                  const SyncOptions& options = {});

// Channel platform names that are settings of openclaw.json's `channels` object, not channels.
inline constexpr std::string_view kReservedChannelNames[] = {"defaults", "modelByChannel"};

// Why a channel the platform sends is refused, or none. Refused: a platform name that is not
// 1 to 64 ASCII letters, digits, "-" or "_", or that is a reserved name (kReservedChannelNames);
// an accountId that is blank, longer than 256 bytes or not plain text (is_plain_text); an
// appSecret, verificationToken or encryptKey that is empty (the secret only), longer than
// 4096 bytes, or holds white space or a control character. The reason never quotes a secret.
std::optional<std::string> channel_refusal(const MeChannel& channel);

// Whether `channel` takes a platform and accountId that a channel of `earlier` already holds:
// openclaw.json has one account per platform and accountId, so the later one is refused.
bool repeats_channel_account(const std::vector<MeChannel>& earlier, const MeChannel& channel);

// Fetches the enterprise's messaging channels. A refused channel (channel_refusal, or a
// later channel of a platform and accountId already taken: repeats_channel_account) is left
// out of the list, with one line that names it and says why: it is not configured, not on
// the plug-in allow list and gets no plug-in.
Result<std::optional<std::vector<MeChannel>>> channels_sync(std::string_view jwt, std::string_view core_base_url,
                                                            const std::optional<std::string>& enterprise_id,
                                                            const SyncOptions& options = {});

}  // namespace velmor
