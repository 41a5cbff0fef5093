/*
 * Tells a host callback of each real user input in any frame of a view, with that frame's origin.
 * watch_input registers a message handler in its own script world, connects the listener to that
 * handler's signal, and adds input_watch_script to every frame in the same world. The script posts
 * the frame's origin on each trusted press, and on_input_message turns the message into a string
 * for the listener.
 */
#include "host/navigation/input_watch.h"

#include <webkit2/webkit2.h>

#include <utility>

namespace korvex::host::navigation {
namespace {

// The watch's message handler and script world (no page script reaches either).
constexpr const char* kInputHandlerName = "korvexInput";
constexpr const char* kInputWorld = "korvex-input";

void on_input_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  // The frame's origin as the watch read it there ("null" for an opaque one).
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // A value that is not a string, or that fails to convert, is reported as "null", the same as an
  // opaque origin.
  std::string origin = "null";
  if (value != nullptr && jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    if (text != nullptr) origin = text;
    g_free(text);
  }
  (*static_cast<InputListener*>(data))(std::move(origin));
}

}  // namespace

std::string input_watch_script() {
  return R"JS((() => {
  'use strict';
  const handler = window.webkit.messageHandlers.korvexInput;
  const tell = (event) => { if (event.isTrusted) handler.postMessage(String(location.origin)); };
  // One press is one gesture: the pointerdown of a press (a mouse, a pen or a touch) and the
  // mousedown and touchstart that follow it are the same press, and a held key's repeats are its
  // first keydown. Where the engine has no pointer events, the mousedown or touchstart is the press.
  const pointers = typeof window.PointerEvent === 'function';
  window.addEventListener('pointerdown', tell, true);
  if (!pointers) for (const type of ['mousedown', 'touchstart']) window.addEventListener(type, tell, true);
  window.addEventListener('keydown', (event) => { if (!event.repeat) tell(event); }, true);
})();
)JS";
}

void watch_input(WebKitWebView* view, InputListener on_input) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  webkit_user_content_manager_register_script_message_handler_in_world(content, kInputHandlerName, kInputWorld);
  // The detail in this signal name must match the registered handler's name, or no message reaches
  // on_input_message.
  const std::string signal = "script-message-received::" + std::string(kInputHandlerName);
  // The listener is moved to the heap and owned by this connection; the destroy notify deletes it
  // when the handler is disconnected or the content manager goes.
  g_signal_connect_data(content, signal.c_str(), G_CALLBACK(on_input_message), new InputListener(std::move(on_input)),
                        [](gpointer listener, GClosure*) { delete static_cast<InputListener*>(listener); },
                        G_CONNECT_DEFAULT);
  // At document start the script's window capture listeners are added before any page script runs,
  // so they run ahead of the page's own listeners.
  WebKitUserScript* script = webkit_user_script_new_for_world(input_watch_script().c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kInputWorld,
                                                              nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  // The content manager keeps its own reference, so this one is released.
  webkit_user_script_unref(script);
}

}  // namespace korvex::host::navigation
