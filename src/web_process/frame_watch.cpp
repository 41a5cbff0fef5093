// The web process extension: the frame documents in flight, told to the view when a frame's load
// is about to end the web process.
//
// When a server answers a frame's document request with a redirect to a file: address, WebKit
// (2.50) refuses the redirect in the web process and reports the refused address to the UI
// process, which takes that report for a broken web process and ends it. The redirect reaches no
// hook before that: not the view's navigation policy, not "send-request" here. What does come
// first is WebKit's console message about the refused local address; at that moment this
// extension sends the view the documents of frames still in flight (requested, not committed),
// so that the host can refuse them when the page is loaded again.
#include <webkit2/webkit-web-extension.h>

#include <algorithm>
#include <deque>
#include <string>
#include <string_view>

#include "host/navigation/frame_reports.h"

namespace {

// Frame documents in flight that are remembered; older ones are forgotten.
constexpr std::size_t kMaxInFlight = 8;
constexpr std::string_view kRefusedLocalLoad = "Not allowed to load local resource: ";

struct InFlight {
  std::string first;    // the address the frame asked for
  std::string current;  // where redirects have led it so far
};

// One per web process; every signal arrives on the web process's main thread.
std::deque<InFlight>& in_flight() {
  static std::deque<InFlight> documents;
  return documents;
}

// A frame's own document (not the page's, not a resource of a document).
bool is_frame_document(WebKitURIRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* destination = headers ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
  if (destination == nullptr) return false;
  const std::string_view d = destination;
  return d == "iframe" || d == "frame";
}

gboolean on_send_request(WebKitWebPage*, WebKitURIRequest* request, WebKitURIResponse* redirected, gpointer) {
  if (!is_frame_document(request)) return FALSE;
  const char* uri = webkit_uri_request_get_uri(request);
  if (uri == nullptr) return FALSE;
  auto& documents = in_flight();
  if (redirected != nullptr) {
    const char* from = webkit_uri_response_get_uri(redirected);
    for (InFlight& document : documents) {
      if (from != nullptr && document.current == from) document.current = uri;
    }
    return FALSE;
  }
  if (documents.size() >= kMaxInFlight) documents.pop_front();
  documents.push_back({uri, uri});
  return FALSE;
}

// A frame has a new document: its load is no longer in flight.
void on_window_object_cleared(WebKitScriptWorld*, WebKitWebPage*, WebKitFrame* frame, gpointer) {
  if (webkit_frame_is_main_frame(frame)) return;
  const char* uri = webkit_frame_get_uri(frame);
  if (uri == nullptr) return;
  auto& documents = in_flight();
  const auto committed = std::find_if(documents.begin(), documents.end(),
                                      [&](const InFlight& document) { return document.current == uri; });
  if (committed != documents.end()) documents.erase(committed);
}

void on_console_message(WebKitWebPage* page, WebKitConsoleMessage* message, gpointer) {
  const char* text = webkit_console_message_get_text(message);
  if (text == nullptr || !std::string_view(text).starts_with(kRefusedLocalLoad)) return;
  const auto& documents = in_flight();
  if (documents.empty()) return;  // not a frame's document: WebKit refuses it without more ado
  GVariantBuilder addresses;
  g_variant_builder_init(&addresses, G_VARIANT_TYPE_STRING_ARRAY);
  for (const InFlight& document : documents) g_variant_builder_add(&addresses, "s", document.first.c_str());
  webkit_web_page_send_message_to_view(
      page,
      webkit_user_message_new(korvex::host::navigation::kFrameRedirectedToFileMessage,
                              g_variant_builder_end(&addresses)),
      nullptr, nullptr, nullptr);
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
  g_signal_connect(page, "console-message-sent", G_CALLBACK(on_console_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
}
