// The web process extension (src/web_process) in a real web process: a frame whose load a server
// redirects to a file: address ends the process, and the extension tells the view beforehand that
// WebKit refused a page a local file while a frame's document was in flight. Only WebKit's own
// refusal counts, once per web process, and the message names nothing: a page's console messages
// of the same words tell the view nothing. The pages come from a loopback server; needs a display
// (ctest runs it under xvfb-run).
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "host/config/context.h"
#include "web_process/view_messages.h"
#include "main_loop.h"
#include "test_files.h"

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libjavascriptcoregtk-4.1.so\n";
}

namespace {

using korvex::web_process::kLocalFileRefusedMessage;
using korvex::testing::pump_until;

bool have_gtk() {
  static const bool ok = std::getenv("DISPLAY") != nullptr && gtk_init_check(nullptr, nullptr);
  return ok;
}

// Helpers of the pages below: `frame(src)` adds a frame; `inFlight()` resolves once the server has
// had the request of the "/held" frame, which it never answers (that frame stays in flight).
constexpr const char* kFrame =
    "const frame = (src) => { const f = document.createElement('iframe'); f.src = src; document.body.appendChild(f); };"
    "const inFlight = () => fetch('/once-held');";

// A loopback server: "/page" answers the test's page, "/held..." is held unanswered, "/once-held"
// is answered once a "/held..." request has come, "/to-file" redirects to file:///etc/hostname.
class PageServer {
 public:
  explicit PageServer(std::string page) : page_(std::move(page)) {
    server_ = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(server_, nullptr, &PageServer::handle, this, nullptr);
    GError* error = nullptr;
    if (!soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
      ADD_FAILURE() << "listen: " << (error ? error->message : "?");
      g_clear_error(&error);
      return;
    }
    GSList* uris = soup_server_get_uris(server_);
    if (uris != nullptr) origin_ = "http://127.0.0.1:" + std::to_string(g_uri_get_port(static_cast<GUri*>(uris->data)));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  ~PageServer() {
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  [[nodiscard]] const std::string& origin() const { return origin_; }

 private:
  static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
    auto* self = static_cast<PageServer*>(data);
    const std::string_view p = path;
    if (p == "/page") {
      soup_server_message_set_status(message, 200, nullptr);
      soup_server_message_set_response(message, "text/html", SOUP_MEMORY_COPY, self->page_.data(), self->page_.size());
    } else if (p.starts_with("/held")) {
      soup_server_message_pause(message);  // in flight until the server goes
      self->held_ = true;
      for (SoupServerMessage* waiting : self->waiting_) answer_empty(waiting);
      self->waiting_.clear();
    } else if (p == "/once-held") {
      if (self->held_) {
        soup_server_message_set_status(message, 200, nullptr);
      } else {
        soup_server_message_pause(message);
        self->waiting_.push_back(message);
      }
    } else if (p == "/to-file") {
      soup_server_message_set_redirect(message, 302, "file:///etc/hostname");
    } else {
      soup_server_message_set_status(message, 404, nullptr);
    }
  }

  static void answer_empty(SoupServerMessage* message) {
    soup_server_message_set_status(message, 200, nullptr);
    soup_server_message_unpause(message);
  }

  std::string page_;
  bool held_ = false;
  std::vector<SoupServerMessage*> waiting_;
  SoupServer* server_ = nullptr;
  std::string origin_;
};

// A view on a web context that loads the program's web process extension, as the program's does.
// Its data lies in a folder of its own, as the program's does (WebKit tells an ephemeral session's
// console messages to nobody).
class WatchedView {
 public:
  WatchedView() : data_("korvex-frame-watch") {
    WebKitWebsiteDataManager* manager = WEBKIT_WEBSITE_DATA_MANAGER(
        g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_.path().c_str(),
                     "base-cache-directory", (data_.path() / "cache").c_str(), nullptr));
    context_ = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_set_web_extensions_directory(context_, korvex::host::config::web_process_extension_folder().c_str());
    view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, nullptr)));
    g_signal_connect(view_, "user-message-received",
                     G_CALLBACK(+[](WebKitWebView*, WebKitUserMessage* message, gpointer data) -> gboolean {
                       if (std::string_view(webkit_user_message_get_name(message)) != kLocalFileRefusedMessage) return FALSE;
                       // The message names nothing: what a page shapes never reaches the view.
                       static_cast<WatchedView*>(data)->reports_.push_back(webkit_user_message_get_parameters(message) == nullptr);
                       return TRUE;
                     }),
                     this);
    g_signal_connect(view_, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
                       ++static_cast<WatchedView*>(data)->ends_;
                     }),
                     this);
  }
  ~WatchedView() {
    g_object_unref(view_);
    g_object_unref(context_);
  }
  WatchedView(const WatchedView&) = delete;
  WatchedView& operator=(const WatchedView&) = delete;

  WebKitWebView* view() const { return view_; }
  int ends() const { return ends_; }
  // One entry per message: whether it came without parameters.
  const std::vector<bool>& reports() const { return reports_; }

 private:
  korvex::shell_testing::ScratchDir data_;
  WebKitWebContext* context_;
  WebKitWebView* view_;
  std::vector<bool> reports_;
  int ends_ = 0;
};

