// Channels of the enterprise (WeCom, Feishu, DingTalk, ...): the `channels` section of
// openclaw.json, the channel plug-in table, and making sure each platform's plug-in is
// present in the gateway runtime (bundled by the runtime or installed by its own
// `plugins install` command).
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "velmor/base/cancel.h"
#include "velmor/base/result.h"
#include "velmor/provision/records.h"

namespace velmor {

// Longest wait for one plug-in installer run.
inline constexpr std::chrono::seconds kPluginInstallMaxWait{600};

// The gateway plug-in id for a channel platform ("wecom" -> "wecom-openclaw-plugin",
// "feishu" -> "feishu"); none for every other platform.
std::optional<std::string_view> channel_plugin_id(std::string_view platform);
// The installer package for a channel platform ("@wecom/wecom-openclaw-plugin",
// "@openclaw/feishu"); none for every other platform.
std::optional<std::string_view> channel_plugin_package(std::string_view platform);
// The runtime's bundled plug-in folder name under dist/extensions; none as above.
std::optional<std::string_view> channel_plugin_folder(std::string_view platform);

// The plug-in allow list of openclaw.json: "korvex-llm-proxy", then each channel's
// plug-in id in channel order, each id once.
std::vector<std::string> plugin_allow_list(const std::vector<MeChannel>& channels);

// The keys of a configuration's `channels` object in its (ascending) order, without
// "defaults" and "modelByChannel". Empty when `channels` is not an object.
std::vector<std::string> channel_names(const nlohmann::json& channels);

// The value of `channels` in openclaw.json: one object per platform (ascending), with
// its accounts, default account, connection mode and access policy. None when the list
// is absent or empty. Writes one line to stderr per channel of an unknown platform.
std::optional<nlohmann::json> channels_section(const std::optional<std::vector<MeChannel>>& channels);

// The record of a plug-in installer at work, in the gateway home (beside openclaw.json): the
// pid, start time and boot of the guard it runs under (end_descendants_with_parent), whose
// session holds the installer and whatever it starts.
inline constexpr std::string_view kPluginInstallRecordName = "plugin-install.json";

// Ends what an installer of an earlier run left at work (its guard killed, say, so that its
// tree outlived it): every process of this user in the recorded guard's session, unless the
// recorded pid now names another process (then nobody is signalled); the record goes either
// way. A record that is no regular file (a link) is not read, only removed. Called before any
// install, and by every start before it writes the gateway's configuration.
void end_interrupted_plugin_installs(const std::filesystem::path& gateway_home);

// Makes sure every channel platform that needs a plug-in has it: a verified copy bundled
// with the runtime is kept as is; otherwise, on a runtime before 2026.10, the runtime's
// own installer runs (`<node> <entry> plugins install <package> --force`) once per
// package. A runtime of 2026.10 or later without a matching bundled copy fails the call.
// Installer trouble is only reported on stderr. Each installer run may take until
// `start`'s deadline and at most `max_wait`; then it is ended with all it started. Nothing an
// installer starts outlives it, nor this program (end_descendants_with_parent); while it runs
// its guard is recorded (kPluginInstallRecordName), and what an earlier run left is ended first
// (end_interrupted_plugin_installs).
// `node` is a path, or a bare name looked up on `path_value`.
Status ensure_channel_plugins_installed(const std::filesystem::path& node,
                                        const std::filesystem::path& entry_script,
                                        const std::filesystem::path& config_path,
                                        const std::vector<MeChannel>& channels,
                                        std::string_view path_value,
                                        const CancelToken& start = CancelToken(),
                                        std::chrono::steady_clock::duration max_wait = kPluginInstallMaxWait);

}  // namespace velmor
