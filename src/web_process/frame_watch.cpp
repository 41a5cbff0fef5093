// The web process extension: tells the view when WebKit refuses a page a local address while a
// frame's document is in flight, which is how a frame's load is about to end the web process.
//
// When a server answers a frame's document request with a redirect to a file: address, WebKit
// (2.50) refuses the redirect in the web process and reports the refused address to the UI
// process, which takes that report for a broken web process and ends it. The redirect reaches no
// hook before that: not the view's navigation policy, not "send-request" here. What does come
// first is WebKit's console message about the refused local address; at that moment, when a
// frame's document is in flight (requested, not committed), this extension tells the view, which
// then refuses the origins of the frame loads it saw under way should the process end
// (src/host/navigation/frame_guard.h). The message names nothing: the view goes by what it saw
// itself, never by addresses a page shaped.
//
// Only WebKit's own refusal counts (a message of the security source, which no script can send:
// a page's console.log() of the same words comes from the console API), once for each frame
// document that goes out: the view applies the word to the frame loads under way when it comes.
//
// It also tells the view which frames have which documents, and when a frame is gone: should the
// web process stop answering, the view lays it at the door of the frames in the page. A frame
// whose document comes from no server (data:, blob:, about:srcdoc, about:blank) is told with the
// nearest web origin above it, as WebKit lists the frame's ancestors (location.ancestorOrigins,
// read as the document is made, before any script of the page runs): a preview's frame of its
// own making that hangs is the preview's site's doing, not the app page's.
#include <webkit2/webkit-web-extension.h>

#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <string_view>

#include "web_process/view_messages.h"
#include "web_process/watchers.h"

namespace korvex::web_process {
namespace {

constexpr std::string_view kRefusedLocalLoad = "Not allowed to load local resource: ";
// Frame documents in flight that are remembered; older ones are forgotten.
constexpr std::size_t kMaxFramesInFlight = 8;

// Where each frame document in flight has been led so far (its address, or a redirect's). One
// list per web process; every signal arrives on the web process's main thread.
std::deque<std::string>& in_flight() {
  static std::deque<std::string> documents;
  return documents;
}

// Whether the view has been told since the last frame document went out. Once is enough: the view
// applies the word to every frame load under way, and a page that has WebKit refuse its local
// images over and over costs the view one message for each frame document it sends out.
bool& told_view() {
  static bool told = false;
  return told;
}

// A frame's own document (not the page's, not a resource of a document).
bool is_frame_document(WebKitURIRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* destination = headers ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
  if (destination == nullptr) return false;
  const std::string_view d = destination;
  return d == "iframe" || d == "frame";
}

// A script world of the extension's own: no page script changes what the DOM's objects do there.
WebKitScriptWorld* own_world() {
  static WebKitScriptWorld* world = webkit_script_world_new_with_name("korvex-frames");
  return world;
}

// Tells the view the addresses of the frames the app page (the main frame's document) has put in
// its document, as their elements say (what the app page set; a framed page cannot change them).
void tell_app_frames(WebKitWebPage* page) {
  WebKitFrame* main = webkit_web_page_get_main_frame(page);
  JSCContext* context = main ? webkit_frame_get_js_context_for_script_world(main, own_world()) : nullptr;
  if (context == nullptr) return;
  static constexpr char kFrameAddresses[] =
      "Array.from(document.querySelectorAll('iframe, frame'), (f) => String(f.src)).join('\\n')";
  JSCValue* value = jsc_context_evaluate(context, kFrameAddresses, -1);
  GVariantBuilder addresses;
  g_variant_builder_init(&addresses, G_VARIANT_TYPE("as"));
  if (value != nullptr && jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    gchar** lines = g_strsplit(text ? text : "", "\n", -1);
    for (gchar** line = lines; *line != nullptr; ++line) {
      if (**line != '\0') g_variant_builder_add(&addresses, "s", *line);
    }
    g_strfreev(lines);
    g_free(text);
  }
  if (value != nullptr) g_object_unref(value);
  jsc_context_clear_exception(context);
  g_object_unref(context);
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(kAppFramesMessage, g_variant_new("(as)", &addresses)), nullptr, nullptr, nullptr);
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirected, gpointer) {
  if (!is_frame_document(request)) return FALSE;
  const char* uri = webkit_uri_request_get_uri(request);
  if (uri == nullptr) return FALSE;
  auto& documents = in_flight();
  if (redirected != nullptr) {
    const char* from = webkit_uri_response_get_uri(redirected);
    for (std::string& document : documents) {
      if (from != nullptr && document == from) document = uri;
    }
    return FALSE;
  }
  tell_app_frames(page);
  if (documents.size() >= kMaxFramesInFlight) documents.pop_front();
  documents.emplace_back(uri);
  told_view() = false;  // a new frame document: the view hears of the next refusal
  return FALSE;
}

WebKitWebExtension*& extension() {
  static WebKitWebExtension* self = nullptr;
  return self;
}

// The page each watched frame belongs to, by frame id; a frame leaves when its object goes.
std::map<guint64, guint64>& watched_frames() {
  static std::map<guint64, guint64> frames;
  return frames;
}

void on_frame_gone(gpointer frame_id, GObject*) {
  const guint64 id = *static_cast<guint64*>(frame_id);
  delete static_cast<guint64*>(frame_id);
  const auto watched = watched_frames().find(id);
  if (watched == watched_frames().end()) return;
  WebKitWebPage* page = extension() ? webkit_web_extension_get_page(extension(), watched->second) : nullptr;
  watched_frames().erase(watched);
  if (page == nullptr) return;
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(kFrameGoneMessage, g_variant_new("(t)", id)),
                                       nullptr, nullptr, nullptr);
}

