// The host layer in a real window under X: the fixture front end served from the asset scheme,
// the bridge with the plug-in router behind it, and the navigation policy with a recording opener.
// Needs a display (ctest runs it under xvfb-run); skips itself without one.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <deque>
#include <fstream>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "host/assets/asset_server.h"
#include "host/bridge/bridge.h"
#include "host/bridge/commands.h"
#include "host/config/context.h"
#include "host/config/context_data.h"
#include "host/downloads/download_policy.h"
#include "host/navigation/navigation_policy.h"
#include "host/watchdog/page_watchdog.h"
#include "host/plugins/router.h"
#include "host/plugins/window.h"
#include "host/window/automation_sessions.h"
#include "host_test_support.h"
#include "main_loop.h"
#include "recording_opener.h"

// Leak checking (sanitizer builds): the font cache and the JavaScript engine keep process-lifetime
// allocations that they never free.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libjavascriptcoregtk-4.1.so\n";
}

namespace {

using json = nlohmann::json;
namespace hp = korvex::host::plugins;

using korvex::testing::pump_until;
using korvex::testing::RecordingOpener;

// The script world of the bridge's own script, where the host's message handler lives.
const char* const kBridgeWorld = korvex::host::bridge::kScriptWorld.data();

// Answers file dialogs with the picks queued by a test (none: cancelled).
class ScriptedDialogs : public hp::DialogPresenter {
 public:
  void choose(const hp::FileDialogRequest& request, std::function<void(std::vector<std::string>)> done) override {
    requests.push_back(request);
    std::vector<std::string> answer = picks.empty() ? std::vector<std::string>{} : picks.front();
    if (!picks.empty()) picks.pop_front();
    done(answer);
  }
  void message(const hp::MessageRequest&, std::function<void(bool)> done) override { done(true); }
  std::deque<std::vector<std::string>> picks;
  std::vector<hp::FileDialogRequest> requests;
};

// Clicks the page at the centre of the element `id` with real button events, as a user would.
void click_element(WebKitWebView* view, const json& rect) {
  GtkWidget* widget = GTK_WIDGET(view);
  GdkWindow* window = gtk_widget_get_window(widget);
  GdkDisplay* display = gdk_window_get_display(window);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  const double x = rect["x"].get<double>() + rect["width"].get<double>() / 2;
  const double y = rect["y"].get<double>() + rect["height"].get<double>() / 2;
  for (GdkEventType type : {GDK_MOTION_NOTIFY, GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    if (type == GDK_MOTION_NOTIFY) {
      event->motion.window = GDK_WINDOW(g_object_ref(window));
      event->motion.x = x;
      event->motion.y = y;
      event->motion.time = GDK_CURRENT_TIME;
    } else {
      event->button.window = GDK_WINDOW(g_object_ref(window));
      event->button.x = x;
      event->button.y = y;
      event->button.button = 1;
      event->button.time = GDK_CURRENT_TIME;
      if (type == GDK_BUTTON_RELEASE) event->button.state = GDK_BUTTON1_MASK;
    }
    gdk_event_set_device(event, pointer);
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

// A loopback HTTP server for a page of another origin, framed by the app's page.
class ForeignServer {
 public:
  ForeignServer() {
    server_ = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(server_, "/frame", &ForeignServer::serve_frame, nullptr, nullptr);
    soup_server_add_handler(server_, "/attachment", &ForeignServer::serve_attachment, nullptr, nullptr);
    soup_server_add_handler(server_, "/redirect", &ForeignServer::serve_redirect, nullptr, nullptr);
    soup_server_add_handler(server_, "/to-app", &ForeignServer::serve_to_app, nullptr, nullptr);
    soup_server_add_handler(server_, "/frames-app", &ForeignServer::serve_frames_app, nullptr, nullptr);
    soup_server_add_handler(server_, "/clicks", &ForeignServer::serve_clicks, nullptr, nullptr);
    // Counted once a request's head has arrived (a connection opened ahead of time is no request).
    g_signal_connect(server_, "request-read", G_CALLBACK(+[](SoupServer*, SoupServerMessage*, gpointer data) {
                       ++*static_cast<int*>(data);
                     }),
                     &requests_);
    GError* error = nullptr;
    soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error);
    if (error) g_error_free(error);
    GSList* uris = soup_server_get_uris(server_);
    if (uris) port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  ~ForeignServer() {
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }
  [[nodiscard]] std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Requests received so far (any path).
  [[nodiscard]] int requests() const { return requests_; }

 private:
  // The foreign page calls the app's message handler directly and reports the answer upwards.
  static void serve_frame(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer) {
    static const char kPage[] = R"(<!doctype html><script>
      const report = (r) => parent.postMessage({ fromFrame: true, result: r }, '*');
      try {
        const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.korvexHost;
        if (!h) report('no handler');
        else h.postMessage(JSON.stringify({ cmd: 'plugin:app|version', args: {} }))
               .then((v) => report('answered: ' + JSON.stringify(v)), (e) => report('refused: ' + (e && e.message || e)));
      } catch (e) { report('threw: ' + e); }
    </script>)";
    soup_server_message_set_status(msg, 200, nullptr);
    soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_STATIC, kPage, sizeof(kPage) - 1);
  }
  // A file the browser would save: "important.txt", as an attachment.
  static void serve_attachment(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer) {
    static const char kBody[] = "written by a foreign page";
    soup_message_headers_append(soup_server_message_get_response_headers(msg), "Content-Disposition",
                                "attachment; filename=important.txt");
    soup_server_message_set_status(msg, 200, nullptr);
    soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_STATIC, kBody, sizeof(kBody) - 1);
  }
  // A page that sends itself to the app's page.
  static void serve_to_app(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer) {
    static const char kPage[] = R"(<!doctype html><script>location.href = 'korvex://localhost/index.html';</script>)";
    soup_server_message_set_status(msg, 200, nullptr);
    soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_STATIC, kPage, sizeof(kPage) - 1);
  }
  // A page that frames the app's page.
  static void serve_frames_app(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer) {
    static const char kPage[] = R"(<!doctype html><iframe src="korvex://localhost/index.html"></iframe>)";
    soup_server_message_set_status(msg, 200, nullptr);
    soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_STATIC, kPage, sizeof(kPage) - 1);
  }
  // A page that fills its frame with a button (or, for "user-link", a link) and heads for the
  // desktop in the way the query names ("<when>-<what>"): at once as it loads ("load-"), or in the
  // handler of a click on the button, again a task later ("click-"). Then it tells the app page
  // "done"; and "ready" once its script has run.
  static void serve_clicks(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer) {
    static const char kPage[] = R"(<!doctype html><body style="margin:0">
<a id="own" href="https://example.com/own" style="position:fixed;inset:0;display:block">own link</a>
<button id="go" style="position:fixed;inset:0;width:100%;height:100%">go</button><script>
const [when, what] = location.search.slice(1).split('-');
const link = (href, target) => { const a = document.createElement('a'); a.href = href; if (target) a.target = target; document.body.appendChild(a); return a; };
const moves = {
  links: () => { for (let i = 0; i < 30; i++) link('https://example.com/' + i).click();
                 for (let i = 0; i < 10; i++) link('mailto:team' + i + '@example.com').click(); },
  blank: () => { for (let i = 0; i < 5; i++) link('https://example.com/blank' + i, '_blank').click(); },
  opens: () => { for (let i = 0; i < 3; i++) window.open('https://example.com/window' + i); },
  tel: () => { link('tel:123').click(); link('sms:123').click(); },
  location: () => { location.href = 'mailto:team@example.com'; },
  form: () => { const f = document.createElement('form'); f.action = 'https://example.com/form'; f.method = 'post';
                document.body.appendChild(f); f.submit(); },
  link: () => {},
  refresh: () => { const m = document.createElement('meta'); m.httpEquiv = 'refresh';
                   m.content = '0;url=mailto:refresh@example.com'; document.head.appendChild(m); },
};
const done = () => parent.postMessage('done', '*');
if (what === 'link') document.getElementById('go').remove();
if (when === 'load') { moves[what](); done(); }
else if (what !== 'link') document.getElementById('go').onclick = () => { moves[what](); setTimeout(() => { moves[what](); done(); }, 0); };
if (what === 'link') document.getElementById('own').onclick = () => setTimeout(done, 0);
parent.postMessage('ready', '*');
</script></body>)";
    soup_server_message_set_status(msg, 200, nullptr);
    soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_STATIC, kPage, sizeof(kPage) - 1);
  }
  // 302 to the address in the query ("/redirect?data:...").
  static void serve_redirect(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer) {
    const char* query = g_uri_get_query(soup_server_message_get_uri(msg));
    soup_server_message_set_redirect(msg, 302, query ? query : "about:blank");
  }
  SoupServer* server_ = nullptr;
  int port_ = 0;
  int requests_ = 0;
};

