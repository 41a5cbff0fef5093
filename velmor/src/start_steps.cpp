// The real modules behind a start sequence's steps.
#include "velmor/coordinator.h"
#include "velmor/spawn.h"

namespace velmor {

// Every step here is a placeholder: verify_session returns an error whatever session it is given,
// and each other step succeeds without doing any work.
GatewayStartSteps default_gateway_start_steps() {
  GatewayStartSteps steps;
  // Fails closed until the session module is wired in: no gateway starts for an unchecked session.
  steps.verify_session = [](std::string_view) -> RuntimeStatus {
    return std::unexpected(RuntimeError::other("OpenClaw session identity changed"));
  };
  // Legacy-home migration ignores the path it gets.
  steps.migrate_legacy_home = [](const std::filesystem::path&) {};
  // An empty optional rather than an error: the sync step succeeds but yields no agent list;
  // channels_sync below does the same for channels.
  steps.agent_sync = [](auto, auto, auto&, auto&) -> Result<std::optional<MeAgentsResponse>> { return std::nullopt; };
  steps.skill_sync = [](auto, auto, auto&, auto&) -> Status { return {}; };
  steps.channels_sync = [](auto, auto, auto&) -> Result<std::optional<std::vector<MeChannel>>> { return std::nullopt; };
  // Yields no prepared path, and migration_finish below succeeds with no effect.
  steps.migration_prepare = [](auto&, auto&, auto&, auto) -> Result<std::optional<std::filesystem::path>> {
    return std::nullopt;
  };
  steps.migration_finish = [](auto&, auto&, auto&, auto&, auto, auto&) -> Status { return {}; };
  return steps;
}

// Only the install and default-LLM steps reach real modules; the gateway steps are the placeholder
// set built above.
StartSequenceSteps default_start_sequence_steps() {
  StartSequenceSteps steps;
  // Adapts install_runtime to the step's signature, passing the progress callback and cancel token
  // through by reference.
  steps.install = [](std::string_view jwt, std::string_view base, const ProgressCallback& progress,
                     const CancelToken& cancel) { return install_runtime(jwt, base, progress, cancel); };
  // The step takes base before jwt, as fetch_default_llm does, whereas the install step takes jwt
  // first.
  steps.default_llm = [](std::string_view base, std::string_view jwt) { return fetch_default_llm(base, jwt); };
  steps.gateway = default_gateway_start_steps();
  return steps;
}

}  // namespace velmor
