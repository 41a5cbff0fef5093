/*
 * Builds every plug-in once from the environment and routes each page call to one of them after a
 * permission check. The store plug-in is held apart so that ResourcesPlugin can close its handles;
 * all other plug-ins live in a map keyed by name. handle checks the call, looks up the plug-in,
 * then passes the reply on for the plug-in to settle.
 */
#include "host/plugins/router.h"

#include "host/plugins/fs.h"
#include "host/plugins/store.h"
#include "host/plugins/window.h"

namespace korvex::host::plugins {

PluginRouter::PluginRouter(PluginEnvironment env) : env_(std::move(env)) {
  // The store is created first because ResourcesPlugin is given a reference to it.
  store_ = std::make_unique<StorePlugin>(env_.folders.app_data());
  plugins_.emplace("resources", std::make_unique<ResourcesPlugin>(*store_));
  plugins_.emplace("app", std::make_unique<AppPlugin>(env_.identity, env_.web_data_refused));
  plugins_.emplace("event", std::make_unique<EventPlugin>(env_.emit));
  plugins_.emplace("path", std::make_unique<PathPlugin>(env_.folders));
  plugins_.emplace("fs", std::make_unique<FsPlugin>(*env_.fs_scope, env_.folders));
  plugins_.emplace("dialog", std::make_unique<DialogPlugin>(*env_.dialogs, *env_.fs_scope));
  plugins_.emplace("shell", std::make_unique<ShellPlugin>(*env_.opener));
  plugins_.emplace("deep-link", std::make_unique<DeepLinkPlugin>(env_.current_deep_links));
  plugins_.emplace("window", std::make_unique<WindowPlugin>(env_.window));
  plugins_.emplace("webview", std::make_unique<WebviewPlugin>(env_.window, env_.view, env_.load_frame_site_again));
}

void PluginRouter::handle(std::string_view plugin, std::string_view command, const nlohmann::json& args,
                          bridge::CommandReply reply) {
  // The permission key joins plug-in and command, for example "plugin:fs|stat".
  const std::string key = "plugin:" + std::string(plugin) + "|" + std::string(command);
  // Only the app's own page in the main window reaches the router (the bridge refuses others).
  if (auto allowed = env_.authority->check(key, kMainLabel, kMainLabel, permissions::Context::Local); !allowed) {
    return reply.reject(allowed.error());
  }
  if (plugin == "store") {
    return store_->call(PluginCall{plugin, command, args}, std::move(reply));
  }
  auto it = plugins_.find(plugin);
  if (it == plugins_.end()) return reply.reject("plugin " + std::string(plugin) + " not found");
  static const nlohmann::json kEmpty = nlohmann::json::object();
  // Args that are not an object are replaced by a shared empty object. It is static, so the
  // reference passed on outlives this call.
  it->second->call(PluginCall{plugin, command, args.is_object() ? args : kEmpty}, std::move(reply));
}

bridge::PluginCallHandler PluginRouter::handler() {
  // The handler captures this, so the router must stay alive for as long as the handler can be
  // called.
  return [this](std::string_view plugin, std::string_view command, const nlohmann::json& args,
                bridge::CommandReply reply) { handle(plugin, command, args, std::move(reply)); };
}

}  // namespace korvex::host::plugins