struct Host {
  korvex::testing::TempDir home;
  korvex::host::config::AppContext context;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* web_context = nullptr;
  std::unique_ptr<korvex::host::bridge::Bridge> bridge;
  korvex::host::bridge::CommandTable commands;
  std::optional<korvex::host::permissions::FsScope> scope;
  RecordingOpener opener;
  ScriptedDialogs dialogs;
  ForeignServer site;  // stands in for the site service, whose pages may load in frames
  ForeignServer ending_site;  // another such service, whose frame ends the web process (one test)
  std::vector<std::string> refused_frame_origins;  // as the navigation policy tells them
  std::vector<korvex::host::navigation::FrameRefusalReason> refusal_reasons;  // and why, in the same order
  std::vector<std::string> decided;  // every address the navigation policy was asked about
  std::vector<std::string> framed_documents;  // every document that arrived for a frame other than the main one
  int loads_finished = 0;            // main-frame loads that finished, failed or were stopped
  std::vector<std::pair<WebKitLoadEvent, std::string>> load_events;  // the main frame's, with its address
  std::vector<WebKitDownload*> downloads_done;  // downloads that finished (or failed), in order
  std::unique_ptr<hp::PluginRouter> router;
  bool visible_before_show = true;
  bool loaded = false;
};

Host* host = nullptr;

