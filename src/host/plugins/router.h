// The plug-in router: every "plugin:<plug-in>|<command>" call of the page passes the permission
// authority for window "main", then goes to the registered plug-in.
//
//   auto router = std::make_unique<PluginRouter>(env);
//   bridge.set_call_handler(... dispatch "plugin:" calls to router->handler() ...);
//
// Registered: store, resources, event, app, path, fs, dialog, shell, deep-link, window, webview.
// Granted plug-ins that are not registered (menu, tray, image) answer "plugin <name> not found".
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/bridge/bridge.h"
#include "host/permissions/authority.h"
#include "host/plugins/core.h"
#include "host/plugins/dialog.h"
#include "host/plugins/folders.h"
#include "host/plugins/opener.h"
#include "host/plugins/plugin.h"
#include "host/plugins/store.h"
#include "host/plugins/window.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace korvex::host::plugins {

struct PluginEnvironment {
  const permissions::Authority* authority = nullptr;  // required
  permissions::FsScope* fs_scope = nullptr;           // required
  Opener* opener = nullptr;                           // required
  DialogPresenter* dialogs = nullptr;                 // required
  AppIdentity identity;
  // Why the web view keeps the page's data in memory only (create_web_context); none: on disk.
  std::optional<std::string> web_data_refused;
  Folders folders;
  EmitFunction emit;                                   // events to the page
  std::function<std::vector<std::string>()> current_deep_links;
  GtkWindow* window = nullptr;   // the main window (may be null in tests without a display)
  WebKitWebView* view = nullptr;
  LoadFrameSiteAgain load_frame_site_again;  // the navigation policy's (none: "webview not found")
};

class PluginRouter {
 public:
  explicit PluginRouter(PluginEnvironment env);
  PluginRouter(const PluginRouter&) = delete;
  PluginRouter& operator=(const PluginRouter&) = delete;

  // Handles one call of the main window's own page. Main thread only.
  void handle(std::string_view plugin, std::string_view command, const nlohmann::json& args,
              bridge::CommandReply reply);

  // The hook for the bridge's dispatcher; the router must outlive it.
  bridge::PluginCallHandler handler();

 private:
  PluginEnvironment env_;
  std::unique_ptr<StorePlugin> store_;
  std::map<std::string, std::unique_ptr<Plugin>, std::less<>> plugins_;
};

}  // namespace korvex::host::plugins
