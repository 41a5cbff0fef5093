/*
 * Builds the user's base folders once from the environment and maps the page's folder numbers or
 * names to paths. from_environment fills the plain fields. resolve reads those fields, or asks
 * GLib and /proc/self/exe at call time for the special and resource folders. An empty result
 * anywhere means the folder is not available, and resolve then answers nothing.
 */
#include "host/plugins/folders.h"

#include <glib.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

#include "velmor/base/paths.h"

namespace korvex::host::plugins {
namespace {

// Returns the variable only when it is set and absolute. A relative or empty value gives "", which
// callers treat as unset: XDG_DATA_HOME=data falls back to ~/.local/share.
std::string absolute_env(const char* name) {
  const char* v = std::getenv(name);
  return v && v[0] == '/' ? std::string(v) : std::string();
}

// GLib gives null when the user has no such folder set up; that becomes "", so resolve answers
// nothing for it.
std::string special(GUserDirectory which) {
  const char* dir = g_get_user_special_dir(which);
  return dir ? dir : "";
}

// The names and numbers of the base folders, in number order starting at 1.
constexpr std::array<std::string_view, 23> kNames{
    "Audio", "Cache", "Config", "Data", "LocalData", "Document", "Download", "Picture",
    "Public", "Video", "Resource", "Temp", "AppConfig", "AppData", "AppLocalData", "AppCache",
    "AppLog", "Desktop", "Executable", "Font", "Home", "Runtime", "Template"};

// The folder holding the running binary: the link /proc/self/exe is read and cut at its last
// slash, so /usr/lib/app/bin becomes /usr/lib/app. A failed read gives "", hence nothing from
// resolve.
std::string executable_folder() {
  std::array<char, 4096> buf{};
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  std::string exe(buf.data(), static_cast<std::size_t>(n));
  return exe.substr(0, exe.rfind('/'));
}

}  // namespace

// When no profile folder is found, home stays empty and the fallbacks become "/.local/share",
// "/.config" and "/.cache".
Folders Folders::from_environment(std::string identifier) {
  Folders f;
  f.identifier = std::move(identifier);
  // The profile folder as the whole program has it: HOME when absolute, else the passwd entry's.
  if (auto profile = velmor::profile_dir()) f.home = profile->string();
  f.data = absolute_env("XDG_DATA_HOME");
  if (f.data.empty()) f.data = f.home + "/.local/share";
  f.config = absolute_env("XDG_CONFIG_HOME");
  if (f.config.empty()) f.config = f.home + "/.config";
  f.cache = absolute_env("XDG_CACHE_HOME");
  if (f.cache.empty()) f.cache = f.home + "/.cache";
  // Runtime has no fallback: when the variable is unset it stays empty, and resolve("Runtime")
  // answers nothing.
  f.runtime = absolute_env("XDG_RUNTIME_DIR");
  f.temp = absolute_env("TMPDIR");
  if (f.temp.empty()) f.temp = "/tmp";
  return f;
}

// Numbers index kNames from 1. For example, 14 gives kNames[13] = "AppData", which resolves to
// data + "/" + identifier.
std::optional<std::string> Folders::resolve(const nlohmann::json& directory) const {
  std::string_view name;
  if (directory.is_number_unsigned() || directory.is_number_integer()) {
    const auto n = directory.get<std::int64_t>();
    // Out-of-range numbers such as 0 or 24 are refused before indexing.
    if (n < 1 || n > static_cast<std::int64_t>(kNames.size())) return std::nullopt;
    name = kNames[static_cast<std::size_t>(n - 1)];
  } else if (directory.is_string()) {
    name = directory.get_ref<const std::string&>();
  } else {
    return std::nullopt;
  }
  // A name that matches no branch, including case variants like "home", leaves out empty and so
  // gives nothing.
  std::string out;
  if (name == "Home") out = home;
  else if (name == "Data" || name == "LocalData") out = data;
  else if (name == "Config") out = config;
  else if (name == "Cache") out = cache;
  else if (name == "Runtime") out = runtime;
  else if (name == "Temp") out = temp;
  else if (name == "AppData" || name == "AppLocalData") out = app_data();
  else if (name == "AppConfig") out = config + "/" + identifier;
  else if (name == "AppCache") out = cache + "/" + identifier;
  else if (name == "AppLog") out = app_data() + "/logs";
  else if (name == "Font") out = data + "/fonts";
  else if (name == "Executable") out = home + "/.local/bin";
  else if (name == "Resource") out = executable_folder();
  else if (name == "Audio") out = special(G_USER_DIRECTORY_MUSIC);
  else if (name == "Desktop") out = special(G_USER_DIRECTORY_DESKTOP);
  else if (name == "Document") out = special(G_USER_DIRECTORY_DOCUMENTS);
  else if (name == "Download") out = special(G_USER_DIRECTORY_DOWNLOAD);
  else if (name == "Picture") out = special(G_USER_DIRECTORY_PICTURES);
  else if (name == "Public") out = special(G_USER_DIRECTORY_PUBLIC_SHARE);
  else if (name == "Template") out = special(G_USER_DIRECTORY_TEMPLATES);
  else if (name == "Video") out = special(G_USER_DIRECTORY_VIDEOS);
  // Empty also covers a known name whose folder is unavailable, such as Runtime with
  // XDG_RUNTIME_DIR unset.
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace korvex::host::plugins