struct WatchCase {
  const char* name;
  std::string script;  // runs in the page after kFrame
};

class FrameWatch : public ::testing::TestWithParam<WatchCase> {};

TEST_P(FrameWatch, TellsTheViewOnceOfWebKitsOwnRefusal) {
  if (!have_gtk()) GTEST_SKIP() << "no display: run under xvfb-run";
  PageServer server(std::string("<!doctype html><body><script>") + kFrame + GetParam().script + "</script></body>");
  ASSERT_FALSE(server.origin().empty());
  WatchedView w;
  webkit_web_view_load_uri(w.view(), (server.origin() + "/page").c_str());
  ASSERT_TRUE(pump_until([&] { return w.ends() > 0; })) << "the redirect to a file did not end the web process";
  ASSERT_EQ(w.reports().size(), 1u) << GetParam().name;
  EXPECT_TRUE(w.reports().front()) << GetParam().name << ": the message carries parameters";
}

const std::string kLongQuery = std::string(16 * 1024, 'q');  // long, within what servers take
// A page's own console messages with WebKit's words, many and long, while a frame is in flight.
const std::string kConsoleWords =
    "const words = 'Not allowed to load local resource: file:///' + 'x'.repeat(1 << 20);"
    "for (let i = 0; i < 50; i++) { console.log(words); console.error(words); console.warn(words); console.info(words); }";

INSTANTIATE_TEST_SUITE_P(
    Pages, FrameWatch,
    ::testing::Values(
        WatchCase{"TheRedirectOfAFrame", "frame('/held'); inFlight().then(() => frame('/to-file'));"},
        WatchCase{"TheRedirectOfTheOnlyFrame", "frame('/to-file');"},
        WatchCase{"LongAddressesInFlight", "frame('/held?" + kLongQuery + "'); inFlight().then(() => frame('/to-file'));"}),
    [](const auto& info) { return std::string(info.param.name); });

// WebKit refuses a page's local images with the same words, and the process lives on: the
// extension tells the view once for the frame document in flight, however many images follow, and
// once more for the next frame document that goes out (the view applies each word to the frame
// loads under way when it comes).
TEST(FrameWatchOnce, TellsTheViewOnceForEachFrameDocumentSentOut) {
  if (!have_gtk()) GTEST_SKIP() << "no display: run under xvfb-run";
  PageServer server(std::string("<!doctype html><body><script>") + kFrame +
                    "frame('/held'); inFlight().then(() => {"
                    "  for (let i = 0; i < 20; i++) { const img = new Image(); img.src = 'file:///etc/hostname?' + i; document.body.appendChild(img); }"
                    "  frame('/to-file');"
                    "});"
                    "</script></body>");
  ASSERT_FALSE(server.origin().empty());
  WatchedView w;
  webkit_web_view_load_uri(w.view(), (server.origin() + "/page").c_str());
  ASSERT_TRUE(pump_until([&] { return w.ends() > 0; }));
  EXPECT_EQ(w.reports().size(), 2u);
}

// A page's console messages in WebKit's words, while a frame is in flight, tell the view nothing:
// once the page has written them (its title says so, over the same channel as the extension's
// messages), no message has come; WebKit's own refusal then brings one.
TEST(FrameWatchOnce, APagesConsoleMessagesAreNotWebKits) {
  if (!have_gtk()) GTEST_SKIP() << "no display: run under xvfb-run";
  PageServer server(std::string("<!doctype html><body><script>") + kFrame +
                    "frame('/held'); inFlight().then(() => {" + kConsoleWords + "document.title = 'logged'; });"
                    "</script></body>");
  ASSERT_FALSE(server.origin().empty());
  WatchedView w;
  webkit_web_view_load_uri(w.view(), (server.origin() + "/page").c_str());
  ASSERT_TRUE(pump_until([&] {
    const char* title = webkit_web_view_get_title(w.view());
    return title != nullptr && std::string_view(title) == "logged";
  }));
  EXPECT_TRUE(w.reports().empty());
  webkit_web_view_evaluate_javascript(w.view(), "frame('/to-file');", -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(pump_until([&] { return w.ends() > 0; }));
  EXPECT_EQ(w.reports().size(), 1u);
}

}  // namespace
