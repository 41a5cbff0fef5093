// Answers the page's watchdog (src/host/watchdog/page_watchdog.h): each question at once, on the
// web process's main thread, which runs the page's scripts too. While a script of the page (or of
// any frame in it) runs, the question waits; the watchdog counts that wait as time the page did
// not answer.
#include <string_view>

#include "web_process/view_messages.h"
#include "web_process/watchers.h"

namespace korvex::web_process {
namespace {

gboolean on_user_message(WebKitWebPage*, WebKitUserMessage* message, gpointer) {
  if (std::string_view(webkit_user_message_get_name(message)) != kPingMessage) return FALSE;
  webkit_user_message_send_reply(message, webkit_user_message_new(kPingMessage, nullptr));
  return TRUE;
}

}  // namespace

void answer_pings(WebKitWebPage* page) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
}

}  // namespace korvex::web_process
