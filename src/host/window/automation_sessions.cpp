#include "host/window/automation_sessions.h"

#include <webkit2/webkit2.h>

#include <utility>

#include "velmor/base/log.h"

namespace korvex::host::window {
namespace {

constexpr const char* kDataKey = "korvex-automation-sessions";

constexpr std::string_view kAutomationTag = "[automation] ";

// What happened to the view's session and web process since the main loop last settled them.
// The session going and the web process ending are reported in either order within one turn, so
// the outcome is decided in an idle call after both.
struct Sessions {
  WebKitWebView* view = nullptr;  // owns this
  std::function<void()> on_closed;
  GObject* session = nullptr;  // the session followed now (not referenced)
  bool session_gone = false;
  bool web_process_ended = false;
  guint settle_source = 0;

  ~Sessions();
};

gboolean settle(gpointer data) {
  auto* sessions = static_cast<Sessions*>(data);
  sessions->settle_source = 0;
  const bool closed = sessions->session_gone && !sessions->web_process_ended;
  if (sessions->session_gone && sessions->web_process_ended) {
    velmor::log_line(
        kAutomationTag,
        "the session ended with the web process; the app page is loaded again and a new session may take over");
  }
  sessions->session_gone = false;
  sessions->web_process_ended = false;
  if (closed) {
    velmor::log_line(kAutomationTag, "the session was closed; the program ends");
    // The call may close the window and with it the view that owns `sessions`.
    const std::function<void()> on_closed = sessions->on_closed;
    on_closed();
  }
  return G_SOURCE_REMOVE;
}

void settle_soon(Sessions& sessions) {
  if (sessions.settle_source == 0) sessions.settle_source = g_idle_add_full(G_PRIORITY_DEFAULT, settle, &sessions, nullptr);
}

void on_session_gone(gpointer data, GObject*) {
  auto* sessions = static_cast<Sessions*>(data);
  sessions->session = nullptr;
  sessions->session_gone = true;
  settle_soon(*sessions);
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  auto* sessions = static_cast<Sessions*>(data);
  sessions->web_process_ended = true;
  settle_soon(*sessions);
}

Sessions::~Sessions() {
  if (session != nullptr) g_object_weak_unref(session, on_session_gone, this);
  if (settle_source != 0) g_source_remove(settle_source);
  g_signal_handlers_disconnect_by_data(view, this);
}

}  // namespace

void end_with_automation_sessions(WebKitWebView* view, std::function<void()> on_closed) {
  auto* sessions = new Sessions;
  sessions->view = view;
  sessions->on_closed = std::move(on_closed);
  g_object_set_data_full(G_OBJECT(view), kDataKey, sessions, [](gpointer p) { delete static_cast<Sessions*>(p); });
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), sessions);
}

void follow_automation_session(WebKitWebView* view, GObject* session) {
  auto* sessions = static_cast<Sessions*>(g_object_get_data(G_OBJECT(view), kDataKey));
  if (sessions == nullptr || session == nullptr) return;
  if (sessions->session != nullptr) g_object_weak_unref(sessions->session, on_session_gone, sessions);
  sessions->session = session;
  g_object_weak_ref(session, on_session_gone, sessions);
}

}  // namespace korvex::host::window
