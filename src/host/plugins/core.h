// The small plug-ins: app, event, path, deep-link and shell.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/plugins/folders.h"
#include "host/plugins/open_target.h"
#include "host/plugins/opener.h"
#include "host/plugins/plugin.h"

namespace korvex::host::plugins {

struct AppIdentity {
  std::string name;        // "KorVEX Site"
  std::string version;     // "0.1.1"
  std::string identifier;  // "com.korvex.site"
};

// version, name, identifier, bundle_type, host_version, register_listener, remove_listener, and
// web_data_in_memory: why the web view keeps the page's data in memory only for this run (its data
// or cache folder refused, in the folder rule's words), or null when it keeps them on disk.
class AppPlugin final : public SyncPlugin {
 public:
  explicit AppPlugin(AppIdentity identity, std::optional<std::string> web_data_refused = std::nullopt)
      : identity_(std::move(identity)), web_data_refused_(std::move(web_data_refused)) {}

 protected:
  PluginResult run(const PluginCall& call) override;

 private:
  AppIdentity identity_;
  std::optional<std::string> web_data_refused_;
  std::uint64_t next_listener_ = 1;
};

// Delivers an event to the page's listeners.
using EmitFunction = std::function<void(const std::string& event, const json& payload)>;

// listen, unlisten, emit, emit_to. The page keeps its own listeners; emit sends to the main window.
class EventPlugin final : public SyncPlugin {
 public:
  explicit EventPlugin(EmitFunction emit) : emit_(std::move(emit)) {}

 protected:
  PluginResult run(const PluginCall& call) override;

 private:
  EmitFunction emit_;
  std::uint64_t next_id_ = 1;
};

// resolve_directory and the pure helpers resolve, normalize, join, dirname, extname, basename,
// is_absolute (POSIX paths).
class PathPlugin final : public SyncPlugin {
 public:
  explicit PathPlugin(Folders folders) : folders_(std::move(folders)) {}

 protected:
  PluginResult run(const PluginCall& call) override;

 private:
  Folders folders_;
};

// get_current: the deep links the program was started with (or last handed), or null.
class DeepLinkPlugin final : public SyncPlugin {
 public:
  explicit DeepLinkPlugin(std::function<std::vector<std::string>()> current) : current_(std::move(current)) {}

 protected:
  PluginResult run(const PluginCall& call) override;

 private:
  std::function<std::vector<std::string>()> current_;
};

// open: web, mail and telephone addresses only, with the system's handler; no named program.
class ShellPlugin final : public SyncPlugin {
 public:
  explicit ShellPlugin(Opener& opener) : opener_(opener) {}

 protected:
  PluginResult run(const PluginCall& call) override;

 private:
  Opener& opener_;
};

// The WebKitGTK version the host runs on, "2.50.6".
std::string host_version();

}  // namespace korvex::host::plugins
