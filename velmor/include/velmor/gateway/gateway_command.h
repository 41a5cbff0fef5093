// What the gateway child is given: its access token, search path, command line,
// environment and standard streams; and the check of the system's Node.js for a
// developer runtime.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmor/base/cancel.h"
#include "velmor/base/result.h"
#include "velmor/base/text.h"  // trim_trailing_slashes, which callers use on the base URL
#include "velmor/process/child_process.h"
#include "velmor/provision/llm_config.h"

namespace velmor {

inline constexpr std::string_view kGatewayTokenAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
inline constexpr std::size_t kGatewayTokenLength = 64;
inline constexpr std::string_view kProviderKeyPlaceholderPrefix = "KORVEX_NO_LOCAL_KEY_NEVER_SENT_";
inline constexpr std::string_view kLoopbackNoProxy = "localhost,127.0.0.1,::1";

// 64 characters drawn uniformly from the 62 letters and digits by the system's CSPRNG.
std::string generate_gateway_token();

// The fixed prefix followed by the first 16 characters of a fresh token: 47 characters.
std::string provider_key_placeholder();

// The API-key variable of a provider (exact, case-sensitive), or none.
std::optional<std::string_view> provider_key_variable(std::string_view provider);

// `<base>/.local/bin`, then every entry of `current_path` split at ":" (empty entries kept),
// joined with ":". None when the new entry itself contains ":".
std::optional<std::string> runtime_path_env(const std::filesystem::path& base,
                                            const std::optional<std::string>& current_path);

struct GatewayCommandInputs {
  std::filesystem::path node_program;  // <runtime>/node, or "node" for a developer runtime
  std::filesystem::path entry_script;
  std::filesystem::path runtime_dir;
  bool dev_runtime = false;
  std::string jwt;
  std::string core_base_url;
  std::uint16_t port = 0;
  std::string gateway_token;
  std::filesystem::path user_root;
  std::filesystem::path agents_root;
  std::string search_path;
  pid_t parent_pid = 0;
  int stdout_fd = -1;  // borrowed: openclaw-stdout.log
  int stderr_fd = -1;  // borrowed: openclaw-stderr.log
  std::optional<DefaultLlm> default_llm;
  // The environment the child starts from (this process's, by default).
  std::optional<Environment> base_environment;
};

// Builds the child's start options: program, ["<entry script>", "gateway"], environment,
// stdin from /dev/null and the two log files as stdout and stderr. Writes its diagnostic
// lines through `log` and never fails. A developer runtime's `node` is resolved on the
// child's search path.
SpawnOptions build_gateway_command(const GatewayCommandInputs& inputs,
                                   const std::function<void(std::string_view)>& log);
SpawnOptions build_gateway_command(const GatewayCommandInputs& inputs);

// For a developer runtime: runs `node --version` found on `search_path` and accepts 22.12 or
// later. A cancelled token ends the wait: the child is killed and the check fails.
Status check_system_node(std::string_view search_path, const CancelToken& cancel = CancelToken());

// Reads "<major>.<minor>..." after trimming and removing leading "v"s; each piece is a
// 32-bit decimal number (one optional leading "+"), 0 when missing or unreadable.
std::pair<std::uint32_t, std::uint32_t> parse_node_version(std::string_view text);

}  // namespace velmor
