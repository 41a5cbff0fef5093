// Frames end the web process at most twice per run, whatever their pages do first: a real view
// with the navigation policy and the web process extension, the app's fixture page in its main
// frame, and a loopback site whose pages it may frame. Each case is one run (a view of its own)
// in which the app page keeps framing the site's page, as the page editor's preview does after
// every reload, until the view refuses the site. Needs a display (ctest runs it under xvfb-run).
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>
#include <sys/types.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/assets/asset_server.h"
#include "host/config/context.h"
#include "host/config/context_data.h"
#include "host/navigation/navigation_policy.h"
#include "host/watchdog/page_watchdog.h"
#include "host_test_support.h"
#include "main_loop.h"
#include "recording_opener.h"

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libjavascriptcoregtk-4.1.so\n";
}

namespace {

using json = nlohmann::json;
using korvex::host::navigation::FrameRefusalReason;
using korvex::testing::pump_until;

// The site's page: runs the case's first move, then frames a fresh address of the site, which the
// site redirects to a file: address. Helpers: frame(src), asked() (resolves once the site has had
// a "/held" or "/nocontent" request), spend() (has WebKit refuse a local image).
constexpr const char* kSitePage = R"(<!doctype html><body><script>
const frame = (src) => { const f = document.createElement('iframe'); f.src = src; document.body.appendChild(f); return f; };
const asked = () => fetch('/asked');
const spend = () => new Promise((done) => {
  const image = new Image(); image.onerror = image.onload = done;
  image.src = 'file:///etc/hostname?' + Math.random(); document.body.appendChild(image);
});
(async () => {
  FIRST_MOVE
  frame('/fresh/' + Math.random().toString(36).slice(2));
})();
</script></body>)";

// What the site's "/page/<name>" pages can do, on a message from the app page: loop for good (after
// telling the site so: "/looping"), or keep the page busy in short turns for a few seconds and then
// say it is done ("/done"). "/page/loops-at-once" loops as it loads.
constexpr const char* kPageScripts = R"(
const tell = (path) => { const x = new XMLHttpRequest(); x.open('GET', path, false); x.send(); };
const loop = () => { tell('/looping'); for (;;) {} };
const busy = (turns) => {
  if (turns === 0) return tell('/done');
  const until = Date.now() + 200; while (Date.now() < until) {}
  setTimeout(() => busy(turns - 1), 0);
};
// Blocks for 11 s at a time, answering briefly between blocks, for good.
const slices = () => {
  const until = Date.now() + 11000; while (Date.now() < until) {}
  setTimeout(slices, 0);
};
addEventListener('message', (e) => {
  if (e.data === 'loop') loop();
  if (e.data === 'busy') busy(25);
  if (e.data === 'slices') { tell('/looping'); slices(); }
});
)";

// The site's "/local/<kind>" page: frames a document of no server's (kind "data", "blob" or
// "srcdoc"), or moves its own frame to one ("self-data", "self-blob"), that tells the site it
// loops ("/looping") and loops for good.
constexpr const char* kLocalFramePage = R"(<!doctype html><body><p>site page</p><script>
const kind = KIND;
const looping = '<script>fetch(' + JSON.stringify(location.origin + '/looping') +
  ', { mode: "no-cors" }).then(() => { for (;;) {} });</' + 'script>';
const f = document.createElement('iframe');
if (kind === 'data') f.src = 'data:text/html,' + encodeURIComponent(looping);
if (kind === 'blob') f.src = URL.createObjectURL(new Blob([looping], { type: 'text/html' }));
if (kind === 'srcdoc') f.srcdoc = looping;
if (kind.startsWith('self-')) {
  // The page moves its own frame to such a document.
  location.href = kind === 'self-data' ? 'data:text/html,' + encodeURIComponent(looping)
                                       : URL.createObjectURL(new Blob([looping], { type: 'text/html' }));
} else {
  document.body.appendChild(f);
}
</script></body>)";

