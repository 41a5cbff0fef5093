/*
 * Runs the commands of the app, event, path, deep-link and shell plug-ins synchronously. Each run
 * compares the command name with its known set, reads arguments through Args, and returns a JSON
 * value or a failure. Unknown names are refused through unknown_command. The app and event
 * plug-ins hand out increasing ids from their own counters. Event commands validate the name
 * before emit_ delivers anything. Path commands work on text lexically, except resolve_directory
 * and resolve, which consult the folders and the working folder.
 */
#include "host/plugins/core.h"

#include <unistd.h>
#include <webkit2/webkit2.h>

#include <filesystem>

#include "velmor/base/text.h"

namespace korvex::host::plugins {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMainWindowLabel = "main";

// ASCII letters and digits only, whatever the locale says.
bool valid_event_name(std::string_view name) {
  // An empty name is refused.
  if (name.empty()) return false;
  for (char c : name) {
    // Besides letters and digits, only "-", "/", ":" and "_" pass, as the failure text in
    // EventPlugin::run states.
    if (!(g_ascii_isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
  }
  return true;
}

std::string normalized(const std::string& path) {
  // An empty path gives ".". A kept trailing separator is trimmed, so "a/b/../" gives "a/" and
  // then "a", while "/" stays "/".
  if (path.empty()) return ".";
  std::string out = fs::path(path).lexically_normal().string();
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out.empty() ? "." : out;
}

std::string current_folder() {
  std::error_code ec;
  auto cwd = fs::current_path(ec);
  // When the working folder cannot be read, resolve starts from "/".
  return ec ? std::string("/") : cwd.string();
}

}  // namespace

std::string host_version() {
  return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

PluginResult AppPlugin::run(const PluginCall& call) {
  const std::string_view c = call.command;
  if (c == "version") return identity_.version;
  if (c == "name") return identity_.name;
  if (c == "identifier") return identity_.identifier;
  if (c == "host_version") return host_version();
  // The page gets the refusal text when the web view keeps its data in memory, and null otherwise.
  if (c == "web_data_in_memory") return web_data_refused_ ? json(*web_data_refused_) : json(nullptr);
  if (c == "bundle_type") return nullptr;  // not installed from a bundle format we know of
  if (c == "register_listener") {
    Args args(c, call.args);
    VELMOR_TRY(auto event, args.text("event"));
    (void)event;
    // The event must be given as text but is not stored. Post-increment makes the first id 1.
    return next_listener_++;
  }
  if (c == "remove_listener") {
    Args args(c, call.args);
    VELMOR_TRY(auto event, args.text("event"));
    // Both arguments must be valid, but nothing is removed and null is returned.
    VELMOR_TRY(auto id, args.index("id"));
    (void)event;
    (void)id;
    return nullptr;
  }
  return velmor::fail(unknown_command(call));
}

PluginResult EventPlugin::run(const PluginCall& call) {
  const std::string_view c = call.command;
  Args args(c, call.args);
  if (c == "listen" || c == "unlisten" || c == "emit" || c == "emit_to") {
    VELMOR_TRY(auto event, args.text("event"));
    if (!valid_event_name(event)) {
      return velmor::fail("invalid event name " + json(velmor::shortened(event, velmor::kQuotedTextBytes)).dump() +
                             ": only letters, digits, \"-\", \"/\", \":\" and \"_\" are allowed");
    }
    // Listen ids come from this plug-in's own counter, starting at 1.
    if (c == "listen") return next_id_++;
    if (c == "unlisten") {
      VELMOR_TRY(auto id, args.index("eventId"));
      (void)id;
      return nullptr;
    }
    // A missing payload is emitted as null.
    const json payload = call.args.value("payload", json());
    if (c == "emit_to") {
      VELMOR_TRY(auto target, args.value("target"));
      // A target is a label, or {kind, label} where kind "Any" needs no label; only the main
      // window exists.
      const json* label = &target;
      // "main" or {"label": "main"} emits, and {"kind": "Any"} emits without a label. Any other
      // string label returns null without emitting. An object with neither member is checked as a
      // label itself and fails the string test.
      if (target.is_object()) {
        const auto kind = target.find("kind");
        const auto named = target.find("label");
        if (kind != target.end() && *kind == "Any") {
          label = nullptr;
        } else if (named != target.end()) {
          label = &*named;
        }
      }
      if (label && !label->is_string()) return velmor::fail(args.wrong_type("target", target, "an event target"));
      if (label && *label != kMainWindowLabel) return nullptr;
    }
    emit_(event, payload);
    return nullptr;
  }
  return velmor::fail(unknown_command(call));
}

PluginResult PathPlugin::run(const PluginCall& call) {
  const std::string_view c = call.command;
  Args args(c, call.args);
  if (c == "resolve_directory") {
    VELMOR_TRY(auto directory, args.value("directory"));
    VELMOR_TRY(auto sub, args.optional_text("path"));
    auto base = folders_.resolve(directory);
    if (!base) return velmor::fail("unknown path");
    // An absent or empty sub-path returns the folder exactly as resolved, without normalising it.
    if (!sub || sub->empty()) return *base;
    return normalized(*base + "/" + *sub);
  }
  if (c == "resolve") {
    VELMOR_TRY(auto paths, args.texts("paths"));
    std::string out = current_folder();
    for (const std::string& p : paths) {
      // Each absolute entry replaces what came before, and relative ones append: from "/w", ["a",
      // "/b", "c"] gives "/b/c".
      if (p.empty()) continue;
      out = p.front() == '/' ? p : out + "/" + p;
    }
    return normalized(out);
  }
  if (c == "normalize") {
    VELMOR_TRY(auto path, args.text("path"));
    return normalized(path);
  }
  if (c == "join") {
    VELMOR_TRY(auto paths, args.texts("paths"));
    std::string out;
    for (const std::string& p : paths) {
      if (p.empty()) continue;
      // Unlike resolve, an absolute part does not reset: ["a", "", "/b"] gives "a//b", normalised
      // to "a/b". All-empty input gives ".".
      out = out.empty() ? p : out + "/" + p;
    }
    return normalized(out);
  }
  if (c == "dirname" || c == "extname" || c == "basename" || c == "is_absolute") {
    VELMOR_TRY(auto path, args.text("path"));
    const fs::path p(path);
    if (c == "is_absolute") return p.is_absolute();
    if (c == "dirname") {
      // Trailing slashes go first, so "/a/b/" gives "/a". "/" and a bare "a" have no parent and
      // fail.
      std::string trimmed = path;
      while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
      fs::path parent = fs::path(trimmed).parent_path();
      if (trimmed == "/" || parent.empty()) return velmor::fail("Path does not have a parent");
      return parent.string();
    }
    std::string name = fs::path(normalized(path)).filename().string();
    if (c == "extname") {
      auto dot = name.rfind('.');
      // ".bashrc" (dot first) and "a." (dot last) have no extension; "a.tar.gz" gives "gz".
      if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) {
        return velmor::fail("Path does not have an extension");
      }
      return name.substr(dot + 1);
    }
    if (name.empty() || name == "." || name == "..") return velmor::fail("Path does not have a name");
    VELMOR_TRY(auto ext, args.optional_text("ext"));
    // The suffix is cut only from a longer name: "a.txt" with ext ".txt" gives "a", while ".txt"
    // stays whole.
    if (ext && !ext->empty() && name.size() > ext->size() && name.ends_with(*ext)) {
      name.erase(name.size() - ext->size());
    }
    return name;
  }
  return velmor::fail(unknown_command(call));
}

PluginResult DeepLinkPlugin::run(const PluginCall& call) {
  if (call.command != "get_current") return velmor::fail(unknown_command(call));
  // A missing callback counts as no links, and no links reach the page as null.
  std::vector<std::string> links = current_ ? current_() : std::vector<std::string>{};
  if (links.empty()) return nullptr;
  return links;
}

PluginResult ShellPlugin::run(const PluginCall& call) {
  if (call.command != "open") return velmor::fail(unknown_command(call));
  Args args(call.command, call.args);
  VELMOR_TRY(auto path, args.text("path"));
  VELMOR_TRY(auto with, args.optional_text("with"));
  // A named program is refused before the target is even checked.
  if (with) return velmor::fail("opening with a named program is not allowed");
  // check_open_target gives a reason only when it refuses. The opener's own error is passed on as
  // it is.
  if (auto refused = check_open_target(path)) return velmor::fail(*refused);
  if (auto opened = opener_.open(path); !opened) return velmor::fail(std::move(opened.error()));
  return nullptr;
}

}  // namespace korvex::host::plugins
