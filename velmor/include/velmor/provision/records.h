// The records the enterprise platform sends (agents, skills manifest, runtime manifest,
// channels) and the skill install marker, with their decoders. Members are the JSON keys
// in snake_case; a defaulted field's member initialiser is its default. Records are only
// read, never written back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "velmor/base/json_record.h"

namespace velmor {

// The texts of an agent's workspace files ("struct AgentWorkspace", 7 elements).
struct AgentWorkspace {
  std::optional<std::string> soul_md;       // soulMd       -> SOUL.md
  std::optional<std::string> agents_md;     // agentsMd     -> AGENTS.md
  std::optional<std::string> identity_md;   // identityMd   -> IDENTITY.md
  std::optional<std::string> user_md;       // userMd       -> USER.md
  std::optional<std::string> tools_md;      // toolsMd      -> TOOLS.md
  std::optional<std::string> bootstrap_md;  // bootstrapMd  -> BOOTSTRAP.md
  std::optional<std::string> heartbeat_md;  // heartbeatMd  -> HEARTBEAT.md

  bool operator==(const AgentWorkspace&) const = default;
};

// One skill archive granted to one agent ("struct PrivateSkillRef", 3 elements).
struct PrivateSkillRef {
  std::string slug;                   // slug (required)
  std::optional<std::string> sha256;  // sha256 (defaulted: none)
  std::string archive_url;            // archiveUrl (required)

  bool operator==(const PrivateSkillRef&) const = default;
};

// One agent of the enterprise ("struct MeAgent", 11 elements).
struct MeAgent {
  std::string id;                          // id (required)
  std::string name;                        // name (required)
  std::optional<std::string> description;  // description (defaulted: none)
  std::optional<std::string> emoji;        // emoji (defaulted: none)
  std::optional<std::string> color;        // color (defaulted: none)
  std::optional<std::string> vibe;         // vibe (defaulted: none)
  AgentWorkspace workspace;                // workspace (required)
  nlohmann::json config;                   // config (defaulted: null)
  std::optional<std::string> source;       // source (defaulted: none)
  std::string granted_via = "unknown";     // grantedVia (defaulted: "unknown")
  std::vector<PrivateSkillRef> private_skills;  // privateSkills (defaulted: empty)

  bool operator==(const MeAgent&) const = default;
};

// The agents reply ("struct MeAgentsResponse").
struct MeAgentsResponse {
  std::optional<std::string> default_id;  // default (defaulted: none)
  std::vector<MeAgent> agents;            // agents (defaulted: empty)

  bool operator==(const MeAgentsResponse&) const = default;
};

// One store skill of the skills manifest ("struct SkillManifestEntry", 6 elements).
// The manifest reply is a JSON array of these.
struct SkillManifestEntry {
  std::string slug;                               // slug (required)
  std::string sha256;                             // sha256 (required)
  std::optional<std::uint64_t> size_bytes;        // sizeBytes (defaulted: none)
  std::string archive_url;                        // archiveUrl (required)
  std::string origin;                             // origin (required)
  std::optional<std::string> agent_template_id;   // agentTemplateId (defaulted: none)

  bool operator==(const SkillManifestEntry&) const = default;
};

// The gateway runtime's manifest ("struct RemoteManifest", 6 elements).
struct RemoteManifest {
  std::string platform;                     // platform (required)
  std::string version;                      // version (required)
  std::string download_url;                 // downloadUrl (required)
  std::optional<std::string> sha256;        // sha256 (optional: no default)
  std::optional<std::uint64_t> size_bytes;  // sizeBytes (optional: no default)
  std::string archive_type;                 // archiveType (required)

  bool operator==(const RemoteManifest&) const = default;
};

// The record in a skill folder's ".korvex-store.json" ("struct InstallMarker", 3 elements).
struct InstallMarker {
  std::string slug;    // slug
  std::string sha256;  // sha256, lower-case hexadecimal
  std::string origin;  // origin ("store" for every install made here)

  bool operator==(const InstallMarker&) const = default;
};

// One messaging channel of the enterprise ("struct MeChannel", 12 elements).
// `app_secret` is a credential: never log it.
struct MeChannel {
  std::string id;                                 // id (required)
  std::string platform;                           // platform (required)
  std::string account_id;                         // accountId (required)
  std::string app_secret;                         // appSecret (required)
  std::optional<std::string> agent_id;            // agentId (defaulted: none)
  std::optional<std::string> display_name;        // displayName (defaulted: none)
  std::optional<std::string> verification_token;  // verificationToken (defaulted: none)
  std::optional<std::string> encrypt_key;         // encryptKey (defaulted: none)
  std::string connection_mode = "websocket";      // connectionMode (defaulted)
  bool is_default = false;                        // isDefault (defaulted)
  std::string access_policy = "whitelist";        // accessPolicy (defaulted)
  std::vector<std::string> allow_list;            // allowList (defaulted: empty)

  bool operator==(const MeChannel&) const = default;
};

// The channels reply ("struct MeChannelsResponse").
struct MeChannelsResponse {
  std::vector<MeChannel> channels;  // channels (defaulted: empty)

  bool operator==(const MeChannelsResponse&) const = default;
};

// Decoders: one whole body each, all or nothing (see json_record.h).
Decoded<MeAgentsResponse> decode_me_agents_response(std::string_view body);
Decoded<std::vector<SkillManifestEntry>> decode_skill_manifest(std::string_view body);
Decoded<RemoteManifest> decode_remote_manifest(std::string_view body);
Decoded<MeChannelsResponse> decode_me_channels_response(std::string_view body);
Decoded<InstallMarker> decode_install_marker(std::string_view body);

}  // namespace velmor
