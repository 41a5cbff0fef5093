// The web process extension: the frame documents in flight, told to the view when a frame's load
// is about to end the web process.
//
// When a server answers a frame's document request with a redirect to a file: address, WebKit
// (2.50) refuses the redirect in the web process and reports the refused address to the UI
// process, which takes that report for a broken web process and ends it. The redirect reaches no
// hook before that: not the view's navigation policy, not "send-request" here. What does come
// first is WebKit's console message about the refused local address; at that moment this
// extension sends the view the documents of frames still in flight (requested, not committed),
// so that the host can refuse their origins when the page is loaded again.
//
// Only WebKit's own refusal counts (a message of the security source, which no script can send:
// a page's console.log() of the same words comes from the console API), once per web process
// (the first one is followed by the end), with each address cut to a bounded length.
#include <webkit2/webkit-web-extension.h>

#include <algorithm>
#include <deque>
#include <string>
#include <string_view>

#include "host/navigation/frame_reports.h"

namespace {

using korvex::host::navigation::kMaxReportedAddressBytes;
using korvex::host::navigation::kMaxReportedFrames;

constexpr std::string_view kRefusedLocalLoad = "Not allowed to load local resource: ";

struct InFlight {
  std::string first;    // the address the frame asked for, cut to kMaxReportedAddressBytes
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
  if (documents.size() >= kMaxReportedFrames) documents.pop_front();
  const std::string_view address = uri;
  documents.push_back({std::string(address.substr(0, kMaxReportedAddressBytes)), std::string(address)});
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

// Whether this web process has told the view already. Once is enough: the refusal of a frame's
// document ends the process at once, and a page that has WebKit refuse its local images while a
// frame is in flight gets one report of the frames then in flight and no more.
bool& told_view() {
  static bool told = false;
  return told;
}

// WebKit's own refusal of a local address; a script's console message of the same words has
// another source.
bool is_refused_local_load(WebKitConsoleMessage* message) {
  if (webkit_console_message_get_source(message) != WEBKIT_CONSOLE_MESSAGE_SOURCE_SECURITY) return false;
  const char* text = webkit_console_message_get_text(message);
  return text != nullptr && std::string_view(text).starts_with(kRefusedLocalLoad);
}

void on_console_message(WebKitWebPage* page, WebKitConsoleMessage* message, gpointer) {
  if (told_view() || !is_refused_local_load(message)) return;
  const auto& documents = in_flight();
  if (documents.empty()) return;  // not a frame's document: WebKit refuses it without more ado
  told_view() = true;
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
