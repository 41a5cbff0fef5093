// The command bridge between the page and the native side.
//
// Two user scripts, injected at document start into the top frame of pages of the app origin only:
// - in the page's script world, `window.__KORVEX_HOST__`:
//     invoke(command, args?) -> Promise    resolves with the JSON reply, rejects with a plain string
//     listen(event, handler) -> Promise<unlisten>   handler receives {event, payload}
// - in the script world `kScriptWorld`, the only one where the message handler exists, the script
//   that posts the page's calls to the host and hands replies and events back (as DOM events on
//   the top window, which no frame of another origin can reach or send).
// No frame's script finds the handler, so no frame's message ever reaches the host.
// Every message posted is a JSON text {key, cmd, args} (or {key, cmd, bytes: true} for a binary
// payload); `key` is a per-launch secret that only the bridge's script world knows. Messages
// without the key, or arriving while the view shows a page of another origin, are refused before
// anything runs. Replies travel as JSON text, which the page's script parses (so key order is kept).
//
// Threads: everything here runs on the main (GTK) thread, except post_to_main().
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "velmor/base/result.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace korvex::host::bridge {

// The app's own origin: the only origin whose top frame gets the bridge.
inline constexpr std::string_view kAppOrigin = "korvex://localhost";
// The script world of the bridge's own script and of the message handler.
inline constexpr std::string_view kScriptWorld = "korvex-bridge";

// Runs `task` on the main loop's thread (the default GMainContext). Safe from any thread.
void post_to_main(std::function<void()> task);

// The answer to one page call. Exactly one resolve() or reject() takes effect; later ones are
// ignored. A reply dropped without an answer rejects the call with "command ended without a reply".
// resolve()/reject() must be called on the main thread; copies may be moved to other threads,
// and the last copy may be dropped on any thread.
class CommandReply {
 public:
  // Receives either the reply as JSON text (ok = true) or the error message (ok = false).
  using Sink = std::function<void(bool ok, std::string text)>;

  CommandReply() = default;  // answers nothing (a sink-less reply)
  explicit CommandReply(Sink sink);

  void resolve(const nlohmann::ordered_json& value) const;
  void resolve(const nlohmann::json& value) const;
  void reject(std::string_view message) const;
  // The one place an error becomes the page's text: its context chain joined with ": ".
  void reject(const velmor::Error& error) const;
  // Resolves with the value, or rejects with the error.
  void settle(const velmor::Result<nlohmann::ordered_json>& outcome) const;
  void settle(const velmor::Result<nlohmann::json>& outcome) const;
  [[nodiscard]] bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// One call as the page made it, before the command's own argument decoding.
struct PageCall {
  std::string name;        // command name exactly as sent
  nlohmann::json args;     // always an object (empty when the page sent none)
  bool bytes_payload = false;  // the page passed an ArrayBuffer / typed array instead of an object
};

// Receives every accepted page call (the shell's dispatcher). Must answer through `reply`.
using CallHandler = std::function<void(PageCall call, CommandReply reply)>;

// The host layer's plug-in router: receives every call named "plugin:<plugin>|<command>".
// Runs on the main thread; answers through `reply` (now or later, on the main thread).
using PluginCallHandler = std::function<void(std::string_view plugin, std::string_view command,
                                             const nlohmann::json& args, CommandReply reply)>;

// Splits "plugin:<plugin>|<command>"; false when `name` is not of that form.
bool split_plugin_call(std::string_view name, std::string_view& plugin, std::string_view& command);

class Bridge {
 public:
  // Installs the script and the message handler into `content` (before the view loads a page).
  explicit Bridge(WebKitUserContentManager* content);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // The view whose pages use the bridge: its URI is checked for every message, events go to it,
  // and its navigations reset the page's "ready" state.
  void attach_view(WebKitWebView* view);

  void set_call_handler(CallHandler handler);

  // Runs `handler` each time a page of ours says its first screen is on the window: its script
  // dispatched the DOM event "korvex-host:first-screen-drawn" on the top window (once per page).
  void on_first_screen_drawn(std::function<void()> handler);

  // Sends an event to the page's listeners: {event, payload}. Events sent before the current page
  // has said it is ready are queued and delivered in order once it has.
  void emit(std::string_view event, const nlohmann::ordered_json& payload);
  void emit(std::string_view event, const nlohmann::json& payload);

  // The language the page declares on <html lang> ("zh-CN"); empty until the page has said.
  [[nodiscard]] const std::string& page_language() const;
  [[nodiscard]] const std::string& launch_key() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvex::host::bridge
