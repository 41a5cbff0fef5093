// The JSON field tables of the platform records: with them, decode_json_record<T> reads
// any one record on its own (records.h declares the whole-reply decoders).
#pragma once

#include "velmor/provision/records.h"

namespace velmor::json_record {

using enum FieldKind;

// All seven workspace texts are optional, so a key the platform leaves out stays empty and
// write_agent_workspace leaves that file as it is; each key string must match the platform's
// camelCase spelling exactly, or the text is never read.
template <>
struct Description<AgentWorkspace> {
  static constexpr std::string_view name = "AgentWorkspace";
  static constexpr std::array fields{
      field<&AgentWorkspace::soul_md>("soulMd", optional),
      field<&AgentWorkspace::agents_md>("agentsMd", optional),
      field<&AgentWorkspace::identity_md>("identityMd", optional),
      field<&AgentWorkspace::user_md>("userMd", optional),
      field<&AgentWorkspace::tools_md>("toolsMd", optional),
      field<&AgentWorkspace::bootstrap_md>("bootstrapMd", optional),
      field<&AgentWorkspace::heartbeat_md>("heartbeatMd", optional),
  };
};

// Here sha256 is defaulted, so a private skill may come without a digest, while a store skill's
// digest is required.
template <>
struct Description<PrivateSkillRef> {
  static constexpr std::string_view name = "PrivateSkillRef";
  static constexpr std::array fields{
      field<&PrivateSkillRef::slug>("slug", required),
      field<&PrivateSkillRef::sha256>("sha256", defaulted),
      field<&PrivateSkillRef::archive_url>("archiveUrl", required),
  };
};

// Only id, name and workspace are required: an agent lacking one of them cannot be read. Every
// other key falls back to the member's initialiser, such as granted_via becoming "unknown" and
// private_skills staying empty.
template <>
struct Description<MeAgent> {
  static constexpr std::string_view name = "MeAgent";
  static constexpr std::array fields{
      field<&MeAgent::id>("id", required),
      field<&MeAgent::name>("name", required),
      field<&MeAgent::description>("description", defaulted),
      field<&MeAgent::emoji>("emoji", defaulted),
      field<&MeAgent::color>("color", defaulted),
      field<&MeAgent::vibe>("vibe", defaulted),
      field<&MeAgent::workspace>("workspace", required),
      field<&MeAgent::config>("config", defaulted),
      field<&MeAgent::source>("source", defaulted),
      field<&MeAgent::granted_via>("grantedVia", defaulted),
      field<&MeAgent::private_skills>("privateSkills", defaulted),
  };
};

// Both keys are defaulted, so a body of "{}" reads as no default agent and an empty agents list.
template <>
struct Description<MeAgentsResponse> {
  static constexpr std::string_view name = "MeAgentsResponse";
  static constexpr std::array fields{
      field<&MeAgentsResponse::default_id>("default", defaulted),
      field<&MeAgentsResponse::agents>("agents", defaulted),
  };
};

// slug, sha256, archiveUrl and origin are required. sizeBytes and agentTemplateId stay none when
// absent.
template <>
struct Description<SkillManifestEntry> {
  static constexpr std::string_view name = "SkillManifestEntry";
  static constexpr std::array fields{
      field<&SkillManifestEntry::slug>("slug", required),
      field<&SkillManifestEntry::sha256>("sha256", required),
      field<&SkillManifestEntry::size_bytes>("sizeBytes", defaulted),
      field<&SkillManifestEntry::archive_url>("archiveUrl", required),
      field<&SkillManifestEntry::origin>("origin", required),
      field<&SkillManifestEntry::agent_template_id>("agentTemplateId", defaulted),
  };
};

// sha256 and sizeBytes are optional with no default, so a manifest without them still reads and
// leaves both as none.
template <>
struct Description<RemoteManifest> {
  static constexpr std::string_view name = "RemoteManifest";
  static constexpr std::array fields{
      field<&RemoteManifest::platform>("platform", required),
      field<&RemoteManifest::version>("version", required),
      field<&RemoteManifest::download_url>("downloadUrl", required),
      field<&RemoteManifest::sha256>("sha256", optional),
      field<&RemoteManifest::size_bytes>("sizeBytes", optional),
      field<&RemoteManifest::archive_type>("archiveType", required),
  };
};

// Every marker key is required, so a marker missing its slug, digest or origin cannot be read as a
// marker.
template <>
struct Description<InstallMarker> {
  static constexpr std::string_view name = "InstallMarker";
  static constexpr std::array fields{
      field<&InstallMarker::slug>("slug", required),
      field<&InstallMarker::sha256>("sha256", required),
      field<&InstallMarker::origin>("origin", required),
  };
};

// The first four keys are required. The rest take their initialisers when absent: connectionMode
// becomes "websocket", isDefault false, accessPolicy "whitelist" and allowList empty.
template <>
struct Description<MeChannel> {
  static constexpr std::string_view name = "MeChannel";
  static constexpr std::array fields{
      field<&MeChannel::id>("id", required),
      field<&MeChannel::platform>("platform", required),
      field<&MeChannel::account_id>("accountId", required),
      field<&MeChannel::app_secret>("appSecret", required),
      field<&MeChannel::agent_id>("agentId", defaulted),
      field<&MeChannel::display_name>("displayName", defaulted),
      field<&MeChannel::verification_token>("verificationToken", defaulted),
      field<&MeChannel::encrypt_key>("encryptKey", defaulted),
      field<&MeChannel::connection_mode>("connectionMode", defaulted),
      field<&MeChannel::is_default>("isDefault", defaulted),
      field<&MeChannel::access_policy>("accessPolicy", defaulted),
      field<&MeChannel::allow_list>("allowList", defaulted),
  };
};

// The list is defaulted, so a reply without "channels" reads as no channels rather than failing.
template <>
struct Description<MeChannelsResponse> {
  static constexpr std::string_view name = "MeChannelsResponse";
  static constexpr std::array fields{
      field<&MeChannelsResponse::channels>("channels", defaulted),
  };
};

}  // namespace velmor::json_record
