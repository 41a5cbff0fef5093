/*
 * Each decode function passes the body text to decode_json_record with its own record type. The
 * same shared routine therefore decodes every platform reply and install marker, and the type
 * alone decides which fields are read.
 */
#include "velmor/provision/records.h"

#include "velmor/provision/record_fields.h"

namespace velmor {

Decoded<MeAgentsResponse> decode_me_agents_response(std::string_view body) {
  return decode_json_record<MeAgentsResponse>(body);
}
Decoded<std::vector<SkillManifestEntry>> decode_skill_manifest(std::string_view body) {
  return decode_json_record<std::vector<SkillManifestEntry>>(body);
}
Decoded<RemoteManifest> decode_remote_manifest(std::string_view body) {
  return decode_json_record<RemoteManifest>(body);
}
Decoded<MeChannelsResponse> decode_me_channels_response(std::string_view body) {
  return decode_json_record<MeChannelsResponse>(body);
}
Decoded<InstallMarker> decode_install_marker(std::string_view body) {
  return decode_json_record<InstallMarker>(body);
}

}  // namespace velmor