class HostWindow : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return;
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    if (!gtk_init_check(nullptr, nullptr)) return;
    host = new Host();
    const std::string home = host->home.str();
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);

    auto ctx = korvex::host::config::build_context(korvex::host::config::kAppConfig,
                                                   korvex::host::config::kMainCapability,
                                                   korvex::context::fixture_asset_blob());
    ASSERT_TRUE(ctx) << ctx.error().joined();
    host->context = std::move(*ctx);
    host->window = korvex::host::config::create_main_window(host->context);
    host->web_context = korvex::host::config::create_web_context(host->context);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    host->bridge = std::make_unique<korvex::host::bridge::Bridge>(content);
    WebKitSettings* settings = korvex::host::config::create_web_view_settings();
    host->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", host->web_context,
                                              "user-content-manager", content, "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    gtk_container_add(GTK_CONTAINER(host->window), GTK_WIDGET(host->view));
    host->bridge->attach_view(host->view);
    // For run_as_page_script().
    WebKitUserScript* page_script = webkit_user_script_new(
        "(() => { const s = sessionStorage.getItem('korvex-test-script'); if (!s) return;"
        "  sessionStorage.removeItem('korvex-test-script');"
        "  addEventListener('load', () => setTimeout(() => (0, eval)(s), 0), { once: true }); })();",
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, page_script);
    webkit_user_script_unref(page_script);
    // Watchers connected before the policy: they see each question before it is answered.
    g_signal_connect(host->view, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, gpointer) {
                       if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
                         auto* response = WEBKIT_RESPONSE_POLICY_DECISION(d);
                         if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) {
                           host->framed_documents.emplace_back(
                               webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response)));
                         }
                         return FALSE;
                       }
                       WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
                           WEBKIT_NAVIGATION_POLICY_DECISION(d));
                       host->decided.emplace_back(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
                       return FALSE;
                     }),
                     nullptr);
    g_signal_connect(host->view, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* action, gpointer) {
                       host->decided.emplace_back(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
                       return static_cast<WebKitWebView*>(nullptr);
                     }),
                     nullptr);
    korvex::host::navigation::attach_navigation_policy(
        host->view, host->opener, korvex::host::config::start_url(host->context),
        {host->site.origin(), host->ending_site.origin()},
        [](const std::string& origin, const std::string&, korvex::host::navigation::FrameRefusalReason reason) {
          host->refused_frame_origins.push_back(origin);
          host->refusal_reasons.push_back(reason);
        });
    korvex::host::watchdog::attach_page_watchdog(host->view, korvex::host::config::start_url(host->context),
                                                 korvex::host::navigation::page_frames(host->view));
    korvex::host::downloads::attach_download_policy(host->web_context, host->view, host->dialogs,
                                                    host->home.str() + "/Downloads");
    g_signal_connect(host->web_context, "download-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                       g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* d, gpointer) {
                                          host->downloads_done.push_back(d);
                                        }),
                                        nullptr);
                     }),
                     nullptr);

    hp::Folders folders = hp::Folders::from_environment(host->context.identifier);
    host->scope.emplace(host->context.authority, folders.home);
    hp::PluginEnvironment env;
    env.authority = &host->context.authority;
    env.fs_scope = &*host->scope;
    env.opener = &host->opener;
    env.dialogs = &host->dialogs;
    env.identity = {host->context.product_name, host->context.version, host->context.identifier};
    env.folders = folders;
    env.emit = [](const std::string& event, const json& payload) { host->bridge->emit(event, payload); };
    env.window = host->window;
    env.view = host->view;
    host->router = std::make_unique<hp::PluginRouter>(std::move(env));
    host->commands.set_plugin_handler(host->router->handler());
    host->bridge->set_call_handler([](korvex::host::bridge::PageCall call, korvex::host::bridge::CommandReply reply) {
      host->commands.dispatch(std::move(call), std::move(reply));
    });

    // Created hidden: nothing shows it until the shell does.
    gtk_widget_show(GTK_WIDGET(host->view));
    host->visible_before_show = gtk_widget_get_visible(GTK_WIDGET(host->window)) ||
                                gtk_widget_get_mapped(GTK_WIDGET(host->window));
    gtk_widget_show(GTK_WIDGET(host->window));

    g_signal_connect(host->view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer) {
                       if (e == WEBKIT_LOAD_FINISHED) {
                         host->loaded = true;
                         ++host->loads_finished;
                       }
                       const char* uri = webkit_web_view_get_uri(host->view);
                       host->load_events.emplace_back(e, uri ? uri : "");
                     }),
                     nullptr);
    webkit_web_view_load_uri(host->view, korvex::host::config::start_url(host->context).c_str());
    pump_until([] { return host->loaded; });
    // The load can report finished while the document is still running its deferred scripts.
    run_js("if (document.readyState !== 'complete') await new Promise((r) => addEventListener('load', r, { once: true }));"
           "return true;");
  }

  static void TearDownTestSuite() {
    if (!host) return;
    gtk_widget_destroy(GTK_WIDGET(host->window));
    host->router.reset();
    host->bridge.reset();
    g_object_unref(host->web_context);
    delete host;
    host = nullptr;
  }

  void SetUp() override {
    if (!host) GTEST_SKIP() << "no display: run under xvfb-run";
    ASSERT_TRUE(host->loaded);
    host->opener.opened.clear();
    host->decided.clear();
    host->framed_documents.clear();
    host->downloads_done.clear();
    host->dialogs.requests.clear();
  }

  // Runs an async function body in the page (in the script world `world`, the page's own when
  // null) and gives its JSON result.
  static json run_js(const std::string& body, const char* world = nullptr) {
    struct Result {
      bool done = false;
      json value;
    };
    // On the heap, kept by the callback: an answer may come after this call has given up.
    auto result = std::make_shared<Result>();
    webkit_web_view_call_async_javascript_function(
        host->view, body.c_str(), -1, nullptr, world, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* res, gpointer data) {
          std::unique_ptr<std::shared_ptr<Result>> keep(static_cast<std::shared_ptr<Result>*>(data));
          Result* r = keep->get();
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &error);
          if (value) {
            char* text = jsc_value_to_json(value, 0);
            r->value = text ? json::parse(text, nullptr, false) : json();
            g_free(text);
            g_object_unref(value);
          } else {
            r->value = json{{"script error", error ? error->message : "?"}};
            if (error) g_error_free(error);
          }
          r->done = true;
        },
        new std::shared_ptr<Result>(result));
    pump_until([&] { return result->done; });
    return result->value;
  }

  static json invoke(const std::string& command, const json& args = json::object()) {
    return run_js("try { return { ok: await window.__KORVEX_HOST__.invoke(" + json(command).dump() + ", " +
                  args.dump() + ") }; } catch (e) { return { error: e }; }");
  }
};

TEST_F(HostWindow, StaysHiddenUntilShown) {
  EXPECT_FALSE(host->visible_before_show);
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(host->window)));
  EXPECT_STREQ(gtk_window_get_title(host->window), "KorVEX Site");
  EXPECT_TRUE(gtk_window_get_resizable(host->window));
  EXPECT_TRUE(gtk_window_get_decorated(host->window));
  int width = 0, height = 0;
  gtk_window_get_default_size(host->window, &width, &height);
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 800);
}

TEST_F(HostWindow, KeepsWebDataInPrivateFolders) {
  for (const char* base : {"/.local/share", "/.cache"}) {
    const auto folder = std::filesystem::path(host->home.str() + base) / "com.korvex.site/webkit";
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
    for (const auto& f : {folder, folder.parent_path()}) {
      EXPECT_EQ(std::filesystem::status(f).permissions() & std::filesystem::perms::all,
                std::filesystem::perms::owner_all) << f;
    }
  }
}

// The page hears every focus change the window tells, in order. The display is shared with other
// tests' windows, so a real change may come between or after the two sent here.
TEST_F(HostWindow, TellsThePageAboutFocusChanges) {
  auto told = std::make_shared<json>(json::array());
  hp::emit_focus_changes(host->window, [told](const std::string& event, const json& payload) {
    told->push_back(payload);
    host->bridge->emit(event, payload);
  });
  run_js("window.__focus = []; await window.__KORVEX_HOST__.listen('window-focus-changed', (e) => "
         "window.__focus.push(e.payload)); return null;");
  for (bool in : {true, false}) {
    GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
    event->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(host->window))));
    event->focus_change.in = in;
    gtk_widget_send_focus_change(GTK_WIDGET(host->window), event);
    gdk_event_free(event);
  }
  json seen;
  pump_until([&] {
    seen = run_js("return window.__focus;");
    return seen.size() >= 2 && seen.size() >= told->size();
  });
  EXPECT_EQ(seen, *told);
  const auto in = std::find(told->begin(), told->end(), json(true));
  EXPECT_NE(std::find(in, told->end(), json(false)), told->end()) << told->dump();
}