// The site: "/site?<move>" its page, "/held..." never answered, "/nocontent" 204, "/asked" answered
// once a held or 204 request has come, "/fresh/..." 302 to file:///etc/hostname, "/gate" held until
// open_gate(), "/page/<name>" a page of kPageScripts, "/looping" and "/done" counted, else a plain page.
class Site {
 public:
  explicit Site(std::vector<std::pair<std::string, std::string>> moves) : moves_(std::move(moves)) {
    server_ = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(server_, nullptr, &Site::handle, this, nullptr);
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
  ~Site() {
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }
  Site(const Site&) = delete;
  Site& operator=(const Site&) = delete;

  [[nodiscard]] const std::string& origin() const { return origin_; }
  [[nodiscard]] int fresh_requests() const { return fresh_; }
  [[nodiscard]] int held_requests() const { return held_; }
  [[nodiscard]] int looping() const { return looping_; }
  [[nodiscard]] int gate_requests() const { return static_cast<int>(gated_.size()) + gate_answered_; }
  [[nodiscard]] int done() const { return done_; }
  [[nodiscard]] int focused() const { return focused_; }
  [[nodiscard]] int blurred() const { return blurred_; }
  // Answers every request held at "/gate".
  void open_gate() {
    for (SoupServerMessage* gated : gated_) {
      static const char kPage[] = "<!doctype html><p>through the gate</p>";
      soup_server_message_set_status(gated, 200, nullptr);
      soup_server_message_set_response(gated, "text/html", SOUP_MEMORY_STATIC, kPage, sizeof kPage - 1);
      soup_server_message_unpause(gated);
      ++gate_answered_;
    }
    gated_.clear();
  }

 private:
  static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
    auto* self = static_cast<Site*>(data);
    const std::string_view p = path;
    if (p == "/site") {
      const char* query = g_uri_get_query(soup_server_message_get_uri(message));
      char* move_name = query != nullptr ? g_uri_unescape_string(query, nullptr) : nullptr;
      std::string page = kSitePage;
      std::string first_move;
      for (const auto& [name, move] : self->moves_) {
        if (move_name != nullptr && name == move_name) first_move = move;
      }
      g_free(move_name);
      page.replace(page.find("FIRST_MOVE"), 10, first_move);
      soup_server_message_set_status(message, 200, nullptr);
      soup_server_message_set_response(message, "text/html", SOUP_MEMORY_COPY, page.data(), page.size());
    } else if (p.starts_with("/held")) {
      ++self->held_;
      soup_server_message_pause(message);  // in flight until the server goes
      self->asked();
    } else if (p == "/nocontent") {
      soup_server_message_set_status(message, 204, nullptr);
      self->asked();
    } else if (p == "/asked") {
      if (self->asked_) {
        soup_server_message_set_status(message, 200, nullptr);
      } else {
        soup_server_message_pause(message);
        self->waiting_.push_back(message);
      }
    } else if (p == "/gate") {
      soup_server_message_pause(message);
      self->gated_.push_back(message);
    } else if (p == "/focused" || p == "/blurred") {
      ++(p == "/focused" ? self->focused_ : self->blurred_);
      soup_server_message_set_status(message, 204, nullptr);
    } else if (p == "/looping" || p == "/done") {
      // Asked for by a page's script, synchronously, right before it loops (or when its work is done).
      ++(p == "/looping" ? self->looping_ : self->done_);
      soup_message_headers_append(soup_server_message_get_response_headers(message), "Access-Control-Allow-Origin", "*");
      soup_server_message_set_status(message, 204, nullptr);
    } else if (p.starts_with("/page/")) {
      std::string page = std::string("<!doctype html><body><script>") + kPageScripts + "</script><p>page</p><script>";
      page += std::string(p.substr(6)) == "loops-at-once" ? "loop();" : "";
      page += "</script></body>";
      soup_server_message_set_status(message, 200, nullptr);
      soup_server_message_set_response(message, "text/html", SOUP_MEMORY_COPY, page.data(), page.size());
    } else if (p == "/stealer") {
      // Opens a window and clicks a link of its own when it loses the focus; its own link at the top left.
      static const char kPage[] =
          "<!doctype html><body style='margin:0;height:150px'>"
          "<a id=own href='https://example.com/link-own' style='display:block;width:60px;height:30px'>own</a>"
          "<a id=l href='https://example.com/link-stolen'>x</a><script>"
          "addEventListener('focus', () => fetch('/focused'));"
          "addEventListener('blur', () => { window.open('https://example.com/window-stolen');"
          " document.getElementById('l').click(); fetch('/blurred'); });"
          "</script></body>";
      soup_server_message_set_status(message, 200, nullptr);
      soup_server_message_set_response(message, "text/html", SOUP_MEMORY_STATIC, kPage, sizeof kPage - 1);
    } else if (p.starts_with("/local/")) {
      std::string page = kLocalFramePage;
      page.replace(page.find("KIND"), 4, "'" + std::string(p.substr(7)) + "'");
      soup_server_message_set_status(message, 200, nullptr);
      soup_server_message_set_response(message, "text/html", SOUP_MEMORY_COPY, page.data(), page.size());
    } else if (p.starts_with("/names/")) {
      // A site's page that frames a page of the same origin naming the site "cafe": one the site
      // redirects to a file: address ("file"), or a plain one, and then loops for good ("hang").
      const bool hang = p.substr(7) == "hang";
      std::string page = std::string("<!doctype html><body><p>names another site</p><script>") + kPageScripts +
                         "const f = document.createElement('iframe');"
                         "f.src = '" + (hang ? "/plain" : "/fresh/named") + "?preview=1&site=cafe';" +
                         (hang ? "f.onload = loop;" : "") + "document.body.appendChild(f);</script></body>";
      soup_server_message_set_status(message, 200, nullptr);
      soup_server_message_set_response(message, "text/html", SOUP_MEMORY_COPY, page.data(), page.size());
    } else if (p.starts_with("/fresh/")) {
      ++self->fresh_;
      soup_server_message_set_redirect(message, 302, "file:///etc/hostname");
    } else {
      static const char kPlain[] = "<!doctype html><p>plain</p>";
      soup_server_message_set_status(message, 200, nullptr);
      soup_server_message_set_response(message, "text/html", SOUP_MEMORY_STATIC, kPlain, sizeof kPlain - 1);
    }
  }

  void asked() {
    asked_ = true;
    for (SoupServerMessage* waiting : waiting_) {
      soup_server_message_set_status(waiting, 200, nullptr);
      soup_server_message_unpause(waiting);
    }
    waiting_.clear();
  }

