// The real modules behind a start sequence's steps.
#include "velmor/gateway/coordinator.h"
#include "velmor/gateway/spawn.h"
#include "velmor/gateway/version_gate.h"
#include "velmor/provision/provision.h"
#include "velmor/session/session.h"
#include "velmor/session/session_migration.h"

namespace velmor {

// Each member forwards its arguments unchanged to one module function. spawn_gateway reaches these
// modules only through this struct.
GatewayStartSteps default_gateway_start_steps() {
  GatewayStartSteps steps;
  // Called on every start-up watch tick, once more after health, and just before the child is
  // spawned. An error ends the start.
  steps.verify_session = [](std::string_view user_key) { return verify_session_identity(user_key); };
  steps.migrate_legacy_home = [](const std::filesystem::path& user_root) { migrate_legacy_openclaw_home(user_root); };
  // A failure here is only logged, and the start goes on with agents.list empty. The same holds
  // for the skill and channel syncs.
  steps.agent_sync = [](std::string_view jwt, std::string_view base, const std::optional<std::string>& enterprise,
                        const std::filesystem::path& agents_root) {
    return agent_sync(jwt, base, enterprise, agents_root);
  };
  steps.skill_sync = [](std::string_view jwt, std::string_view base, const std::optional<std::string>& enterprise,
                        const std::filesystem::path& skills_home) {
    return skill_sync(jwt, base, enterprise, skills_home);
  };
  steps.channels_sync = [](std::string_view jwt, std::string_view base, const std::optional<std::string>& enterprise) {
    return channels_sync(jwt, base, enterprise);
  };
  steps.migration_prepare = [](const InstalledRuntime& runtime, const std::filesystem::path& entry_script,
                               const std::filesystem::path& user_root,
                               std::string_view user_key) -> Result<std::optional<std::filesystem::path>> {
    // Only runtimes past the version gate carry the migration.
    VELMOR_TRY(bool is_new, is_runtime_2026_10(runtime.version, entry_script));
    // An empty result means no backup, so write_configuration writes the configuration and skips
    // migration_finish.
    if (!is_new) return std::optional<std::filesystem::path>();
    // Runs only past the gate. Its error fails the start through write_configuration.
    return guarded_migration_prepare(user_root, user_key);
  };
  // Runs only when prepare returned a backup, after the configuration file is written. It gets
  // node_to_run, so a dev runtime migrates with the node found on the child's search path.
  steps.migration_finish = [](const std::filesystem::path& backup, const std::filesystem::path& node_program,
                              const std::filesystem::path& entry_script, const std::filesystem::path& user_root,
                              std::string_view user_key, const CancelToken& cancel) {
    return guarded_migration_finish(backup, node_program, entry_script, user_root, user_key, cancel);
  };
  return steps;
}

StartSequenceSteps default_start_sequence_steps() {
  StartSequenceSteps steps;
  steps.install = [](std::string_view jwt, std::string_view base, const ProgressCallback& progress,
                     const CancelToken& cancel) { return install_runtime(jwt, base, progress, cancel); };
  // The arguments here are (base, jwt), the reverse of the sync steps' (jwt, base).
  steps.default_llm = [](std::string_view base, std::string_view jwt) { return fetch_default_llm(base, jwt); };
  // The gateway part of the sequence is the same set spawn_gateway receives.
  steps.gateway = default_gateway_start_steps();
  return steps;
}

}  // namespace velmor