TEST_F(HostWindow, ServesThePageFromTheAssetScheme) {
  json page = run_js(R"(
    return {
      href: location.href,
      origin: location.origin,
      secure: window.isSecureContext,
      subtle: typeof crypto.subtle,
      module: !!(window.__fixture && window.__fixture.moduleRan),
      text: document.getElementById('root').textContent,
      locale: await window.__fixture.locale,
      storage: (() => { localStorage.setItem('k', 'v'); return localStorage.getItem('k'); })(),
      cors: await fetch('/locales/zh-CN/nav.json').then((r) => r.headers.get('Access-Control-Allow-Origin')),
    };)");
  EXPECT_EQ(page["href"], "korvex://localhost/index.html") << page.dump();
  EXPECT_EQ(page["origin"], "korvex://localhost");
  EXPECT_EQ(page["secure"], true);
  EXPECT_EQ(page["subtle"], "object");
  EXPECT_EQ(page["module"], true);
  EXPECT_EQ(page["text"], "fixture front end");
  EXPECT_EQ(page["locale"], json::parse(R"({"home":"Home","sites":"Sites"})"));
  EXPECT_EQ(page["storage"], "v");
  EXPECT_EQ(page["cors"], "korvex://localhost");
}

TEST_F(HostWindow, AnswersAndRefusesCommands) {
  EXPECT_EQ(invoke("plugin:app|version"), json::parse(R"({"ok":"0.1.1"})"));
  EXPECT_EQ(invoke("plugin:window|title"), json::parse(R"({"ok":"KorVEX Site"})"));
  EXPECT_EQ(invoke("plugin:window|set_title", {{"value", "x"}}),
            json::parse(R"({"error":"Command plugin:window|set_title not allowed by ACL"})"));
  const json unknown = invoke("no_such_command");
  ASSERT_TRUE(unknown.contains("error")) << unknown.dump();
  EXPECT_EQ(unknown["error"], "Command no_such_command not found");
  EXPECT_EQ(gtk_window_get_title(host->window), std::string("KorVEX Site"));
}

TEST_F(HostWindow, RefusesMalformedMessagesWithTheirReasonAndKeepsServing) {
  const std::string key = json(host->bridge->launch_key()).dump();
  struct Row {
    const char* name;
    std::string message_js;  // the value the page posts, as JavaScript
    const char* error;
  };
  const Row rows[] = {
      {"without the key", "JSON.stringify({cmd: 'plugin:app|version', args: {}})",
       "bridge message refused: unknown sender"},
      {"a wrong key", "JSON.stringify({key: 'x' + " + key + ", cmd: 'plugin:app|version'})",
       "bridge message refused: unknown sender"},
      {"not JSON", "'not json'", "bridge message refused: not a JSON object"},
      {"not a text", "{key: " + key + ", cmd: 'plugin:app|version'}", "bridge message refused: not a JSON text"},
      {"over 16 MiB",
       "JSON.stringify({key: " + key + ", cmd: 'plugin:app|version', args: {pad: 'x'.repeat(16 * 1024 * 1024)}})",
       "bridge message refused: message too large"},
      {"no command", "JSON.stringify({key: " + key + ", args: {}})", "bridge message refused: missing command name"},
      {"command not a text", "JSON.stringify({key: " + key + ", cmd: 5})",
       "bridge message refused: missing command name"},
      {"arguments a list", "JSON.stringify({key: " + key + ", cmd: 'plugin:app|version', args: [1]})",
       "bridge message refused: arguments must be an object"},
      {"arguments a text", "JSON.stringify({key: " + key + ", cmd: 'plugin:app|version', args: 'a'})",
       "bridge message refused: arguments must be an object"},
  };
  for (const Row& r : rows) {
    const json answer = run_js("try { return { ok: await window.webkit.messageHandlers.korvexHost.postMessage(" +
                                   r.message_js + ") }; } catch (e) { return { error: String(e.message) }; }",
                               kBridgeWorld);
    EXPECT_EQ(answer, (json{{"error", r.error}})) << r.name;
  }
  EXPECT_EQ(invoke("plugin:app|version"), json::parse(R"({"ok":"0.1.1"})"));
}

TEST_F(HostWindow, AnswersWindowQueries) {
  struct Row {
    const char* command;
    json args;
    json reply;
  };
  const Row rows[] = {
      {"plugin:window|get_all_windows", json::object(), json::array({"main"})},
      {"plugin:window|is_visible", json::object(), true},
      {"plugin:window|is_resizable", {{"label", "main"}}, true},
      {"plugin:window|is_decorated", json::object(), true},
      {"plugin:window|scale_factor", json::object(), 1},
      {"plugin:window|monitor_from_point", {{"x", 1e300}, {"y", -1e300}}, nullptr},
      {"plugin:webview|get_all_webviews", json::object(), json::parse(R"([{"label":"main","windowLabel":"main"}])")},
  };
  for (const Row& r : rows) EXPECT_EQ(invoke(r.command, r.args), (json{{"ok", r.reply}})) << r.command;

  const json monitor = invoke("plugin:window|monitor_from_point", {{"x", 10}, {"y", 10}});
  GdkRectangle screen{};
  gdk_monitor_get_geometry(gdk_display_get_monitor(gdk_display_get_default(), 0), &screen);
  EXPECT_EQ(monitor["ok"]["size"], (json{{"width", screen.width}, {"height", screen.height}})) << monitor.dump();
  const json size = invoke("plugin:window|inner_size");
  EXPECT_TRUE(size["ok"]["width"].is_number() && size["ok"]["height"].is_number()) << size.dump();
  EXPECT_EQ(invoke("plugin:window|is_visible", {{"label", "other"}}), json::parse(R"({"error":"window not found"})"));
}

// Runs `body` as the page's own script, without a user's gesture: WebKit counts the test's
// scripts as gestures, so the page is loaded again (one more finished load) and a script added
// for the test runs `body` once it has loaded.
void run_as_page_script(const std::string& body) {
  HostWindow::run_js("sessionStorage.setItem('korvex-test-script', " + json(body).dump() + ");"
                     "location.reload(); return null;");
}

// Waits until the navigation policy has been asked about `uri`.
bool policy_asked(const std::string& uri) {
  return pump_until([&] { return std::find(host->decided.begin(), host->decided.end(), uri) != host->decided.end(); });
}

// Where, from `from` on, the main frame first committed a document of another origin (else the end).
std::size_t left_app_at(std::size_t from) {
  for (std::size_t i = from; i < host->load_events.size(); ++i) {
    const auto& [event, uri] = host->load_events[i];
    if (event == WEBKIT_LOAD_COMMITTED && !korvex::host::assets::is_app_uri(uri)) return i;
  }
  return host->load_events.size();
}

