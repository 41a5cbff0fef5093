/*
 * Builds a grant table from one capability object and answers two questions from it. First,
 * whether a plug-in command key may run for a window, web view and page context. Second, whether a
 * file path lies in scope. from_capability attaches one shared Grant to every listed allowed and
 * denied key, and check consults denials before allowances and refuses by default. FsScope expands
 * "$HOME" in the capability's patterns once and canonicalises each path before matching. It
 * appends dialog picks under its mutex as escaped patterns.
 */
#include "host/permissions/authority.h"

#include <climits>
#include <cstdlib>
#include <filesystem>

#include "host/permissions/glob.h"
#include "velmor/base/text.h"

namespace korvex::host::permissions {
namespace {

using json = nlohmann::json;

// A null value (an absent member) gives an empty list, so windows, webviews and both scope lists
// are optional here. Any non-string entry fails the whole capability.
velmor::Result<std::vector<std::string>> string_list(const json& value, std::string_view what) {
  std::vector<std::string> out;
  if (value.is_null()) return out;
  if (!value.is_array()) return velmor::fail(std::string(what) + " must be a list");
  for (const json& item : value) {
    if (!item.is_string()) return velmor::fail(std::string(what) + " must hold strings");
    out.push_back(item.get<std::string>());
  }
  return out;
}

velmor::Status read_commands(const json& table, const Grant& grant, std::string_view what,
                             std::map<std::string, std::vector<Grant>, std::less<>>& out) {
  if (table.is_null()) return {};
  if (!table.is_object()) return velmor::fail(std::string(what) + " must be an object of plug-ins");
  for (const auto& [plugin, commands] : table.items()) {
    VELMOR_TRY(auto names, string_list(commands, std::string(what) + "." + plugin));
    // Keys take the form check receives: plug-in "fs" with command "read_dir" gives
    // "plugin:fs|read_dir". A command listed twice gets the grant twice, which check treats the
    // same as once.
    for (const std::string& name : names) out["plugin:" + plugin + "|" + name].push_back(grant);
  }
  return {};
}

bool any_match(const std::vector<std::string>& patterns, std::string_view label) {
  for (const std::string& p : patterns) {
    if (glob_match(p, label)) return true;
  }
  return false;
}

bool grant_applies(const Grant& g, std::string_view window, std::string_view webview, Context context) {
  if (g.context != context) return false;
  // The context must match exactly. Then either a window pattern matching the window label or a
  // web view pattern matching the web view label is enough.
  return any_match(g.windows, window) || any_match(g.webviews, webview);
}

std::string expand_home(std::string_view pattern, const std::string& home) {
  constexpr std::string_view kHome = "$HOME";
  if (pattern.substr(0, kHome.size()) == kHome) return escape_glob(home) + std::string(pattern.substr(kHome.size()));
  return std::string(pattern);
}

}  // namespace

velmor::Result<Authority> Authority::from_capability(const json& cap) {
  if (!cap.is_object()) return velmor::fail("capability must be an object");
  Grant grant;
  VELMOR_TRY(grant.windows, string_list(cap.value("windows", json()), "capability.windows"));
  VELMOR_TRY(grant.webviews, string_list(cap.value("webviews", json()), "capability.webviews"));
  if (!cap.contains("local") || !cap["local"].is_boolean()) return velmor::fail("capability.local must be a boolean");
  grant.context = cap["local"].get<bool>() ? Context::Local : Context::Remote;
  if (grant.windows.empty() && grant.webviews.empty()) return velmor::fail("capability names no window");
  Authority a;
  VELMOR_TRY_STATUS(read_commands(cap.value("allow", json()), grant, "capability.allow", a.allowed_));
  VELMOR_TRY_STATUS(read_commands(cap.value("deny", json()), grant, "capability.deny", a.denied_));
  const json scope = cap.value("fs_scope", json::object());
  if (!scope.is_object()) return velmor::fail("capability.fs_scope must be an object");
  VELMOR_TRY(a.fs_allow_, string_list(scope.value("allow", json()), "capability.fs_scope.allow"));
  VELMOR_TRY(a.fs_deny_, string_list(scope.value("deny", json()), "capability.fs_scope.deny"));
  return a;
}

velmor::Status Authority::check(std::string_view key, std::string_view window, std::string_view webview,
                                Context context) const {
  // Built before the lookups so that both refusals below carry the same text.
  const std::string refusal = "Command " + velmor::shortened(key, velmor::kQuotedTextBytes) + " not allowed by ACL";
  // A deny grant that applies wins over any allow for the same key. A key in neither table, or
  // with no grant that applies, falls through to the refusal at the end.
  if (auto it = denied_.find(key); it != denied_.end()) {
    for (const Grant& g : it->second) {
      if (grant_applies(g, window, webview, context)) return velmor::fail(refusal);
    }
  }
  if (auto it = allowed_.find(key); it != allowed_.end()) {
    for (const Grant& g : it->second) {
      if (grant_applies(g, window, webview, context)) return {};
    }
  }
  return velmor::fail(refusal);
}

velmor::Result<std::string> canonical_path(std::string_view path) {
  namespace fs = std::filesystem;
  if (path.empty() || path.front() != '/') return velmor::fail("not an absolute path");
  if (path.find('\0') != std::string_view::npos) return velmor::fail("path holds a NUL byte");
  // No system call takes a longer path, and resolving one component at a time would grow with
  // the square of its length.
  if (path.size() >= PATH_MAX) return velmor::fail("path too long");
  // Lexically first, so that "a/missing/../b" does not depend on what exists.
  fs::path lexical = fs::path(std::string(path)).lexically_normal();
  // Resolve the longest existing prefix, then append the rest.
  fs::path existing = lexical;
  fs::path rest;
  std::error_code ec;
  while (true) {
    // fs::canonical fails while a component is missing. Each failure moves the last component into
    // rest and retries with the parent. For "/home/a/new/x.txt" with only "/home/a" existing,
    // "/home/a" is resolved and "new/x.txt" is appended.
    fs::path resolved = fs::canonical(existing, ec);
    if (!ec) {
      fs::path out = rest.empty() ? resolved : (resolved / rest);
      std::string s = out.lexically_normal().string();
      // A trailing separator can survive normalisation, so "/a/b/" becomes "/a/b"; "/" alone is
      // kept.
      if (s.size() > 1 && s.back() == '/') s.pop_back();
      return s;
    }
    // Reached only when even the root cannot be resolved.
    if (!existing.has_relative_path()) return velmor::fail("cannot resolve path");
    rest = rest.empty() ? existing.filename() : (existing.filename() / rest);
    existing = existing.parent_path();
  }
}

std::string escape_glob(std::string_view path) {
  std::string out;
  for (char c : path) {
    // The backslash is escaped as well, so glob_match reads a backslash in a path as a literal
    // character.
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

FsScope::FsScope(const Authority& authority, std::string home) {
  // The home folder itself may be reached through a symlink; patterns name its real path.
  if (auto real = canonical_path(home)) home = *real;
  // If home cannot be canonicalised, it is used as given.
  for (const auto& p : authority.fs_allow()) global_allow_.push_back(expand_home(p, home));
  for (const auto& p : authority.fs_deny()) global_deny_.push_back(expand_home(p, home));
}

velmor::Result<std::string> FsScope::check(std::string_view path) const {
  auto refused = [&] { return velmor::fail("forbidden path: " + velmor::shortened(path, velmor::kQuotedTextBytes)); };
  auto canonical = canonical_path(path);
  if (!canonical) return refused();
  // Deny patterns are tested first, so a global deny also overrides anything a dialog pick added.
  if (any_match(global_deny_, *canonical)) return refused();
  if (any_match(global_allow_, *canonical)) return *canonical;
  // Only the run-time list takes the lock, since the global lists are written only in the
  // constructor.
  std::lock_guard lock(mutex_);
  if (any_match(runtime_allow_, *canonical)) return *canonical;
  return refused();
}

void FsScope::allow_folder(std::string_view folder, bool recursive) {
  auto canonical = canonical_path(folder);
  // A path that cannot be canonicalised adds nothing, and the caller is not told.
  if (!canonical) return;
  const std::string base = escape_glob(*canonical);
  std::lock_guard lock(mutex_);
  runtime_allow_.push_back(base);
  const std::string under = base == "/" ? "/" : base + "/";
  runtime_allow_.push_back(under + (recursive ? "**" : "*"));
}

void FsScope::allow_file(std::string_view file) {
  auto canonical = canonical_path(file);
  if (!canonical) return;
  std::lock_guard lock(mutex_);
  runtime_allow_.push_back(escape_glob(*canonical));
}

}  // namespace korvex::host::permissions
