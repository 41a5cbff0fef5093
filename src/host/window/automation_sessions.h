// Under WebDriver the program runs as long as the driver's session on its view: a closed session
// ends it, so it never runs on with nobody driving it. WebKit also drops the session when the
// view's web process ends (while it reports the ended process, in the same turn of the main loop);
// that is no close: the app page comes back (the navigation policy loads it again) and a new
// session may take the view over through the inspector address the driver gave the program.
#pragma once

#include <functional>

typedef struct _GObject GObject;
typedef struct _WebKitWebView WebKitWebView;

namespace korvex::host::window {

// Runs `on_closed` (from the main loop) when a session followed on `view` was closed. Replaces
// what an earlier call attached.
void end_with_automation_sessions(WebKitWebView* view, std::function<void()> on_closed);

// Follows `session` (a WebKitAutomationSession that took `view` over) until it goes. Needs
// end_with_automation_sessions() on the view first.
void follow_automation_session(WebKitWebView* view, GObject* session);

}  // namespace korvex::host::window
