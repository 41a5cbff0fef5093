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

// Makes sure every channel platform that needs a plug-in has it: a verified copy bundled
// with the runtime is kept as is; otherwise, on a runtime before 2026.10, the runtime's
// own installer runs (`<node> <entry> plugins install <package> --force`) once per
// package. A runtime of 2026.10 or later without a matching bundled copy fails the call.
// Installer trouble is only reported on stderr. Each installer run may take until
// `start`'s deadline and at most `max_wait`; then its process group is killed.
// `node` is a path, or a bare name looked up on `path_value`.
Status ensure_channel_plugins_installed(const std::filesystem::path& node,
                                        const std::filesystem::path& entry_script,
                                        const std::filesystem::path& config_path,
                                        const std::vector<MeChannel>& channels,
                                        std::string_view path_value,
                                        const CancelToken& start = CancelToken(),
                                        std::chrono::steady_clock::duration max_wait = kPluginInstallMaxWait);

}  // namespace velmor
