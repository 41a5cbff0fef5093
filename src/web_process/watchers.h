// The web process extension's watchers, connected by its entry point (extension.cpp). Each web
// process runs one page, on its main thread.
#pragma once

#include <webkit2/webkit-web-extension.h>

namespace korvex::web_process {

// Frame documents in flight, frames and their documents, and WebKit's refusals of local
// addresses (frame_watch.cpp).
void watch_frames(WebKitWebPage* page);
void watch_frame_documents(WebKitWebExtension* extension);

// The watchdog's questions, answered at once (pings.cpp).
void answer_pings(WebKitWebPage* page);

// The first uncaught script error of the main frame's document (page_errors.cpp).
void watch_page_errors(WebKitWebPage* page);
void watch_main_frame_documents();

}  // namespace korvex::web_process