// True when, from `from` on, the app page was committed and its load then finished. (A script
// sent into a document that is being replaced never answers: wait for this before asking.)
bool app_page_reloaded(std::size_t from) {
  bool committed = false;
  for (std::size_t i = from; i < host->load_events.size(); ++i) {
    const auto& [event, uri] = host->load_events[i];
    if (event == WEBKIT_LOAD_COMMITTED) committed = korvex::host::assets::is_app_uri(uri);
    if (event == WEBKIT_LOAD_FINISHED && committed) return true;
  }
  return false;
}

// Waits until the view shows the app page with its module run, and says whether the page kept
// `window.__marker` (false: it was loaded afresh).
json app_page_back() {
  json where;
  pump_until([&] {
    where = HostWindow::run_js(
        "if (document.readyState !== 'complete') return null;"
        "return { href: location.href, module: !!(window.__fixture && window.__fixture.moduleRan),"
        "         kept: window.__marker === true };");
    return where.is_object() && where.value("module", false) && korvex::host::assets::is_app_uri(where.value("href", ""));
  });
  return where;
}

// Creates an element in the page and clicks it with real button events.
void create_and_click(const std::string& create_js) {
  const json rect = HostWindow::run_js(create_js + " document.body.prepend(el);"
                                       "const r = el.getBoundingClientRect();"
                                       "return { x: r.x, y: r.y, width: r.width, height: r.height };");
  click_element(host->view, rect);
}

TEST_F(HostWindow, OnlyFramesOfTheSiteServiceLoadAndFramesGetNoBridge) {
  ForeignServer foreign;
  const std::string frame_uri = foreign.origin() + "/frame";
  run_as_page_script("const frame = document.createElement('iframe'); frame.src = " + json(frame_uri).dump() +
                     "; document.body.appendChild(frame);");
  ASSERT_TRUE(policy_asked(frame_uri));
  // The site service's page loads in its frame and finds no message handler to post to.
  json result = run_js(
      "const got = new Promise((resolve) => window.addEventListener('message', (e) => {"
      "  if (e.data && e.data.fromFrame) resolve({ origin: e.origin, result: e.data.result }); }));"
      "const frame = document.createElement('iframe');"
      "frame.src = " + json(host->site.origin() + "/frame").dump() + ";"
      "document.body.appendChild(frame);"
      "return await got;");
  EXPECT_EQ(result, (json{{"origin", host->site.origin()}, {"result", "no handler"}}));
  EXPECT_EQ(foreign.requests(), 0);
  EXPECT_TRUE(host->opener.opened.empty());
}

TEST_F(HostWindow, AppPagesNeverLoadInFrames) {
  const std::string app_page = "korvex://localhost/index.html";
  std::size_t refused = 0;
  // The app page framed by itself, by a site page, and a framed site page that sends itself there.
  // Each time its document is refused when it arrives: the frame keeps what it had, an empty
  // document or the site's page, never the app.
  struct Row {
    const char* name;
    std::string src;
    const char* inside;  // what the app page then finds in the frame
  };
  const Row rows[] = {
      {"framed by the app page", "/index.html", "about:blank"},
      {"framed by a site page", host->site.origin() + "/frames-app", "out of reach"},
      {"a site page going there", host->site.origin() + "/to-app", "out of reach"},
  };
  for (const Row& r : rows) {
    run_js("const f = document.createElement('iframe'); f.id = 'framed'; f.src = " + json(r.src).dump() +
           "; document.body.appendChild(f); return null;");
    ++refused;
    EXPECT_TRUE(pump_until([&] {
      return static_cast<std::size_t>(std::count(host->framed_documents.begin(), host->framed_documents.end(),
                                                 app_page)) >= refused;
    })) << r.name;
    const json inside = run_js(
        "const f = document.getElementById('framed'); let inside;"
        "try { inside = f.contentWindow.location.href; } catch (e) { inside = 'out of reach'; }"
        "f.remove(); return inside;");
    EXPECT_EQ(inside, r.inside) << r.name;
  }
  EXPECT_EQ(app_page_back()["href"], app_page);
}

TEST_F(HostWindow, OnlyTheBridgesOwnScriptWorldSeesTheHandlerAndTheKey) {
  // The page's own scripts call through `__KORVEX_HOST__` but find neither the handler nor the key.
  const json page = run_js(
      "const h = window.webkit && window.webkit.messageHandlers;"
      "return { handler: typeof (h && h.korvexHost), host: Object.keys(window.__KORVEX_HOST__),"
      "         key: document.documentElement.outerHTML.includes(" + json(host->bridge->launch_key()).dump() + ") };");
  EXPECT_EQ(page, json::parse(R"({"handler":"undefined","host":["invoke","listen"],"key":false})"));
  EXPECT_EQ(run_js("return typeof window.webkit.messageHandlers.korvexHost;", kBridgeWorld), "object");
  // Failures arrive as plain texts.
  EXPECT_EQ(run_js("try { await window.__KORVEX_HOST__.invoke('nope'); } catch (e) { return e; } return 'answered';"),
            "Command nope not found");
}

TEST_F(HostWindow, HandsOutsideAddressesToTheOpenerAndStays) {
  struct Row {
    const char* name;
    std::string script;     // run in the page
    std::string click_js;   // or: an element created (as `el`) and clicked with real button events
    const char* click_id;   // or: a fixture element clicked with real button events
    std::string opened;
  };
  ForeignServer elsewhere;
  const std::string web = elsewhere.origin() + "/frame";
  const Row rows[] = {
      {"blank link", "", "", "external", "https://example.com/docs"},
      {"scripted click on a blank link", "document.getElementById('external').click();", "", nullptr,
       "https://example.com/docs"},
      {"launcher address", "location.href = 'korvex-launcher://product/site?action=upgrade';", "", nullptr,
       "korvex-launcher://product/site?action=upgrade"},
      {"launcher link in a new window", "", "", "launcher", "korvex-launcher://product/site?action=upgrade"},
      {"a user's click on a web link", "",
       "const el = document.createElement('a'); el.href = " + json(web).dump() + "; el.textContent = 'plain';",
       nullptr, web},
      {"window.open from a user's click", "",
       "const el = document.createElement('button'); el.textContent = 'open';"
       "el.onclick = () => window.open(" + json(web).dump() + ");",
       nullptr, web},
  };
  for (const Row& r : rows) {
    host->opener.opened.clear();
    run_js("window.__marker = true; return null;");
    if (r.click_id) {
      const json rect = run_js("const r = document.getElementById(" + json(r.click_id).dump() +
                               ").getBoundingClientRect(); return { x: r.x, y: r.y, width: r.width, height: r.height };");
      click_element(host->view, rect);
    } else if (!r.click_js.empty()) {
      create_and_click(r.click_js);
    } else {
      run_js(r.script + " return null;");
    }
    EXPECT_TRUE(pump_until([] { return !host->opener.opened.empty(); })) << r.name;
    const json where = app_page_back();  // also lets any second hand-over of the same click arrive
    EXPECT_EQ(host->opener.opened, std::vector<std::string>{r.opened}) << r.name;
    EXPECT_EQ(where["href"], "korvex://localhost/index.html") << r.name;
    EXPECT_EQ(where["kept"], true) << r.name;
  }
  EXPECT_EQ(elsewhere.requests(), 0);
}