bool is_web_address(std::string_view uri) {
  return uri.starts_with("http:") || uri.starts_with("https:") || uri.starts_with("HTTP:") || uri.starts_with("HTTPS:");
}

// The nearest web origin above the frame, from WebKit's list of its ancestors' origins (opaque ones
// read "null"); empty when there is none. Read in `world` as the frame's document is made, before
// any of its scripts could change what the page's objects do.
std::string parent_web_origin(WebKitFrame* frame, WebKitScriptWorld* world) {
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  if (context == nullptr) return {};
  static constexpr char kNearest[] =
      "(() => { const a = location.ancestorOrigins; if (!a) return '';"
      " for (let i = 0; i < a.length; i++) if (/^https?:/i.test(a[i])) return a[i]; return ''; })()";
  JSCValue* value = jsc_context_evaluate(context, kNearest, -1);
  std::string origin;
  if (value != nullptr && jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    if (text != nullptr) origin = text;
    g_free(text);
  }
  if (value != nullptr) g_object_unref(value);
  jsc_context_clear_exception(context);
  g_object_unref(context);
  return origin;
}

// Tells the view the frame's new document, and watches for the frame to go.
void tell_frame_document(WebKitWebPage* page, WebKitFrame* frame, const char* uri, const std::string& parent_origin) {
  const guint64 id = webkit_frame_get_id(frame);
  if (watched_frames().emplace(id, webkit_web_page_get_id(page)).second) {
    g_object_weak_ref(G_OBJECT(frame), on_frame_gone, new guint64(id));
  }
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(kFrameDocumentMessage, g_variant_new("(tss)", id, uri, parent_origin.c_str())),
      nullptr, nullptr, nullptr);
}

// A frame has a new document: its load is no longer in flight.
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (webkit_frame_is_main_frame(frame)) return;
  const char* uri = webkit_frame_get_uri(frame);
  if (uri == nullptr) return;
  tell_frame_document(page, frame, uri, is_web_address(uri) ? std::string() : parent_web_origin(frame, world));
  auto& documents = in_flight();
  const auto committed = std::find(documents.begin(), documents.end(), uri);
  if (committed != documents.end()) documents.erase(committed);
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
  if (in_flight().empty()) return;  // no frame's document: WebKit refuses it without more ado
  told_view() = true;
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(kLocalFileRefusedMessage, nullptr), nullptr, nullptr,
      nullptr);
}

}  // namespace

void watch_frames(WebKitWebPage* page) {
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
  g_signal_connect(page, "console-message-sent", G_CALLBACK(on_console_message), nullptr);
}

void watch_frame_documents(WebKitWebExtension* self) {
  extension() = self;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
}

}  // namespace korvex::web_process
