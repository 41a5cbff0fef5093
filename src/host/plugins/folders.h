// The user's folders as the path and file-system plug-ins, the stores and the web view name
// them, read from the environment once: the home folder is the profile folder the gateway
// library uses (velmor::profile_dir: HOME when absolute, else the passwd entry's home), the
// XDG_* folders count when absolute; the app's own folders are "<base>/<identifier>".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace korvex::host::plugins {

struct Folders {
  std::string identifier;  // "com.korvex.site"
  std::string home;
  std::string data;     // XDG_DATA_HOME or ~/.local/share
  std::string config;   // XDG_CONFIG_HOME or ~/.config
  std::string cache;    // XDG_CACHE_HOME or ~/.cache
  std::string runtime;  // XDG_RUNTIME_DIR, may be empty
  std::string temp;     // TMPDIR or /tmp

  static Folders from_environment(std::string identifier);

  [[nodiscard]] std::string app_data() const { return data + "/" + identifier; }

  // A base folder by its number (1 Audio ... 23 Template, as the page's path API numbers them) or
  // its name ("Home", "AppData", ...). Nothing when unknown or not available here.
  [[nodiscard]] std::optional<std::string> resolve(const nlohmann::json& directory) const;
};

}  // namespace korvex::host::plugins