// Only the user's own click reaches the desktop: a page of the site service in a frame clicks links,
// opens windows, submits a form or moves itself to a mail address, with no input or in the handler
// of the user's click (and again a task later). Without input nothing is opened; a user's click
// opens one address at most; and so does the next click.
TEST_F(HostWindow, OnlyTheUsersOwnClickInAFrameReachesTheOpener) {
  struct Row {
    const char* mode;  // the page's query: <when>-<what>
    std::vector<std::string> opened;  // by one click (or none, for "load-")
    const char* decided = nullptr;    // an address decided after "done" (a refresh's), waited for
  };
  const Row rows[] = {
      {"load-links", {}},
      {"load-blank", {}},
      {"load-opens", {}},
      {"load-tel", {}},
      {"load-location", {}},
      {"load-form", {}},
      {"load-refresh", {}, "mailto:refresh@example.com"},
      {"click-links", {"https://example.com/0"}},
      {"click-blank", {"https://example.com/blank0"}},
      {"click-opens", {"https://example.com/window0"}},
      {"click-tel", {"tel:123"}},
      {"click-location", {"mailto:team@example.com"}},
      {"click-form", {}},
      {"click-refresh", {}, "mailto:refresh@example.com"},
      {"click-link", {"https://example.com/own"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mode);
    run_js("document.getElementById('clicks')?.remove(); window.onmessage = null; return null;");
    host->opener.opened.clear();
    host->decided.clear();
    const std::string address = host->site.origin() + "/clicks?" + r.mode;
    // The frame covers the top left of the page; "done" is noted when its page says so.
    const json rect = run_js(
        "window.__done = 0; window.__ready = false;"
        "window.onmessage = (e) => { if (e.data === 'done') window.__done += 1; if (e.data === 'ready') window.__ready = true; };"
        "const f = document.createElement('iframe'); f.id = 'clicks'; f.src = " + json(address).dump() + ";"
        "f.style.cssText = 'position:fixed;top:0;left:0;width:400px;height:300px;border:0;z-index:2147483647';"
        "document.body.appendChild(f);"
        "const b = f.getBoundingClientRect(); return { x: b.x, y: b.y, width: b.width, height: b.height };");
    ASSERT_TRUE(rect.is_object()) << rect.dump();
    ASSERT_TRUE(pump_until([&] { return run_js("return window.__ready;") == json(true); }));
    const bool by_click = std::string_view(r.mode).starts_with("click-");
    for (int click = 1; click <= (by_click ? 2 : 0); ++click) {
      click_element(host->view, rect);
      ASSERT_TRUE(pump_until([&] { return run_js("return window.__done;") == json(click); }));
    }
    if (!by_click) ASSERT_TRUE(pump_until([&] { return run_js("return window.__done;") == json(1); }));
    if (r.decided != nullptr) {
      ASSERT_TRUE(pump_until([&] { return std::ranges::find(host->decided, r.decided) != host->decided.end(); }));
    }
    // Every navigation the page started was decided before its "done" arrived; the opener has
    // what it was given, once for each click.
    std::vector<std::string> expected;
    for (int click = 0; click < (by_click ? 2 : 0); ++click) expected.insert(expected.end(), r.opened.begin(), r.opened.end());
    EXPECT_EQ(host->opener.opened, expected);
  }
}

// The app's own page: a link its script clicks with no input (here on a message of a frame) opens
// nothing; the user's click on such a link opens it.
TEST_F(HostWindow, ALinkTheAppPageClicksWithoutInputOpensNothing) {
  run_js("document.querySelectorAll('iframe').forEach((f) => f.remove()); return null;");
  host->opener.opened.clear();
  EXPECT_EQ(run_js("const a = document.createElement('a'); a.id = 'scripted'; a.href = 'https://example.com/scripted';"
                   "a.textContent = 'scripted'; a.style.cssText = 'position:fixed;top:0;left:0;z-index:2147483647';"
                   "document.body.prepend(a);"
                   "const clicked = new Promise((r) => window.addEventListener('message', (e) => {"
                   "  if (e.data === 'click it') { a.click(); a.click(); r(true); } }, { once: true }));"
                   "const f = document.createElement('iframe'); f.srcdoc = \"<script>parent.postMessage('click it', '*')</\" + \"script>\";"
                   "document.body.appendChild(f); return await clicked;"),
            json(true));
  EXPECT_EQ(app_page_back()["href"], "korvex://localhost/index.html");
  EXPECT_TRUE(host->opener.opened.empty());
  const json rect = run_js("const r = document.getElementById('scripted').getBoundingClientRect();"
                           "return { x: r.x, y: r.y, width: r.width, height: r.height };");
  click_element(host->view, rect);
  EXPECT_TRUE(pump_until([] { return !host->opener.opened.empty(); }));
  EXPECT_EQ(host->opener.opened, std::vector<std::string>{"https://example.com/scripted"});
  run_js("document.getElementById('scripted').remove(); document.querySelectorAll('iframe').forEach((f) => f.remove()); return null;");
}

TEST_F(HostWindow, TheMainFrameNeverLeavesTheApp) {
  ForeignServer elsewhere;
  enum class Outcome {
    RefusedAtOnce,      // refused before any request: the page never changes
    RefusedAtResponse,  // refused when its document arrived: the page never changes
    Replaced,           // committed (about:blank has nothing to refuse), then the app page comes back
  };
  struct Row {
    const char* name;
    std::string uri;  // where the page sends its main frame
    bool form;        // by a form's POST (from a user's click) instead of a page script
    Outcome outcome;
  };
  const Row rows[] = {
      {"about:blank", "about:blank", false, Outcome::Replaced},
      {"a data: document", "data:text/html,<p>elsewhere</p>", false, Outcome::RefusedAtResponse},
      {"a web address by script", elsewhere.origin() + "/frame", false, Outcome::RefusedAtOnce},
      {"a redirect to data:", elsewhere.origin() + "/redirect?data:text/html,x", false, Outcome::RefusedAtOnce},
      {"a redirect to about:blank", elsewhere.origin() + "/redirect?about:blank", false, Outcome::RefusedAtOnce},
      {"a redirect to file:", elsewhere.origin() + "/redirect?file:///etc/hostname", false, Outcome::RefusedAtOnce},
      {"a redirect to another app path", elsewhere.origin() + "/redirect?korvex://localhost/other", false,
       Outcome::RefusedAtOnce},
      {"another host of the app scheme", "korvex://other/index.html", false, Outcome::RefusedAtOnce},
      // A frame origin: its request goes out (the policy cannot tell frames apart), its document not in.
      {"the site service's page", host->site.origin() + "/frame", false, Outcome::RefusedAtResponse},
      {"a form posted elsewhere", elsewhere.origin() + "/frame", true, Outcome::RefusedAtOnce},
  };
  for (const Row& r : rows) {
    host->decided.clear();
    const int finished = host->loads_finished;
    const std::size_t events = host->load_events.size();
    const int loads = (r.form ? 0 : 1) + (r.outcome == Outcome::RefusedAtResponse ? 1 : 0);
    const std::string go = "window.__marker = true; ";
    if (r.form) {
      run_js(go + "const f = document.createElement('form'); f.method = 'post'; f.action = " + json(r.uri).dump() + ";"
             "const i = document.createElement('input'); i.name = 'secret'; i.value = 'body'; f.appendChild(i);"
             "document.body.appendChild(f); f.submit(); return null;");
    } else {
      run_as_page_script(go + "location.href = " + json(r.uri).dump() + ";");
    }
    ASSERT_TRUE(policy_asked(r.uri)) << r.name;
    ASSERT_TRUE(pump_until([&] { return host->loads_finished >= finished + loads; })) << r.name;
    if (r.outcome == Outcome::Replaced) {
      ASSERT_TRUE(pump_until([&] { return app_page_reloaded(left_app_at(events)); })) << r.name;
    }
    const json where = app_page_back();
    EXPECT_EQ(where["href"], "korvex://localhost/index.html") << r.name;
    EXPECT_EQ(where["module"], true) << r.name;
    EXPECT_EQ(where["kept"], r.outcome != Outcome::Replaced) << r.name;
    EXPECT_EQ(invoke("plugin:app|version"), json::parse(R"({"ok":"0.1.1"})")) << r.name;
  }
  EXPECT_EQ(elsewhere.requests(), 0);
  EXPECT_TRUE(host->opener.opened.empty());
}

// The web process's id: the child of this process that WebKit started for the page.
pid_t web_process_id() {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string name = line.substr(open + 1, close - open - 1);
    int parent = 0;
    char state = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) != 2) continue;
    if (parent == ::getpid() && name.rfind("WebKitWebProces", 0) == 0 && state != 'Z') {
      return static_cast<pid_t>(std::stol(entry.path().filename().string()));
    }
  }
  return 0;
}

