// The host layer in a real window under X: the fixture front end served from the asset scheme,
// the bridge with the plug-in router behind it, and the navigation policy with a recording opener.
// Needs a display (ctest runs it under xvfb-run); skips itself without one.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

#include "host/bridge/bridge.h"
#include "host/bridge/commands.h"
#include "host/config/context.h"
#include "host/config/context_data.h"
#include "host/navigation/navigation_policy.h"
#include "host/plugins/router.h"
#include "host/plugins/window.h"
#include "host_test_support.h"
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

using korvex::testing::RecordingOpener;

class NoDialogs : public hp::DialogPresenter {
 public:
  void choose(const hp::FileDialogRequest&, std::function<void(std::vector<std::string>)> done) override { done({}); }
  void message(const hp::MessageRequest&, std::function<void(bool)> done) override { done(true); }
};

// Runs the main loop until `done` holds or a generous limit passes (the limit only ends a hung run).
bool pump_until(const std::function<bool()>& done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    g_main_context_iteration(nullptr, FALSE);
    if (!g_main_context_pending(nullptr)) g_usleep(1000);
  }
  return true;
}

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
  SoupServer* server_ = nullptr;
  int port_ = 0;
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
  NoDialogs dialogs;
  std::unique_ptr<hp::PluginRouter> router;
  bool visible_before_show = true;
  bool loaded = false;
};

Host* host = nullptr;

class HostWindow : public ::testing::Test {
 protected:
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
    korvex::host::navigation::attach_navigation_policy(host->view, host->opener);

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
                       if (e == WEBKIT_LOAD_FINISHED) host->loaded = true;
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
  }

  // Runs an async function body in the page and gives its JSON result.
  static json run_js(const std::string& body) {
    struct Result {
      bool done = false;
      json value;
    } result;
    webkit_web_view_call_async_javascript_function(
        host->view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* res, gpointer data) {
          auto* r = static_cast<Result*>(data);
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
        &result);
    pump_until([&] { return result.done; });
    return result.value;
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

TEST_F(HostWindow, TellsThePageAboutFocusChanges) {
  hp::emit_focus_changes(host->window, [](const std::string& event, const json& payload) {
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
    return seen.size() >= 2;
  });
  EXPECT_EQ(seen, json::parse("[true,false]"));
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
                               r.message_js + ") }; } catch (e) { return { error: String(e.message) }; }");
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

TEST_F(HostWindow, AForeignFrameCannotReachTheHost) {
  ForeignServer foreign;
  json result = run_js(
      "const got = new Promise((resolve) => window.addEventListener('message', (e) => {"
      "  if (e.data && e.data.fromFrame) resolve({ origin: e.origin, result: e.data.result }); }));"
      "const frame = document.createElement('iframe');"
      "frame.src = " + json(foreign.origin() + "/frame").dump() + ";"
      "document.body.appendChild(frame);"
      "return await got;");
  EXPECT_EQ(result["origin"], foreign.origin());
  ASSERT_TRUE(result["result"].is_string()) << result.dump();
  EXPECT_EQ(result["result"].get<std::string>().rfind("refused: ", 0), 0u) << result.dump();
  EXPECT_TRUE(host->opener.opened.empty());
}

TEST_F(HostWindow, HandsOutsideAddressesToTheOpenerAndStays) {
  struct Row {
    const char* name;
    std::string script;
    std::string opened;
    const char* click = nullptr;  // an element clicked with real button events instead
  };
  ForeignServer elsewhere;
  const Row rows[] = {
      {"blank link", "", "https://example.com/docs", "external"},
      {"scripted click on a blank link", "document.getElementById('external').click();", "https://example.com/docs"},
      {"launcher link", "location.href = 'korvex-launcher://product/site?action=upgrade';",
       "korvex-launcher://product/site?action=upgrade"},
      {"web address in the main frame", "location.href = " + json(elsewhere.origin() + "/frame").dump() + ";",
       elsewhere.origin() + "/frame"},
      {"launcher link in a new window", "", "korvex-launcher://product/site?action=upgrade", "launcher"},
  };
  for (const Row& r : rows) {
    host->opener.opened.clear();
    if (r.click) {
      const json rect = run_js("const r = document.getElementById(" + json(r.click).dump() +
                               ").getBoundingClientRect(); return { x: r.x, y: r.y, width: r.width, height: r.height };");
      click_element(host->view, rect);
    } else {
      run_js(r.script + " return null;");
    }
    EXPECT_TRUE(pump_until([] { return !host->opener.opened.empty(); })) << r.name;
    // Let any navigation the page started settle before looking at where the page is.
    const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    pump_until([&] { return std::chrono::steady_clock::now() > settle; });
    EXPECT_EQ(host->opener.opened, std::vector<std::string>{r.opened}) << r.name;
    json where = run_js("return { href: location.href, module: !!(window.__fixture && window.__fixture.moduleRan) };");
    EXPECT_EQ(where["href"], "korvex://localhost/index.html") << r.name;
    EXPECT_EQ(where["module"], true) << r.name;
  }
}

}  // namespace
