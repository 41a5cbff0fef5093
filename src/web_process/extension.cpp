// The web process extension's entry point: WebKit loads this library into each web process of the
// view (src/host/config/context.cpp names its folder) and calls the function below once.
#include <webkit2/webkit-web-extension.h>

#include "web_process/watchers.h"

namespace {

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  korvex::web_process::watch_frames(page);
  korvex::web_process::watch_page_errors(page);
  korvex::web_process::answer_pings(page);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  korvex::web_process::watch_frame_documents(extension);
  korvex::web_process::watch_main_frame_documents();
}