TEST_F(HostWindow, TheAppPageComesBackWhenTheWebProcessEnds) {
  const pid_t web = web_process_id();
  ASSERT_GT(web, 0);
  run_js("window.__marker = true; return null;");
  const std::size_t events = host->load_events.size();
  ASSERT_EQ(::kill(web, SIGKILL), 0);
  ASSERT_TRUE(pump_until([&] { return app_page_reloaded(events); }));
  const json where = app_page_back();
  EXPECT_EQ(where["href"], "korvex://localhost/index.html");
  EXPECT_EQ(where["module"], true);
  EXPECT_EQ(where["kept"], false);
  EXPECT_EQ(invoke("plugin:app|version"), json::parse(R"({"ok":"0.1.1"})"));
}

TEST_F(HostWindow, AFrameRedirectedToAFileEndsTheWebProcessOnceAndThePageComesBackAsItWas) {
  const auto frame = [](const std::string& uri) {
    run_js("const f = document.createElement('iframe'); f.src = " + json(uri).dump() +
           "; document.body.appendChild(f); return null;");
  };
  // The page is on another of its addresses and keeps its screen in its history entry.
  run_js("history.replaceState({ screen: 'editor' }, '', '/sites?site=tea'); window.__marker = true; return null;");
  const pid_t first = web_process_id();
  ASSERT_GT(first, 0);
  const int requests = host->ending_site.requests();
  const std::size_t events = host->load_events.size();
  // WebKit ends the web process for this frame (no hook can refuse the redirect before).
  frame(host->ending_site.origin() + "/redirect?file:///etc/hostname");
  ASSERT_TRUE(pump_until([&] { return app_page_reloaded(events); }));
  const json where = app_page_back();
  EXPECT_EQ(where["href"], "korvex://localhost/sites?site=tea");
  EXPECT_EQ(where["kept"], false);
  EXPECT_EQ(run_js("return history.state;"), json::parse(R"({"screen":"editor"})"));
  const pid_t second = web_process_id();
  EXPECT_NE(second, first);

  // Nothing of that site loads in a frame again, whatever its page or query (a page that framed a
  // new address each time would end every web process), and each refusal is told; the other
  // site's pages load.
  host->framed_documents.clear();
  host->refused_frame_origins.clear();
  host->refusal_reasons.clear();
  for (const std::string& refused : {host->ending_site.origin() + "/redirect?file:///etc/passwd",
                                     host->ending_site.origin() + "/frame"}) {
    frame(refused);
    ASSERT_TRUE(policy_asked(refused));
  }
  frame(host->site.origin() + "/frame");
  ASSERT_TRUE(pump_until([&] { return !host->framed_documents.empty(); }));
  EXPECT_EQ(host->framed_documents, std::vector<std::string>{host->site.origin() + "/frame"});
  EXPECT_EQ(host->refused_frame_origins, (std::vector<std::string>{host->ending_site.origin(), host->ending_site.origin()}));
  EXPECT_EQ(host->refusal_reasons, (std::vector<korvex::host::navigation::FrameRefusalReason>(
                                       2, korvex::host::navigation::FrameRefusalReason::kLocalFile)));
  EXPECT_EQ(host->ending_site.requests(), requests + 1) << "the redirect once";
  EXPECT_EQ(web_process_id(), second);
  EXPECT_EQ(invoke("plugin:app|version"), json::parse(R"({"ok":"0.1.1"})"));
  run_js("history.replaceState(null, '', '/index.html'); document.querySelectorAll('iframe').forEach((f) => f.remove());"
         "return null;");
}

