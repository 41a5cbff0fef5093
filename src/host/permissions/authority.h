// The permission authority: which plug-in commands a page may invoke, and the file-system scope.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "velmor/base/result.h"

namespace korvex::host::permissions {

// Where the calling page comes from: the app's own pages (local) or another address (remote).
enum class Context { Local, Remote };

struct Grant {
  Context context = Context::Local;
  std::vector<std::string> windows;   // label patterns
  std::vector<std::string> webviews;  // label patterns
};

// The resolved grant table, built from the capability data of the application context.
class Authority {
 public:
  // Reads a capability: {"windows": [...], "webviews": [...], "local": true,
  //   "allow": {"<plug-in>": ["<command>", ...]}, "deny": {...},
  //   "fs_scope": {"allow": ["$HOME/..."], "deny": [...]}}
  static velmor::Result<Authority> from_capability(const nlohmann::json& capability);

  // Checks one plug-in command key ("plugin:fs|read_dir") for the calling window, web view and
  // page context. Fails with "Command <key> not allowed by ACL" (a long key quoted by
  // its start and its size).
  [[nodiscard]] velmor::Status check(std::string_view key, std::string_view window, std::string_view webview,
                                     Context context) const;

  [[nodiscard]] const std::map<std::string, std::vector<Grant>, std::less<>>& allowed() const { return allowed_; }
  // The file-system plug-in's global scope patterns, "$HOME" still unexpanded.
  [[nodiscard]] const std::vector<std::string>& fs_allow() const { return fs_allow_; }
  [[nodiscard]] const std::vector<std::string>& fs_deny() const { return fs_deny_; }

 private:
  std::map<std::string, std::vector<Grant>, std::less<>> allowed_;
  std::map<std::string, std::vector<Grant>, std::less<>> denied_;
  std::vector<std::string> fs_allow_;
  std::vector<std::string> fs_deny_;
};

// Makes a path absolute, drops "." and "..", and resolves symlinks as far as the path exists;
// the part that does not exist yet is appended as written. Relative paths are refused.
velmor::Result<std::string> canonical_path(std::string_view path);

// The file-system scope: the capability's global patterns plus what dialog picks add at run time
// (in memory only). Paths are canonicalised before they are matched. Thread-safe.
class FsScope {
 public:
  FsScope(const Authority& authority, std::string home);

  // "forbidden path: <path>" unless the global or run-time scope admits `path` and neither forbids it.
  // On success gives the canonical path.
  [[nodiscard]] velmor::Result<std::string> check(std::string_view path) const;

  // A folder picked in a dialog: the folder and its direct entries, or its whole tree.
  void allow_folder(std::string_view folder, bool recursive);
  // A file picked in a dialog.
  void allow_file(std::string_view file);

 private:
  std::vector<std::string> global_allow_;  // "$HOME" expanded
  std::vector<std::string> global_deny_;
  mutable std::mutex mutex_;
  std::vector<std::string> runtime_allow_;  // guarded by mutex_
};

// Escapes glob metacharacters so that a picked path matches only itself.
std::string escape_glob(std::string_view path);

}  // namespace korvex::host::permissions
