// The window and webview plug-ins for the main window: read-only queries, plus
// internal_toggle_maximize, (in Debug builds) the web inspector, and load_frame_site_again.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "host/plugins/core.h"
#include "host/plugins/plugin.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace korvex::host::plugins {

inline constexpr std::string_view kMainLabel = "main";
// Sent with payload true when the main window gains focus and false when it loses it.
inline constexpr std::string_view kFocusEvent = "window-focus-changed";

class WindowPlugin final : public SyncPlugin {
 public:
  explicit WindowPlugin(GtkWindow* window) : window_(window) {}

 protected:
  PluginResult run(const PluginCall& call) override;

 private:
  GtkWindow* window_;
};

// The user asks for the pages of an address's site in the view's frames again (the page editor's
// 加载预览 after the page stopped answering or its process ended with that site's preview in it):
// done by the navigation policy, which fails for a site refused for the run.
using LoadFrameSiteAgain = std::function<velmor::Status(const std::string& url)>;

class WebviewPlugin final : public SyncPlugin {
 public:
  WebviewPlugin(GtkWindow* window, WebKitWebView* view, LoadFrameSiteAgain load_frame_site_again = {})
      : window_(window), view_(view), load_frame_site_again_(std::move(load_frame_site_again)) {}

 protected:
  PluginResult run(const PluginCall& call) override;

 private:
  GtkWindow* window_;
  WebKitWebView* view_;
  LoadFrameSiteAgain load_frame_site_again_;
};

// Emits kFocusEvent whenever `window` gains or loses focus, for as long as the window lives.
void emit_focus_changes(GtkWindow* window, EmitFunction emit);

}  // namespace korvex::host::plugins