  std::vector<std::pair<std::string, std::string>> moves_;
  SoupServer* server_ = nullptr;
  std::string origin_;
  bool asked_ = false;
  std::vector<SoupServerMessage*> waiting_;
  int fresh_ = 0;
  int held_ = 0;
  int looping_ = 0;
  int done_ = 0;
  int focused_ = 0;
  int blurred_ = 0;
  int gate_answered_ = 0;
  std::vector<SoupServerMessage*> gated_;
};

struct Shared {
  korvex::testing::TempDir home;
  korvex::host::config::AppContext context;
  WebKitWebContext* web_context = nullptr;
};
Shared* shared = nullptr;

// One run of the program's view: the app page in the main frame, the policy with the site as its
// one frame origin, every end of the web process and every refusal told.
class ViewRun {
 public:
  explicit ViewRun(const std::string& site_origin) {
    view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shared->web_context, nullptr)));
    // In a window, so that it takes input as the program's view does.
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 800, 600);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);
    g_signal_connect(view_, "notify::is-web-process-responsive",
                     G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer data) {
                       if (!webkit_web_view_get_is_web_process_responsive(view)) ++static_cast<ViewRun*>(data)->unresponsive_;
                     }),
                     this);
    g_signal_connect(view_, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
                       ++static_cast<ViewRun*>(data)->ends_;
                     }),
                     this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
                       const char* uri = webkit_web_view_get_uri(view);
                       if (event == WEBKIT_LOAD_FINISHED && uri && korvex::host::assets::is_app_uri(uri))
                         ++static_cast<ViewRun*>(data)->app_loads_;
                     }),
                     this);
    korvex::host::navigation::attach_navigation_policy(
        view_, opener_, korvex::host::config::start_url(shared->context), {site_origin},
        [this](const std::string& origin, const std::string& site, FrameRefusalReason reason) {
          refusals_.emplace_back(origin, reason);
          refused_sites_.push_back(site);
        });
    korvex::host::watchdog::attach_page_watchdog(
        view_, korvex::host::config::start_url(shared->context), korvex::host::navigation::page_frames(view_),
        [this](korvex::host::watchdog::PageGivenUp why) { given_up_.push_back(why); });
    webkit_web_view_load_uri(view_, korvex::host::config::start_url(shared->context).c_str());
    pump_until([&] { return app_loads_ > 0; });
  }
  ~ViewRun() {
    gtk_widget_destroy(window_);
    g_object_unref(view_);
  }
  ViewRun(const ViewRun&) = delete;
  ViewRun& operator=(const ViewRun&) = delete;

  // Frames `src` from the app page, once its load has finished. Each frame has a name of its own:
  // WebKit gives a frame added while the page is being loaded again the address its place in the
  // frame tree had before, unless its name is new.
  void frame(const std::string& src) {
    const json r = run_js("const f = document.createElement('iframe'); f.name = 'f' + Math.random(); f.src = " +
                          json(src).dump() + "; document.body.appendChild(f); return null;");
    EXPECT_TRUE(r.is_null()) << r.dump();
  }

  // Frames `src` from the app page and waits for the frame's load event (its listener is there
  // before the frame is): true once it came.
  bool frame_loads(const std::string& src) {
    return run_js("const f = document.createElement('iframe'); f.name = 'f' + Math.random(); f.src = " + json(src).dump() +
                  "; const loaded = new Promise((r) => f.addEventListener('load', () => r(true), { once: true }));"
                  "document.body.appendChild(f); return await loaded;") == json(true);
  }

  // Runs an async function body in the app page and gives its JSON result.
  json run_js(const std::string& body) {
    struct Result {
      bool done = false;
      json value;
    };
    auto result = std::make_shared<Result>();
    webkit_web_view_call_async_javascript_function(
        view_, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* res, gpointer data) {
          std::unique_ptr<std::shared_ptr<Result>> keep(static_cast<std::shared_ptr<Result>*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &error);
          if (value) {
            char* text = jsc_value_to_json(value, 0);
            (*keep)->value = text ? json::parse(text, nullptr, false) : json();
            g_free(text);
            g_object_unref(value);
          } else {
            (*keep)->value = json{{"script error", error ? error->message : "?"}};
            g_clear_error(&error);
          }
          (*keep)->done = true;
        },
        new std::shared_ptr<Result>(result));
    pump_until([&] { return result->done; });
    return result->value;
  }

  // Frames `src` from the app page and waits for what follows: an end of the web process and the
  // app page loaded again, or a refusal. False for a refusal.
  bool frame_and_wait_for_end(const std::string& src) {
    const int ends = ends_, loads = app_loads_;
    const std::size_t refused = refusals_.size();
    frame(src);
    pump_until([&] { return (ends_ > ends && app_loads_ > loads) || refusals_.size() > refused; });
    return refusals_.size() == refused;
  }

  // Ends the web process from outside (as a crash or a kill would) and waits for the app page again.
  void end_web_process() {
    const int ends = ends_, loads = app_loads_;
    webkit_web_view_terminate_web_process(view_);
    ASSERT_TRUE(pump_until([&] { return ends_ > ends && app_loads_ > loads; }));
  }

  // A key press and release on the view, as the user's: WebKit then checks that the web process answers.
  void press_key() {
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view_));
    GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_window_get_display(window)));
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
      GdkEvent* event = gdk_event_new(type);
      event->key.window = GDK_WINDOW(g_object_ref(window));
      event->key.keyval = GDK_KEY_Shift_L;
      event->key.time = GDK_CURRENT_TIME;
      gdk_event_set_device(event, keyboard);
      gtk_main_do_event(event);
      gdk_event_free(event);
    }
  }

  // Waits for the web process to end and the app page to load again.
  bool wait_for_end_and_app_page(int ends_before, int loads_before) {
    return pump_until([&] { return ends_ > ends_before && app_loads_ > loads_before; });
  }

  [[nodiscard]] int ends() const { return ends_; }
  [[nodiscard]] int app_loads() const { return app_loads_; }
  [[nodiscard]] int unresponsive() const { return unresponsive_; }
  [[nodiscard]] WebKitWebView* view() const { return view_; }
  [[nodiscard]] const std::vector<std::pair<std::string, FrameRefusalReason>>& refusals() const { return refusals_; }
  [[nodiscard]] const std::vector<std::string>& refused_sites() const { return refused_sites_; }
  [[nodiscard]] const std::vector<std::string>& opened() const { return opener_.opened; }
  [[nodiscard]] const std::vector<korvex::host::watchdog::PageGivenUp>& given_up() const { return given_up_; }

 private:
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
  korvex::testing::RecordingOpener opener_;
  int unresponsive_ = 0;
  int ends_ = 0;
  int app_loads_ = 0;
  std::vector<std::pair<std::string, FrameRefusalReason>> refusals_;
  std::vector<std::string> refused_sites_;  // the site of each refusal, empty for the whole origin
  std::vector<korvex::host::watchdog::PageGivenUp> given_up_;
};

