// The first uncaught script error of the page in the main frame, told to the view once per
// document: a page that never draws its first screen (a script error before its root is on the
// page, a module that failed) leaves the window with its start sign, and the view then shows
// what went wrong in the page's own words (src/host/window/start_sign.h).
//
// Only errors of WebKit's script engine count (an exception nobody caught, a promise nobody
// handled); a page's console.error() comes from the console API and is no such error.
#include <glib.h>

#include <string>
#include <string_view>

#include "web_process/view_messages.h"
#include "web_process/watchers.h"

namespace korvex::web_process {
namespace {

// Whether the current main-frame document has told the view already.
bool& told_view() {
  static bool told = false;
  return told;
}

// The text, at most `max_bytes` long and cut at a whole character.
std::string cut_text(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  std::size_t cut = max_bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "…";
}

void on_console_message(WebKitWebPage* page, WebKitConsoleMessage* message, gpointer) {
  if (told_view()) return;
  if (webkit_console_message_get_source(message) != WEBKIT_CONSOLE_MESSAGE_SOURCE_JAVASCRIPT ||
      webkit_console_message_get_level(message) != WEBKIT_CONSOLE_MESSAGE_LEVEL_ERROR) {
    return;
  }
  const char* text = webkit_console_message_get_text(message);
  if (text == nullptr || !g_utf8_validate(text, -1, nullptr)) return;
  told_view() = true;
  const std::string told = cut_text(text, kMaxPageErrorBytes);
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(kPageErrorMessage, g_variant_new_string(told.c_str())), nullptr, nullptr, nullptr);
}

// A new document in the main frame: its first error is told again.
void on_window_object_cleared(WebKitScriptWorld*, WebKitWebPage*, WebKitFrame* frame, gpointer) {
  if (webkit_frame_is_main_frame(frame)) told_view() = false;
}

}  // namespace

void watch_page_errors(WebKitWebPage* page) {
  g_signal_connect(page, "console-message-sent", G_CALLBACK(on_console_message), nullptr);
}

void watch_main_frame_documents() {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
}

}  // namespace korvex::web_process
