/*
 * Maps a chat platform name to the plug-in id, npm package and folder its runtime uses, and only
 * "wecom" and "feishu" map to anything. It also lists the channel names in a channels object and
 * reads a JSON file leniently.
 */
#include "velmor/channels.h"

#include <fstream>
#include <iterator>
#include <string>

namespace velmor {

using nlohmann::json;

std::optional<std::string_view> channel_plugin_id(std::string_view platform) {
  if (platform == "wecom") return "wecom-openclaw-plugin";
  if (platform == "feishu") return "feishu";
  return std::nullopt;
}

std::optional<std::string_view> channel_plugin_package(std::string_view platform) {
  if (platform == "wecom") return "@wecom/wecom-openclaw-plugin";
  if (platform == "feishu") return "@openclaw/feishu";
  return std::nullopt;
}

std::optional<std::string_view> channel_plugin_folder(std::string_view platform) {
  if (platform == "wecom") return "wecom-openclaw-plugin";
  if (platform == "feishu") return "feishu";
  return std::nullopt;
}

std::vector<std::string> channel_names(const nlohmann::json& channels) {
  std::vector<std::string> names;
  if (!channels.is_object()) return names;
  for (const auto& [key, value] : channels.items()) {
    // These two keys hold settings inside the channels object and are not channels.
    if (key == "defaults" || key == "modelByChannel") continue;
    names.push_back(key);
  }
  return names;
}

std::optional<nlohmann::json> read_json_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A read error returns nullopt instead of parsing partial text.
  if (in.bad()) return std::nullopt;
  // A byte-order mark is not JSON white space.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  // With exceptions off, malformed or empty text yields a discarded value, so such a file gives
  // nullopt.
  json value = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace velmor