class FrameEnds : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display || !gtk_init_check(nullptr, nullptr)) return;
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
    shared = new Shared();
    const std::string home = shared->home.str();
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    auto ctx = korvex::host::config::build_context(korvex::host::config::kAppConfig,
                                                   korvex::host::config::kMainCapability,
                                                   korvex::context::fixture_asset_blob());
    ASSERT_TRUE(ctx) << ctx.error().joined();
    shared->context = std::move(*ctx);
    shared->web_context = korvex::host::config::create_web_context(shared->context);
  }
  static void TearDownTestSuite() {
    if (!shared) return;
    g_object_unref(shared->web_context);
    delete shared;
    shared = nullptr;
  }
  void SetUp() override {
    if (!shared) GTEST_SKIP() << "no display: run under xvfb-run";
  }
};

// What the site's page does before it frames the address that ends the web process.
struct FirstMove {
  const char* name;
  const char* script;
};

const FirstMove kFirstMoves[] = {
    {"nothing", ""},
    // The extension's one word per process spent on a local image while a frame is in flight,
    // with that frame's address shaped so that a cut of it names no origin, or another one.
    {"a held frame", "frame('/held'); await asked(); await spend();"},
    {"a cut inside a percent escape",
     "const head = location.origin + '/held?'; frame(head + 'a'.repeat(2048 - head.length - 1) + '%41');"
     "await asked(); await spend();"},
    {"long user info", "frame('http://' + 'u'.repeat(2100) + '@' + location.host + '/held'); await asked(); await spend();"},
    {"a 204 frame", "frame('/nocontent'); await asked(); await spend();"},
    {"a frame removed while loading", "const f = frame('/held'); await asked(); await spend(); f.remove();"},
    {"many local images", "frame('/held'); await asked(); for (let i = 0; i < 20; i++) await spend();"},
};

TEST_F(FrameEnds, AFrameRedirectedToAFileEndsTheWebProcessOnceWhateverItsPageDidFirst) {
  std::vector<std::pair<std::string, std::string>> moves;
  for (const FirstMove& move : kFirstMoves) moves.emplace_back(move.name, move.script);
  for (const FirstMove& move : kFirstMoves) {
    SCOPED_TRACE(move.name);
    Site site(moves);
    ViewRun run(site.origin());
    // The page editor frames its preview again after every reload; four times at most here.
    char* escaped = g_uri_escape_string(move.name, nullptr, FALSE);
    const std::string page = site.origin() + "/site?" + escaped;
    g_free(escaped);
    for (int attempt = 0; attempt < 4 && run.frame_and_wait_for_end(page); ++attempt) {
    }
    EXPECT_EQ(run.ends(), 1);
    EXPECT_EQ(site.fresh_requests(), 1);
    ASSERT_FALSE(run.refusals().empty()) << "the site was never refused";
    EXPECT_EQ(run.refusals().front(), std::make_pair(site.origin(), FrameRefusalReason::kLocalFile));
  }
}

