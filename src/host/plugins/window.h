// The window and webview plug-ins for the main window: read-only queries, plus
// internal_toggle_maximize and (in Debug builds) the web inspector.
#pragma once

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

class WebviewPlugin final : public SyncPlugin {
 public:
  WebviewPlugin(GtkWindow* window, WebKitWebView* view) : window_(window), view_(view) {}

 protected:
  PluginResult run(const PluginCall& call) override;

 private:
  GtkWindow* window_;
  WebKitWebView* view_;
};

// Emits kFocusEvent whenever `window` gains or loses focus, for as long as the window lives.
void emit_focus_changes(GtkWindow* window, EmitFunction emit);

}  // namespace korvex::host::plugins