// A stand-in for a driver's automation session: an object whose end the host follows.
GObject* new_session() { return G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr)); }

TEST_F(HostWindow, AnAutomationSessionThatEndsWithTheWebProcessLeavesTheProgramRunning) {
  auto closed = std::make_shared<int>(0);
  // As WebKit does, the session goes while the ended web process is being reported, before the
  // host hears of it (this handler is connected first).
  auto session = std::make_shared<GObject*>(nullptr);
  const gulong drop = g_signal_connect(host->view, "web-process-terminated",
                                       G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
                                         auto* held = static_cast<GObject**>(data);
                                         if (*held) g_object_unref(std::exchange(*held, nullptr));
                                       }),
                                       session.get());
  korvex::host::window::end_with_automation_sessions(host->view, [closed] { ++*closed; });

  *session = new_session();
  korvex::host::window::follow_automation_session(host->view, *session);
  const pid_t web = web_process_id();
  ASSERT_GT(web, 0);
  const std::size_t events = host->load_events.size();
  ASSERT_EQ(::kill(web, SIGKILL), 0);
  ASSERT_TRUE(pump_until([&] { return app_page_reloaded(events); }));
  EXPECT_EQ(*session, nullptr);
  EXPECT_EQ(app_page_back()["module"], true);
  EXPECT_EQ(*closed, 0) << "a session that ended with the web process is no close";

  // A new session takes over; closing it ends the program.
  GObject* next = new_session();
  korvex::host::window::follow_automation_session(host->view, next);
  g_object_unref(next);
  ASSERT_TRUE(pump_until([&] { return *closed > 0; }));
  EXPECT_EQ(*closed, 1);
  EXPECT_EQ(invoke("plugin:app|version"), json::parse(R"({"ok":"0.1.1"})"));

  // A session closed long after the web process last ended is a close as well.
  *session = new_session();
  korvex::host::window::follow_automation_session(host->view, *session);
  g_object_unref(std::exchange(*session, nullptr));
  ASSERT_TRUE(pump_until([&] { return *closed > 1; }));
  EXPECT_EQ(*closed, 2);

  g_signal_handler_disconnect(host->view, drop);
  korvex::host::window::end_with_automation_sessions(host->view, [] {});
}

// Waits until `count` downloads have finished (or failed).
bool downloads_done(std::size_t count) { return pump_until([&] { return host->downloads_done.size() >= count; }); }

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(HostWindow, OnlyThePagesOwnDownloadsAreSavedAndOnlyWhereTheUserSaid) {
  namespace fs = std::filesystem;
  const fs::path home = host->home.str();
  const fs::path downloads = home / "Downloads";
  for (const fs::path& f : {home / "important.txt", downloads / "important.txt", downloads / "report.csv"}) {
    korvex::testing::write_file(f, "kept " + f.string());
  }
  const auto kept = [&](const fs::path& f) { return korvex::testing::read_file(f) == "kept " + f.string(); };
  ForeignServer foreign;

  // Not the page's: a foreign attachment, asked for outside the page.
  webkit_web_view_download_uri(host->view, (foreign.origin() + "/attachment").c_str());
  ASSERT_TRUE(downloads_done(1));
  EXPECT_TRUE(host->dialogs.requests.empty());

  // The page's own, cancelled in the dialog, then one whose data is gone before it is read.
  const std::string save_blob =
      "const el = document.createElement('a'); el.download = 'report.csv';"
      "el.href = URL.createObjectURL(new Blob(['new,data'], { type: 'text/csv' }));";
  run_js(save_blob + " el.click(); return null;");
  ASSERT_TRUE(downloads_done(2));
  ASSERT_EQ(host->dialogs.requests.size(), 1u);
  EXPECT_TRUE(host->dialogs.requests[0].save);
  EXPECT_EQ(host->dialogs.requests[0].default_path, (downloads / "report.csv").string());

  // Saved over an existing file the user chose (the real dialog asks before it answers).
  host->dialogs.picks.push_back({(downloads / "report.csv").string()});
  run_js(save_blob + " el.click(); return null;");
  ASSERT_TRUE(downloads_done(3));
  EXPECT_EQ(korvex::testing::read_file(downloads / "report.csv"), "new,data");

  EXPECT_TRUE(kept(home / "important.txt"));
  EXPECT_TRUE(kept(downloads / "important.txt"));
  EXPECT_EQ(names_in(downloads), (std::vector<std::string>{"important.txt", "report.csv"}));
}

TEST_F(HostWindow, LongAddressesAndDeepArgumentsAreRefusedAndThePageGoesOn) {
  const std::string long_address = "https://example.com/" + std::string(60 * 1024, 'a');
  const json opened = invoke("plugin:shell|open", {{"path", long_address}});
  EXPECT_EQ(opened, (json{{"error", "address too long to open: " + std::to_string(long_address.size()) +
                                        " bytes, at most 32768"}}));
  // A user's click on such a link in a new window.
  create_and_click("const el = document.createElement('a'); el.target = '_blank'; el.textContent = 'long';"
                   "el.href = " + json(long_address).dump() + ";");
  // Sent as text: the page's own JSON writer gives up long before.
  const json rid = invoke("plugin:store|load", {{"path", "deep.json"}});
  ASSERT_TRUE(rid.contains("ok")) << rid.dump();
  const json deep = run_js(
      "try { return { ok: await window.webkit.messageHandlers.korvexHost.postMessage('{\"key\":' + " +
          json(json(host->bridge->launch_key()).dump()).dump() +
          " + ',\"cmd\":\"plugin:store|set\",\"args\":{\"rid\":" + rid["ok"].dump() +
          ",\"key\":\"k\",\"value\":' + '['.repeat(100000) + ']'.repeat(100000) + '}}') };"
          "} catch (e) { return { error: String(e.message) }; }",
      kBridgeWorld);
  EXPECT_EQ(deep, (json{{"error", "invalid args `value` for command `set`: nested deeper than 128 levels"}}));
  EXPECT_EQ(app_page_back()["href"], "korvex://localhost/index.html");
  EXPECT_TRUE(host->opener.opened.empty());
}

}  // namespace