// Ends the view cannot explain (here the web process ended from outside): one while a frame's
// load is under way refuses nothing, a second one refuses the frame origins; ends with nothing
// under way never do.
TEST_F(FrameEnds, EndsWhileFramesLoadAreBoundedWithoutAnyWordFromTheWebProcess) {
  Site site({});
  ViewRun run(site.origin());
  // Frames the site's plain page and waits for its document; true once it is in.
  const auto plain_page_loads = [&] {
    return run.run_js("const f = document.createElement('iframe'); f.name = 'f' + Math.random(); f.src = " +
                      json(site.origin() + "/plain").dump() +
                      "; document.body.appendChild(f);"
                      "await new Promise((r) => f.addEventListener('load', r, { once: true })); return true;") == json(true);
  };
  // A frame of the site that is still loading.
  const auto held_frame = [&] {
    const int held = site.held_requests();
    run.frame(site.origin() + "/held");
    return pump_until([&] { return site.held_requests() > held; });
  };
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(plain_page_loads());
    ASSERT_NO_FATAL_FAILURE(run.end_web_process());
  }
  ASSERT_TRUE(held_frame());
  ASSERT_NO_FATAL_FAILURE(run.end_web_process());
  ASSERT_TRUE(plain_page_loads());
  EXPECT_TRUE(run.refusals().empty());

  ASSERT_TRUE(held_frame());
  ASSERT_NO_FATAL_FAILURE(run.end_web_process());
  run.frame(site.origin() + "/plain");
  ASSERT_TRUE(pump_until([&] { return !run.refusals().empty(); }));
  EXPECT_EQ(run.refusals().front(), std::make_pair(site.origin(), FrameRefusalReason::kEndedTwice));
  EXPECT_EQ(run.ends(), 5);
}

// The extension's word that WebKit refused a local file belongs to the frame loads under way when
// it came. Each case frames a page of the site from the app page, has WebKit refuse the app page a
// local image (the word), lets the web process end once from outside, then frames the site again.
TEST_F(FrameEnds, AWordOfTheWebProcessBelongsToTheFrameLoadsUnderWayWhenItCame) {
  struct Case {
    const char* name;
    bool removed;   // the frame is removed while its load is under way (the editor left), before the word
    bool answered;  // its document arrives after the word
    bool refused;   // the site is refused for the run after the end
  };
  const Case cases[] = {
      {"a load under way at the word and still when the process ends", false, false, true},
      {"a load left unfinished before the word (its frame removed)", true, false, false},
      {"a load under way at the word whose document then arrived", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Site site({});
    ViewRun run(site.origin());
    // Frames "/gate" (held by the site) and keeps the frame's resource in sight: its end is seen by
    // the view's policy before this test's own handler, which was connected after it.
    bool frame_load_ended = false;
    const gulong watch = g_signal_connect(
        run.view(), "resource-load-started",
        G_CALLBACK(+[](WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*, gpointer ended) {
          if (!std::string_view(webkit_web_resource_get_uri(resource)).ends_with("/gate")) return;
          g_signal_connect(resource, "finished", G_CALLBACK(+[](WebKitWebResource*, gpointer e) { *static_cast<bool*>(e) = true; }), ended);
        }),
        &frame_load_ended);
    ASSERT_EQ(run.run_js("const f = document.createElement('iframe'); f.id = 'preview'; f.src = " +
                         json(site.origin() + "/gate").dump() + "; document.body.appendChild(f); return null;"),
              json());
    ASSERT_TRUE(pump_until([&] { return site.gate_requests() > 0; }));
    if (c.removed) {
      run.run_js("document.getElementById('preview').remove(); return null;");
      ASSERT_TRUE(pump_until([&] { return frame_load_ended; }));
    }
    // WebKit refuses the app page a local image: the extension's word, told while the site's
    // frame document is (or was) in flight.
    EXPECT_EQ(run.run_js("const image = new Image(); document.body.appendChild(image);"
                         "await new Promise((done) => { image.onerror = image.onload = done; image.src = 'file:///etc/hostname'; });"
                         "return true;"),
              json(true));
    if (c.answered) {
      site.open_gate();
      ASSERT_TRUE(pump_until([&] { return frame_load_ended; }));
    }
    g_signal_handler_disconnect(run.view(), watch);
    ASSERT_NO_FATAL_FAILURE(run.end_web_process());
    if (c.refused) {
      run.frame(site.origin() + "/plain");
      ASSERT_TRUE(pump_until([&] { return !run.refusals().empty(); }));
      EXPECT_EQ(run.refusals().front(), std::make_pair(site.origin(), FrameRefusalReason::kLocalFile));
    } else {
      // The plain page loads in its frame: nothing was refused. (The frame's load event is
      // listened for before the frame is added: it may come at once.)
      EXPECT_TRUE(run.frame_loads(site.origin() + "/plain"));
      EXPECT_TRUE(run.refusals().empty());
    }
    site.open_gate();
  }
}

// A web process that stops answering is ended once WebKit has found it unresponsive (a key press
// makes WebKit ask) and it stays so, and the app page comes back. Whatever was in the page gets the
// blame: a frame whose page loops at once as it loads, or after it loaded; their site is refused
// for the run, as "not-answering".
TEST_F(FrameEnds, AFrameThatStopsAnsweringIsEndedAndItsSiteRefused) {
  struct Case {
    const char* name;
    const char* script;  // run in the app page; the frame's page loops
  };
  const Case cases[] = {
      {"a frame that loops as it loads",
       "const f = document.createElement('iframe'); f.src = SITE + '/page/loops-at-once'; document.body.appendChild(f);"},
      {"a frame that loops once it has loaded",
       "const f = document.createElement('iframe'); f.src = SITE + '/page/loops-later'; document.body.appendChild(f);"
       "await new Promise((r) => f.addEventListener('load', r, { once: true })); f.contentWindow.postMessage('loop', '*');"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Site site({});
    ViewRun run(site.origin());
    const int ends = run.ends(), loads = run.app_loads();
    std::string script = c.script;
    script.replace(script.find("SITE"), 4, json(site.origin()).dump());
    webkit_web_view_evaluate_javascript(run.view(), ("(async () => {" + script + "})();").c_str(), -1, nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(pump_until([&] { return site.looping() > 0; }));
    run.press_key();
    ASSERT_TRUE(run.wait_for_end_and_app_page(ends, loads));
    EXPECT_GT(run.unresponsive(), 0);
    run.frame(site.origin() + "/plain");
    ASSERT_TRUE(pump_until([&] { return !run.refusals().empty(); }));
    EXPECT_EQ(run.refusals().front(), std::make_pair(site.origin(), FrameRefusalReason::kNotAnswering));
    EXPECT_EQ(run.ends(), ends + 1);
  }
}

// The app page itself stops answering, with no frame in it: it is loaded again, and after its
// second such end it is left as it is rather than loaded again for good. No site is refused.
TEST_F(FrameEnds, AnAppPageThatKeepsStoppingIsLoadedAgainTwiceAtMost) {
  Site site({});
  ViewRun run(site.origin());
  // A frame that came and went before: no longer in the page, never blamed.
  EXPECT_EQ(run.run_js("const f = document.createElement('iframe'); f.src = " + json(site.origin() + "/plain").dump() +
                       "; document.body.appendChild(f);"
                       "await new Promise((r) => f.addEventListener('load', r, { once: true })); f.remove(); return true;"),
            json(true));
  const std::string loops = "() => { const x = new XMLHttpRequest(); x.open('GET', " + json(site.origin() + "/looping").dump() +
                            ", false); x.send(); for (;;) {} }";
  for (int hang = 1; hang <= 3; ++hang) {
    SCOPED_TRACE(hang);
    const int ends = run.ends(), loads = run.app_loads(), looping = site.looping();
    webkit_web_view_evaluate_javascript(run.view(), ("setTimeout(" + loops + ", 0);").c_str(), -1, nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(pump_until([&] { return site.looping() > looping; }));
    run.press_key();
    if (hang < 3) {
      ASSERT_TRUE(run.wait_for_end_and_app_page(ends, loads));
      // The site is not blamed: its page loads in a frame (which goes again before the next hang).
      EXPECT_EQ(run.run_js("const f = document.createElement('iframe'); f.src = " + json(site.origin() + "/plain").dump() +
                           "; document.body.appendChild(f);"
                           "await new Promise((r) => f.addEventListener('load', r, { once: true }));"
                           "f.remove(); return true;"),
                json(true));
    } else {
      ASSERT_TRUE(pump_until([&] { return run.ends() > ends; }));
      // Not loaded again: the view's new load would start from the main loop at default priority,
      // before anything of low priority queued after the end runs.
      bool low_ran = false;
      g_idle_add_full(G_PRIORITY_LOW, [](gpointer ran) { *static_cast<bool*>(ran) = true; return G_SOURCE_REMOVE; },
                      &low_ran, nullptr);
      ASSERT_TRUE(pump_until([&] { return low_ran; }));
      EXPECT_EQ(webkit_web_view_is_loading(run.view()), FALSE);
      EXPECT_EQ(run.app_loads(), loads);
    }
  }
  EXPECT_EQ(run.ends(), 3);
  EXPECT_TRUE(run.refusals().empty());
  EXPECT_EQ(run.given_up(), std::vector{korvex::host::watchdog::PageGivenUp::kStoppedAnswering});
}

// What is no hang: a page busy in short turns answers WebKit between them, and a page waiting in
// an alert for the user waits for the user (WebKit finds it unresponsive, the view does not end
// it). Beside them, a page that loops in another view is ended: by then each page of the case
// would have been ended too, had the view taken it for hung.
TEST_F(FrameEnds, ABusyPageAndAnOpenAlertAreNoHang) {
  Site site({});
  ViewRun busy(site.origin());
  ViewRun alerted(site.origin());
  ViewRun looping(site.origin());
  WebKitScriptDialog* dialog = nullptr;
  // Shown as the program's dialogs are (script_dialogs.h), and left open: the user has not answered.
  g_signal_connect(alerted.view(), "script-dialog", G_CALLBACK(+[](WebKitWebView* view, WebKitScriptDialog* d, gpointer kept) {
                     *static_cast<WebKitScriptDialog**>(kept) = webkit_script_dialog_ref(d);
                     korvex::host::watchdog::page_dialog_opened(view);
                     return TRUE;
                   }),
                   &dialog);
  const std::string frame_busy = "const f = document.createElement('iframe'); f.src = " + json(site.origin() + "/page/busy").dump() +
                                 "; document.body.appendChild(f);"
                                 "await new Promise((r) => f.addEventListener('load', r, { once: true }));"
                                 "f.contentWindow.postMessage('busy', '*'); return true;";
  ASSERT_EQ(busy.run_js(frame_busy), json(true));
  webkit_web_view_evaluate_javascript(alerted.view(), "setTimeout(() => alert('保存好了吗？'), 0);", -1, nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  ASSERT_TRUE(pump_until([&] { return dialog != nullptr; }));
  const int ends = looping.ends(), loads = looping.app_loads();
  webkit_web_view_evaluate_javascript(
      looping.view(),
      ("setTimeout(() => { const x = new XMLHttpRequest(); x.open('GET', " + json(site.origin() + "/looping").dump() +
       ", false); x.send(); for (;;) {} }, 0);").c_str(),
      -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(pump_until([&] { return site.looping() > 0; }));
  for (ViewRun* run : {&busy, &alerted, &looping}) run->press_key();
  ASSERT_TRUE(looping.wait_for_end_and_app_page(ends, loads));
  // The busy page goes on to its end, answering the key presses it gets on the way (one every
  // hundred turns of the main loop).
  int turns = 0;
  ASSERT_TRUE(pump_until([&] {
    if (++turns % 100 == 0) busy.press_key();
    return site.done() > 0;
  }));
  EXPECT_EQ(busy.unresponsive(), 0);
  EXPECT_EQ(busy.ends(), 0);
  // WebKit finds the page waiting in its alert unresponsive; the view knows better.
  EXPECT_GT(alerted.unresponsive(), 0);
  EXPECT_EQ(alerted.ends(), 0);
  webkit_script_dialog_close(dialog);
  webkit_script_dialog_unref(dialog);
  korvex::host::watchdog::page_dialog_closed(alerted.view());
  EXPECT_EQ(alerted.run_js("return 'answers';"), json("answers"));
  EXPECT_TRUE(busy.refusals().empty());
  EXPECT_TRUE(alerted.refusals().empty());
}

// A frame whose document comes from no server (a data: address, a blob: address, a srcdoc), made
// by a site's page in the preview or the preview's own frame moved there by its page, loops for
// good: the view ends the web process and lays it at the door of that site, not of the app page. The app page comes back and answers; the site is
// refused for the run, as "not-answering", and another site of the same origin still loads.
TEST_F(FrameEnds, AFrameOfNoServersThatStopsAnsweringIsItsParentSitesDoing) {
  for (const char* kind : {"data", "blob", "srcdoc", "self-data", "self-blob"}) {
    SCOPED_TRACE(kind);
    Site site({});
    ViewRun run(site.origin());
    const int ends = run.ends(), loads = run.app_loads();
    run.frame(site.origin() + "/local/" + kind + "?preview=1&site=shop");
    ASSERT_TRUE(pump_until([&] { return site.looping() > 0; }));
    // Keys until WebKit finds the page unresponsive: the frame loops once its request is answered,
    // and a key it still took in time is answered.
    int turns = 0;
    ASSERT_TRUE(pump_until([&] {
      if (run.unresponsive() == 0 && ++turns % 200 == 1) run.press_key();
      return run.ends() > ends && run.app_loads() > loads;
    }));
    // The app page answers again, and was not the one blamed.
    EXPECT_EQ(run.run_js("return 'answers';"), json("answers"));
    EXPECT_TRUE(run.given_up().empty());
    run.frame(site.origin() + "/plain?preview=1&site=shop");
    ASSERT_TRUE(pump_until([&] { return !run.refusals().empty(); }));
    EXPECT_EQ(run.refusals().front(), std::make_pair(site.origin(), FrameRefusalReason::kNotAnswering));
    EXPECT_EQ(run.refused_sites().front(), "shop");
    // Another site's preview, from the same origin, loads.
    EXPECT_TRUE(run.frame_loads(site.origin() + "/plain?preview=1&site=cafe"));
    EXPECT_EQ(run.refusals().size(), 1u);
    EXPECT_EQ(run.ends(), ends + 1);
  }
}

// A site's preview that frames a page of its origin whose address names another site, which then
// ends the web process (a redirect to a file: address) or stops answering: the app page framed
// the first site, so that site is refused, and the other site's previews still load.
TEST_F(FrameEnds, AFrameNamingAnotherSiteIsTheDoingOfTheSiteTheAppPageFramed) {
  struct Case {
    const char* page;
    FrameRefusalReason reason;
  };
  for (const Case& c : {Case{"file", FrameRefusalReason::kLocalFile}, Case{"hang", FrameRefusalReason::kNotAnswering}}) {
    SCOPED_TRACE(c.page);
    Site site({});
    ViewRun run(site.origin());
    const int ends = run.ends(), loads = run.app_loads();
    run.frame(site.origin() + "/names/" + c.page + "?preview=1&site=shop");
    int turns = 0;
    ASSERT_TRUE(pump_until([&] {
      // A hang: keys until WebKit finds the page unresponsive.
      if (site.looping() > 0 && run.unresponsive() == 0 && ++turns % 200 == 1) run.press_key();
      return run.ends() > ends && run.app_loads() > loads;
    }));
    run.frame(site.origin() + "/plain?preview=1&site=shop");
    ASSERT_TRUE(pump_until([&] { return !run.refusals().empty(); }));
    EXPECT_EQ(run.refusals().front(), std::make_pair(site.origin(), c.reason));
    EXPECT_EQ(run.refused_sites().front(), "shop");
    EXPECT_TRUE(run.frame_loads(site.origin() + "/plain?preview=1&site=cafe"));
    EXPECT_EQ(run.refusals().size(), 1u);
    EXPECT_EQ(run.ends(), ends + 1);
  }
}

// A frame's page that blocks for 11 s at a time and answers briefly in between: each answer would
// start a single stretch's count anew, so the view sums the time it does not answer and ends it
// (more than 25 s of the last 60 s). The user presses keys meanwhile, as a user of a frozen
// window does: each makes WebKit ask whether the page answers.
TEST_F(FrameEnds, APageThatStopsAnsweringInSlicesIsEnded) {
  Site site({});
  ViewRun run(site.origin());
  const int ends = run.ends(), loads = run.app_loads();
  ASSERT_TRUE(run.frame_loads(site.origin() + "/page/slices?site=shop"));
  webkit_web_view_evaluate_javascript(run.view(), "document.querySelector('iframe').contentWindow.postMessage('slices', '*');",
                                      -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(pump_until([&] { return site.looping() > 0; }));
  int turns = 0;
  ASSERT_TRUE(pump_until([&] {
    if (++turns % 200 == 0) run.press_key();
    return run.ends() > ends && run.app_loads() > loads;
  }));
  // It answered between the slices: WebKit found it unresponsive more than once.
  EXPECT_GT(run.unresponsive(), 1);
  EXPECT_EQ(run.ends(), ends + 1);
  run.frame(site.origin() + "/plain?site=shop");
  ASSERT_TRUE(pump_until([&] { return !run.refusals().empty(); }));
  EXPECT_EQ(run.refusals().front(), std::make_pair(site.origin(), FrameRefusalReason::kNotAnswering));
}

// The web processes of this test program (children named by WebKit), by process id.
std::vector<pid_t> web_processes() {
  std::vector<pid_t> found;
  GDir* proc = g_dir_open("/proc", 0, nullptr);
  if (proc == nullptr) return found;
  while (const char* name = g_dir_read_name(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(name));
    if (pid <= 0) continue;
    gchar* stat = nullptr;
    if (!g_file_get_contents(("/proc/" + std::string(name) + "/stat").c_str(), &stat, nullptr, nullptr)) continue;
    // "<pid> (<comm>) <state> <ppid> ...": the name may hold spaces and parentheses.
    const std::string line = stat;
    g_free(stat);
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    const std::string comm = line.substr(open + 1, close - open - 1);
    int ppid = 0;
    char state = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
    if (ppid == getpid() && comm.starts_with("WebKitWebProces") && state != 'Z') found.push_back(pid);
  }
  g_dir_close(proc);
  return found;
}

// A web process that crashes right after each load of the app page: the page is loaded again
// twice, and after the third crash the window says why instead of loading it again for good.
TEST_F(FrameEnds, AWebProcessThatCrashesAfterEveryLoadIsGivenUpOnAfterTwoReloads) {
  Site site({});
  ViewRun run(site.origin());
  for (int crash = 1; crash <= 3; ++crash) {
    SCOPED_TRACE(crash);
    const int ends = run.ends(), loads = run.app_loads();
    const std::vector<pid_t> processes = web_processes();
    ASSERT_FALSE(processes.empty()) << "no web process found";
    for (pid_t pid : processes) kill(pid, SIGKILL);
    ASSERT_TRUE(pump_until([&] { return run.ends() > ends; }));
    if (crash < 3) {
      ASSERT_TRUE(pump_until([&] { return run.app_loads() > loads; }));
      EXPECT_TRUE(run.given_up().empty());
    } else {
      bool low_ran = false;
      g_idle_add_full(G_PRIORITY_LOW, [](gpointer ran) { *static_cast<bool*>(ran) = true; return G_SOURCE_REMOVE; },
                      &low_ran, nullptr);
      ASSERT_TRUE(pump_until([&] { return low_ran; }));
      EXPECT_EQ(webkit_web_view_is_loading(run.view()), FALSE);
      EXPECT_EQ(run.app_loads(), loads);
      EXPECT_EQ(run.given_up(), std::vector{korvex::host::watchdog::PageGivenUp::kEndedRepeatedly});
    }
  }
}

// Real button events on the view at (x, y) of the window, as the user's click.
void click_at(WebKitWebView* view, int x, int y) {
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window)));
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(window));
    event->button.x = x;
    event->button.y = y;
    event->button.button = 1;
    event->button.time = GDK_CURRENT_TIME;
    gdk_event_set_device(event, pointer);
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

// A site's page in a frame opens addresses in its blur handler: the user's click elsewhere (in the
// app page) takes the focus from it, within that click's gesture. The gesture is the app page's:
// nothing the frame opens is handed over, and the user's next click in the frame opens its link.
TEST_F(FrameEnds, AGestureCountsOnlyForTheFrameThatReceivedIt) {
  Site site({});
  ViewRun run(site.origin());
  ASSERT_TRUE(run.frame_loads(site.origin() + "/stealer"));
  run.run_js("const f = document.querySelector('iframe');"
             "f.style.cssText = 'position:fixed;left:0;top:0;width:300px;height:150px;z-index:2147483647;border:0'; return null;");
  // The user clicks into the frame (its page notes the focus), then into the app page.
  click_at(run.view(), 200, 100);
  ASSERT_TRUE(pump_until([&] { return site.focused() > 0; }));
  click_at(run.view(), 600, 400);
  ASSERT_TRUE(pump_until([&] { return site.blurred() > 0; }));
  // Whatever the blur handler started has been decided once the app page answers after it.
  EXPECT_EQ(run.run_js("return 'answers';"), json("answers"));
  EXPECT_TRUE(run.opened().empty());
  // The user's own click on the frame's link opens it.
  click_at(run.view(), 20, 10);
  ASSERT_TRUE(pump_until([&] { return !run.opened().empty(); }));
  EXPECT_EQ(run.opened(), std::vector<std::string>{"https://example.com/link-own"});
}

}  // namespace
