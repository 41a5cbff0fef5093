// What the host shows around the page: its dialogs with buttons in the page's language (Enter
// answers OK, Escape cancel), the page drawn from a still picture while it waits for one, the
// context menu reduced to a text field's editing entries, and the window's colours before the
// page's first frame. The GTK cases need a display (ctest runs them
// under xvfb-run) and skip themselves without one.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/config/context.h"
#include "host/window/context_menu.h"
#include "host/window/dark_preference.h"
#include "host/window/dialog_shade.h"
#include "host/window/given_up_page.h"
#include "host/window/page_texts.h"
#include "host/window/script_dialogs.h"
#include "host/window/start_sign.h"
#include "host/window/start_theme.h"
#include "host/window/still_page.h"
#include "host/window/web_view.h"
#include "host_test_support.h"
#include "main_loop.h"

// Leak checking (sanitizer builds): the font cache and the JavaScript engine keep process-lifetime
// allocations that they never free.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libjavascriptcoregtk-4.1.so\n";
}

namespace {

namespace fs = std::filesystem;
namespace hw = korvex::host::window;
using korvex::testing::pump_until;

bool have_gtk() {
  static const bool ok = std::getenv("DISPLAY") != nullptr && gtk_init_check(nullptr, nullptr);
  return ok;
}

std::string button_label(GtkWidget* dialog, int response) {
  GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
  return button ? gtk_button_get_label(GTK_BUTTON(button)) : "(none)";
}

// A key press and release on the dialog, delivered as the window system would.
void press_key(GtkWidget* dialog, guint keyval) {
  GdkWindow* window = gtk_widget_get_window(dialog);
  GdkDisplay* display = gdk_window_get_display(window);
  GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(window));
    event->key.keyval = keyval;
    event->key.time = GDK_CURRENT_TIME;
    GdkKeymapKey* keys = nullptr;
    gint n = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &n) && n > 0) {
      event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    }
    g_free(keys);
    gdk_event_set_device(event, keyboard);
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

TEST(PageTexts, FollowThePagesLanguageNotTheSystems) {
  struct Case {
    const char* language;
    const char* ok;
    const char* cancel;
    const char* paste;
  };
  for (const Case& c : {Case{"zh-CN", "确定", "取消", "粘贴"}, Case{"zh", "确定", "取消", "粘贴"}, Case{"ZH_hans", "确定", "取消", "粘贴"},
                        Case{"en", "OK", "Cancel", "Paste"}, Case{"", "OK", "Cancel", "Paste"}, Case{"zu", "OK", "Cancel", "Paste"},
                        Case{"zhx", "OK", "Cancel", "Paste"}}) {
    const hw::PageTexts& texts = hw::page_texts(c.language);
    EXPECT_EQ(texts.ok, c.ok) << c.language;
    EXPECT_EQ(texts.cancel, c.cancel) << c.language;
    EXPECT_EQ(texts.paste, c.paste) << c.language;
  }
}

struct KeyCase {
  const char* name;
  guint keyval;
  bool ok;
};

class PageDialogKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(PageDialogKeys, AnswerTheQuestion) {
  if (!have_gtk()) GTEST_SKIP() << "no display: run under xvfb-run";
  GtkWidget* dialog = hw::new_page_dialog(nullptr, "是否保存密码到本设备？", true, hw::page_texts("zh-CN"));
  EXPECT_EQ(button_label(dialog, GTK_RESPONSE_OK), "确定");
  EXPECT_EQ(button_label(dialog, GTK_RESPONSE_CANCEL), "取消");
  int response = 0;
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog*, gint r, gpointer data) { *static_cast<int*>(data) = r; }),
                   &response);
  gtk_widget_show_all(dialog);
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(dialog) && gtk_widget_get_window(dialog) != nullptr; }));
  press_key(dialog, GetParam().keyval);
  ASSERT_TRUE(pump_until([&] { return response != 0; })) << GetParam().name;
  EXPECT_EQ(hw::answered_ok(response), GetParam().ok) << GetParam().name;
  gtk_widget_destroy(dialog);
}

INSTANTIATE_TEST_SUITE_P(Keys, PageDialogKeys,
                         ::testing::Values(KeyCase{"Enter", GDK_KEY_Return, true}, KeyCase{"Escape", GDK_KEY_Escape, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PageDialog, ANoticeHasOnlyTheOkButton) {
  if (!have_gtk()) GTEST_SKIP() << "no display: run under xvfb-run";
  GtkWidget* dialog = hw::new_page_dialog(nullptr, "已保存", false, hw::page_texts("zh-CN"));
  EXPECT_EQ(button_label(dialog, GTK_RESPONSE_OK), "确定");
  EXPECT_EQ(button_label(dialog, GTK_RESPONSE_CANCEL), "(none)");
  gtk_widget_destroy(dialog);
}

// A shown window with a web view made as the program makes it (inside its overlay), on a web
// context of its own whose "held" scheme answers a request only when the test says so, and whose
// "failing" scheme fails every request. `as_the_programs`: the context keeps its data in a folder
// and loads the program's web process extension, as the program's does.
class ViewWindow {
 public:
  explicit ViewWindow(bool as_the_programs = false) {
    if (as_the_programs) {
      data_ = std::make_unique<korvex::testing::TempDir>();
      WebKitWebsiteDataManager* manager = WEBKIT_WEBSITE_DATA_MANAGER(
          g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_->str().c_str(),
                       "base-cache-directory", (data_->str() + "/cache").c_str(), nullptr));
      context_ = webkit_web_context_new_with_website_data_manager(manager);
      g_object_unref(manager);
      webkit_web_context_set_web_extensions_directory(context_, korvex::host::config::web_process_extension_folder().c_str());
    } else {
      context_ = webkit_web_context_new_ephemeral();
    }
    webkit_web_context_register_uri_scheme(
        context_, "failing",
        +[](WebKitURISchemeRequest* request, gpointer) {
          GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page in this build");
          webkit_uri_scheme_request_finish_error(request, error);
          g_error_free(error);
        },
        nullptr, nullptr);
    webkit_web_context_register_uri_scheme(
        context_, "held",
        +[](WebKitURISchemeRequest* request, gpointer data) {
          static_cast<std::vector<WebKitURISchemeRequest*>*>(data)->push_back(
              WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
        },
        &held_, nullptr);
    settings_ = webkit_settings_new();
    content_ = webkit_user_content_manager_new();
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 480, 320);
    view_ = hw::create_web_view(GTK_WINDOW(window_), context_, settings_, content_, false);
    g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                       if (event == WEBKIT_LOAD_FINISHED) ++*static_cast<int*>(data);
                     }),
                     &loads_finished_);
  }
  ~ViewWindow() {
    for (WebKitURISchemeRequest* request : held_) g_object_unref(request);
    gtk_widget_destroy(window_);
    g_object_unref(content_);
    g_object_unref(settings_);
    g_object_unref(context_);
  }
  ViewWindow(const ViewWindow&) = delete;
  ViewWindow& operator=(const ViewWindow&) = delete;

  WebKitWebView* view() const { return view_; }
  GtkWidget* overlay() const { return gtk_widget_get_parent(GTK_WIDGET(view_)); }
  void show() { gtk_widget_show_all(window_); }
  int loads_finished() const { return loads_finished_; }
  bool request_held() const { return !held_.empty(); }

  // Answers the held request with `html`.
  void answer(const std::string& html) {
    WebKitURISchemeRequest* request = held_.front();
    held_.erase(held_.begin());
    GInputStream* stream = g_memory_input_stream_new_from_data(g_strdup(html.c_str()), static_cast<gssize>(html.size()), g_free);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(html.size()), "text/html");
    g_object_unref(stream);
    g_object_unref(request);
  }

  // Loads `html` and waits until the view has drawn it over its magenta background.
  void show_page(const std::string& html) {
    const GdkRGBA magenta{1, 0, 1, 1};
    webkit_web_view_set_background_color(view_, &magenta);
    const double before = hw::page_luminance(view_);
    const int finished = loads_finished_;
    webkit_web_view_load_html(view_, html.c_str(), nullptr);
    ASSERT_TRUE(pump_until([&] { return loads_finished_ > finished && std::abs(hw::page_luminance(view_) - before) > 0.05; }));
  }

 private:
  WebKitWebContext* context_;
  WebKitSettings* settings_;
  WebKitUserContentManager* content_;
  GtkWidget* window_;
  WebKitWebView* view_;
  std::vector<WebKitURISchemeRequest*> held_;
  int loads_finished_ = 0;
  std::unique_ptr<korvex::testing::TempDir> data_;
};

int overlay_children(GtkWidget* overlay) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(overlay));
  const int count = static_cast<int>(g_list_length(children));
  g_list_free(children);
  return count;
}

// When the view gives up loading the app page again, the window says why, in the page's language,
// over the whole view (which takes no input any more); a second word replaces the first.
TEST(GivenUpPage, SaysWhyInThePagesLanguage) {
  if (!have_gtk()) GTEST_SKIP() << "no display: run under xvfb-run";
  using korvex::host::watchdog::PageGivenUp;
  struct Row {
    const char* language;
    PageGivenUp why;
    const char* words;
  };
  const Row rows[] = {
      {"", PageGivenUp::kEndedRepeatedly,
       "KorVEX Site 的页面无法继续显示\n页面进程在加载后一再意外结束，已停止重新加载。请关闭窗口后重新打开 KorVEX Site。"},
      {"zh-CN", PageGivenUp::kStoppedAnswering,
       "KorVEX Site 的页面无法继续显示\n页面一再长时间没有响应，已停止重新加载。请关闭窗口后重新打开 KorVEX Site。"},
      {"en-US", PageGivenUp::kEndedRepeatedly,
       "The KorVEX Site page cannot be shown any more\nThe page's process ended again and again right after loading; it "
       "is not loaded again. Close the window and open KorVEX Site again."},
  };
  ViewWindow w;
  w.show();
  EXPECT_EQ(hw::given_up_page_words(w.view()), "");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.language);
    hw::show_given_up_page(w.view(), hw::given_up_words(r.language, r.why));
    EXPECT_EQ(hw::given_up_page_words(w.view()), r.words);
    EXPECT_EQ(overlay_children(w.overlay()), 2) << "one cover over the view";
  }
}

// The page's load is not its first screen: under load the front end draws that seconds later, and
// until it says so the sign stays.
TEST(StartSign, StaysAfterTheLoadUntilTheFirstScreenIsDrawn) {
  if (!have_gtk()) GTEST_SKIP() << "no display: run under xvfb-run";
  ViewWindow w;
  hw::show_start_sign(w.view(), true, std::chrono::milliseconds(0));
  w.show();
  webkit_web_view_load_uri(w.view(), "held://page/");
  ASSERT_TRUE(pump_until([&] { return w.request_held(); }));
  ASSERT_TRUE(pump_until([&] { return hw::start_sign_visible(w.view()); }));
  EXPECT_EQ(overlay_children(w.overlay()), 2);
  w.answer("<body style='background:#14181D'></body>");
  ASSERT_TRUE(pump_until([&] { return w.loads_finished() == 1; }));
  EXPECT_TRUE(hw::start_sign_visible(w.view())) << "the sign went with the load, before the first screen";
  hw::end_start_sign(w.view());
  EXPECT_FALSE(hw::start_sign_visible(w.view()));
  EXPECT_EQ(overlay_children(w.overlay()), 1) << "the sign stays after the first screen";
  hw::end_start_sign(w.view());  // once more: nothing left to end
}

TEST(StartSign, StaysAwayWhenTheFirstScreenIsThereInTime) {
  if (!have_gtk()) GTEST_SKIP() << "no display: run under xvfb-run";
  ViewWindow w;
  hw::show_start_sign(w.view(), false, std::chrono::hours(1));
  w.show();
  webkit_web_view_load_html(w.view(), "<body>KorVEX Site</body>", nullptr);
  ASSERT_TRUE(pump_until([&] { return w.loads_finished() == 1; }));
  hw::end_start_sign(w.view());
  EXPECT_FALSE(hw::start_sign_visible(w.view()));
  EXPECT_EQ(overlay_children(w.overlay()), 1);
}

// The widget over the view that carries the words of a page that did not draw (none: null).
GtkWidget* words_cover(GtkWidget* overlay) {
  GtkWidget* cover = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(overlay));
  for (GList* l = children; l != nullptr; l = l->next) {
    if (!WEBKIT_IS_WEB_VIEW(l->data)) cover = GTK_WIDGET(l->data);
  }
  g_list_free(children);
  return cover;
}

// The text of the page in `view`.
std::string page_text(WebKitWebView* view) {
  struct Result {
    bool done = false;
    std::string text;
  };
  auto result = std::make_shared<Result>();
  webkit_web_view_evaluate_javascript(
      view, "document.body ? document.body.innerText : ''", -1, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* res, gpointer data) {
        std::unique_ptr<std::shared_ptr<Result>> keep(static_cast<std::shared_ptr<Result>*>(data));
        if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, nullptr)) {
          char* text = jsc_value_to_string(value);
          (*keep)->text = text ? text : "";
          g_free(text);
          g_object_unref(value);
        }
        (*keep)->done = true;
      },
      new std::shared_ptr<Result>(result));
  pump_until([&] { return result->done; });
  return result->text;
}

// A page that never draws its first screen leaves no spinner over a blank window for good: once
// its load has finished and the wait is over, the window says the page did not appear, in the
// page's language, with the page's own first script error when there is one; a failed load ends
// the sign at once and WebKit's page for it names the failure. Should the page draw after all,
// the words go. (The wait is short here; nothing waits on time, only on the sign's state.)
struct NotDrawnCase {
  const char* name;
  std::string uri;          // what the view loads ("held://" pages are answered with `page`)
  std::string page;
  std::string language;     // the page's language as the host knows it
  hw::StartSignState state; // where the sign ends up
  std::string words;        // the window's words then ("" for none)
};

class StartSignEnds : public ::testing::TestWithParam<NotDrawnCase> {};

TEST_P(StartSignEnds, WhenThePageWillNotDraw) {
  if (!have_gtk()) GTEST_SKIP() << "no display: run under xvfb-run";
  const NotDrawnCase& c = GetParam();
  ViewWindow w(/*as_the_programs=*/true);
  hw::show_start_sign(w.view(), true, std::chrono::milliseconds(0), std::chrono::milliseconds(50),
                      [language = c.language] { return language; });
  w.show();
  webkit_web_view_load_uri(w.view(), c.uri.c_str());
  if (!c.page.empty()) {
    ASSERT_TRUE(pump_until([&] { return w.request_held(); }));
    w.answer(c.page);
  }
  ASSERT_TRUE(pump_until([&] { return hw::start_sign_state(w.view()) == c.state; })) << c.name;
  EXPECT_EQ(hw::start_sign_words(w.view()), c.words) << c.name;
  if (c.state == hw::StartSignState::kNotDrawn) {
    EXPECT_EQ(overlay_children(w.overlay()), 2) << "the words take the spinner's place";
    // Whatever the window's size (a long error included), the words lie in its middle and the
    // cover is the view's size.
    for (const auto& [width, height] : {std::pair{900, 560}, std::pair{480, 320}, std::pair{1280, 800}}) {
      gtk_window_resize(GTK_WINDOW(gtk_widget_get_toplevel(w.overlay())), width, height);
      GtkWidget* cover = words_cover(w.overlay());
      ASSERT_NE(cover, nullptr);
      GtkAllocation view{}, covered{}, words{};
      ASSERT_TRUE(pump_until([&] {
        gtk_widget_get_allocation(GTK_WIDGET(w.view()), &view);
        gtk_widget_get_allocation(cover, &covered);
        gtk_widget_get_allocation(gtk_bin_get_child(GTK_BIN(cover)), &words);
        return view.width == width && view.height == height && covered.width == width && covered.height == height &&
               words.width > 1;
      })) << c.name << " at " << width << " x " << height << ": the cover is " << covered.width << " x " << covered.height;
      EXPECT_LE(std::abs(words.y - (height - words.y - words.height)), 1) << c.name << " at " << width << " x " << height;
      EXPECT_LE(std::abs(words.x - (width - words.x - words.width)), 1) << c.name << " at " << width << " x " << height;
    }
  } else {
    // WebKit's page for the failed load (loaded after the failure) names the failure.
    EXPECT_TRUE(pump_until([&] { return page_text(w.view()).find("no such page in this build") != std::string::npos; }))
        << page_text(w.view());
    EXPECT_EQ(overlay_children(w.overlay()), 1);
  }
  // The page draws after all: nothing of the sign is left.
  hw::end_start_sign(w.view());
  EXPECT_EQ(hw::start_sign_state(w.view()), hw::StartSignState::kNone);
  EXPECT_EQ(overlay_children(w.overlay()), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, StartSignEnds,
    ::testing::Values(
        NotDrawnCase{"AScriptErrorBeforeTheRoot", "held://page/",
                     "<meta charset='utf-8'><body><script>throw new Error('根节点挂载之前出错');</script></body>", "zh-CN",
                     hw::StartSignState::kNotDrawn,
                     "KorVEX Site 的页面没有显示出来\n页面出错：Error: 根节点挂载之前出错"},
        NotDrawnCase{"ALongError", "held://page/",
                     "<body><script>throw new Error('x'.repeat(4000));</script></body>", "zh-CN",
                     hw::StartSignState::kNotDrawn,
                     "KorVEX Site 的页面没有显示出来\n页面出错：Error: " + std::string(1024 - 7, 'x') + "…"},
        NotDrawnCase{"AnUnhandledRejection", "held://page/",
                     "<body><script>Promise.reject(new TypeError('Importing a module script failed.'));</script></body>",
                     "", hw::StartSignState::kNotDrawn,
                     "KorVEX Site 的页面没有显示出来\n页面出错：Unhandled Promise Rejection: TypeError: Importing a module script failed."},
        NotDrawnCase{"AModuleThatFailsToLoadInAnEnglishPage", "held://page/",
                     "<body><script type='module' src='failing://page/app.js'></script></body>", "en",
                     hw::StartSignState::kNotDrawn,
                     "The KorVEX Site page did not appear\nClose the window and open KorVEX Site again."},
        NotDrawnCase{"AFailedLoad", "failing://page/", "", "zh-CN", hw::StartSignState::kNone, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A page's console.error() is no script error of its own: the words stay the plain ones.
TEST(StartSign, APagesConsoleErrorIsNotItsError) {
  if (!have_gtk()) GTEST_SKIP() << "no display: run under xvfb-run";
  ViewWindow w(/*as_the_programs=*/true);
  hw::show_start_sign(w.view(), false, std::chrono::milliseconds(0), std::chrono::milliseconds(50));
  w.show();
  webkit_web_view_load_uri(w.view(), "held://page/");
  ASSERT_TRUE(pump_until([&] { return w.request_held(); }));
  w.answer("<meta charset='utf-8'><body><script>console.error('伪造的错误');</script></body>");
  ASSERT_TRUE(pump_until([&] { return hw::start_sign_state(w.view()) == hw::StartSignState::kNotDrawn; }));
  EXPECT_EQ(hw::start_sign_words(w.view()), "KorVEX Site 的页面没有显示出来\n请关闭窗口后重新打开 KorVEX Site。");
}

// A page that loads itself again before it draws (a reload loop; here the next load is held and
// never answered) does not start the wait anew: the words come all the same.
TEST(StartSign, APageThatLoadsItselfAgainStillEndsIt) {
  if (!have_gtk()) GTEST_SKIP() << "no display: run under xvfb-run";
  ViewWindow w(/*as_the_programs=*/true);
  hw::show_start_sign(w.view(), false, std::chrono::milliseconds(0), std::chrono::seconds(1));
  w.show();
  webkit_web_view_load_uri(w.view(), "held://page/");
  ASSERT_TRUE(pump_until([&] { return w.request_held(); }));
  w.answer("<body><script>location.reload();</script></body>");
  ASSERT_TRUE(pump_until([&] { return w.request_held(); })) << "the page loads itself again";
  ASSERT_TRUE(pump_until([&] { return hw::start_sign_state(w.view()) == hw::StartSignState::kNotDrawn; }));
  EXPECT_EQ(hw::start_sign_words(w.view()), "KorVEX Site 的页面没有显示出来\n请关闭窗口后重新打开 KorVEX Site。");
}

struct ShadeCase {
  const char* name;
  const char* page;  // the page's background
  bool dark;
};

class PageShade : public ::testing::TestWithParam<ShadeCase> {};

// The page's confirm() over a dark page comes as a dark dialog, over a light page as a light one.
TEST_P(PageShade, TheConfirmDialogTakesIt) {
  if (!have_gtk()) GTEST_SKIP() << "no display: run under xvfb-run";
  ViewWindow w;
  hw::answer_script_dialogs(w.view(), [] { return std::string("zh-CN"); });
  w.show();
  w.show_page(std::string("<html lang='zh-CN'><body style='margin:0;height:100vh;background:") + GetParam().page +
              "'><p style='color:#888'>登录</p></body></html>");
  EXPECT_EQ(hw::page_looks_dark(w.view()), GetParam().dark) << hw::page_luminance(w.view());
  webkit_web_view_evaluate_javascript(w.view(), "setTimeout(() => confirm('是否保存密码到本设备？'))", -1, nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  GtkWidget* dialog = nullptr;
  ASSERT_TRUE(pump_until([&] {
    GList* windows = gtk_window_list_toplevels();
    for (GList* it = windows; it != nullptr; it = it->next) {
      if (GTK_IS_MESSAGE_DIALOG(it->data) && gtk_widget_get_mapped(GTK_WIDGET(it->data))) dialog = GTK_WIDGET(it->data);
    }
    g_list_free(windows);
    return dialog != nullptr;
  }));
  const double shade = hw::drawn_luminance(dialog);
  if (GetParam().dark) {
    EXPECT_LT(shade, 0.18) << GetParam().name;
  } else {
    EXPECT_GT(shade, 0.5) << GetParam().name;
  }
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
}

// Before GTK's first paint (late on a loaded machine) the X server fills a page dialog with the
// dialog's own background: dark for the dark variant, not the light box of the screen's theme.
TEST(PageDialogShade, FillsTheWindowBeforeItsFirstPaint) {
  if (!have_gtk()) GTEST_SKIP() << "no display: run under xvfb-run";
  for (const bool dark : {true, false}) {
    GtkWidget* dialog = hw::new_page_dialog(nullptr, "是否保存密码到本设备？", true, hw::page_texts("zh-CN"));
    if (dark) hw::use_dark_variant(dialog);
    hw::fill_with_own_background(dialog);
    gtk_widget_realize(dialog);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    cairo_pattern_t* fill = gdk_window_get_background_pattern(gtk_widget_get_window(dialog));
    G_GNUC_END_IGNORE_DEPRECATIONS
    double r = 0, g = 0, b = 0, a = 0;
    ASSERT_NE(fill, nullptr);
    ASSERT_EQ(cairo_pattern_get_rgba(fill, &r, &g, &b, &a), CAIRO_STATUS_SUCCESS);
    const double grey = (r + g + b) / 3;
    if (dark) {
      EXPECT_LT(grey, 0.3) << "dark variant";
    } else {
      EXPECT_GT(grey, 0.7) << "light";
    }
    gtk_widget_destroy(dialog);
  }
}

// While the page waits for the host, the view is drawn from a picture taken when the wait began:
// what the page draws later shows only after the release, and then at once.
TEST(StillPage, DrawsTheViewFromItsPictureUntilReleased) {
  if (!have_gtk()) GTEST_SKIP() << "no display: run under xvfb-run";
  ViewWindow w;
  w.show();
  w.show_page("<body style='margin:0;height:100vh;background:#14181D'></body>");
  hw::hold_still_page(w.view());
  // The page turns light, and two animation frames later says it has drawn that.
  webkit_web_view_evaluate_javascript(w.view(),
                                      "document.body.style.background = '#F3F4F5';"
                                      "requestAnimationFrame(() => requestAnimationFrame(() => { document.title = 'drawn'; }));",
                                      -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(pump_until([&] {
    const char* title = webkit_web_view_get_title(w.view());
    return title != nullptr && std::string(title) == "drawn";
  }));
  EXPECT_LT(hw::page_luminance(w.view()), 0.18);
  hw::release_still_page(w.view());
  EXPECT_TRUE(pump_until([&] { return hw::page_luminance(w.view()) > 0.5; }));
}

INSTANTIATE_TEST_SUITE_P(Pages, PageShade,
                         ::testing::Values(ShadeCase{"LoginPage", "#14181D", true}, ShadeCase{"LightTheme", "#F3F4F5", false},
                                           ShadeCase{"LoginGradient", "linear-gradient(135deg,#0f0e17,#1a1825)", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// WebKit's full menu for a right click, as it offers it.
WebKitContextMenu* browser_menu() {
  WebKitContextMenu* menu = webkit_context_menu_new();
  for (WebKitContextMenuAction action :
       {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, WEBKIT_CONTEXT_MENU_ACTION_STOP,
        WEBKIT_CONTEXT_MENU_ACTION_RELOAD, WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT}) {
    webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(action));
    if (action == WEBKIT_CONTEXT_MENU_ACTION_RELOAD) webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
  }
  return menu;
}

std::vector<WebKitContextMenuAction> actions(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuAction> out;
  for (GList* it = webkit_context_menu_get_items(menu); it != nullptr; it = it->next) {
    out.push_back(webkit_context_menu_item_get_stock_action(static_cast<WebKitContextMenuItem*>(it->data)));
  }
  return out;
}

std::vector<std::string> labels(WebKitContextMenu* menu) {
  std::vector<std::string> out;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  for (GList* it = webkit_context_menu_get_items(menu); it != nullptr; it = it->next) {
    out.emplace_back(gtk_action_get_label(webkit_context_menu_item_get_action(static_cast<WebKitContextMenuItem*>(it->data))));
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  return out;
}

struct MenuCase {
  const char* name;
  bool editable;
  bool selection;
  std::vector<WebKitContextMenuAction> kept;
};

class ContextMenu : public ::testing::TestWithParam<MenuCase> {};

TEST_P(ContextMenu, KeepsOnlyTheEditingEntries) {
  if (!have_gtk()) GTEST_SKIP() << "no display: run under xvfb-run";
  WebKitContextMenu* menu = browser_menu();
  const bool shown = hw::restrict_context_menu(menu, GetParam().editable, GetParam().selection, hw::page_texts("zh-CN"));
  EXPECT_EQ(shown, !GetParam().kept.empty());
  EXPECT_EQ(actions(menu), GetParam().kept);
  g_object_unref(menu);
}

TEST(ContextMenuLabels, SpeakThePagesLanguage) {
  if (!have_gtk()) GTEST_SKIP() << "no display: run under xvfb-run";
  WebKitContextMenu* menu = browser_menu();
  hw::restrict_context_menu(menu, true, false, hw::page_texts("zh-CN"));
  EXPECT_EQ(labels(menu), (std::vector<std::string>{"剪切", "复制", "粘贴", "全选"}));
  g_object_unref(menu);
}

INSTANTIATE_TEST_SUITE_P(
    Places, ContextMenu,
    ::testing::Values(MenuCase{"TextField", true, false,
                               {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
                                WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}},
                      MenuCase{"SelectedText", false, true, {WEBKIT_CONTEXT_MENU_ACTION_COPY}},
                      MenuCase{"ThePageItself", false, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct LookCase {
  const char* name;
  bool prefer_dark;
  const char* theme_name;
  const char* theme_override;
  bool dark;
};

class DesktopLook : public ::testing::TestWithParam<LookCase> {};

TEST_P(DesktopLook, IsDarkByOneRule) {
  EXPECT_EQ(hw::look_is_dark({GetParam().prefer_dark, GetParam().theme_name, GetParam().theme_override}), GetParam().dark);
}

INSTANTIATE_TEST_SUITE_P(
    Themes, DesktopLook,
    ::testing::Values(LookCase{"Adwaita", false, "Adwaita", "", false},
                      LookCase{"PreferDark", true, "Adwaita", "", true},
                      LookCase{"AdwaitaDark", false, "Adwaita-dark", "", true},
                      LookCase{"ArcDark", false, "Arc-Dark", "", true},
                      LookCase{"BreezeDARK", false, "Breeze-DARK", "", true},
                      LookCase{"DarkVariant", false, "Adwaita:dark", "", true},
                      LookCase{"DarkInTheMiddle", false, "Arc-Darker-Blue", "", false},
                      LookCase{"DarkWithoutDash", false, "Darkness", "", false},
                      LookCase{"OnlyTheSuffix", false, "-dark", "", true},
                      LookCase{"Empty", false, "", "", false},
                      LookCase{"OverrideDark", false, "Adwaita", "Adwaita:dark", true},
                      LookCase{"OverrideLightBeatsSetting", false, "Arc-Dark", "Adwaita", false},
                      LookCase{"PreferDarkBeatsLightOverride", true, "Adwaita", "Adwaita", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DesktopLookSettings, ReadGtksSettingsAndEnvironment) {
  if (!have_gtk()) GTEST_SKIP() << "no display: run under xvfb-run";
  GtkSettings* settings = gtk_settings_get_default();
  gchar* saved_name = nullptr;
  gboolean saved_prefer = FALSE;
  g_object_get(settings, "gtk-theme-name", &saved_name, "gtk-application-prefer-dark-theme", &saved_prefer, nullptr);
  const char* saved_override = g_getenv("GTK_THEME");
  const std::string kept_override = saved_override ? saved_override : "";
  g_unsetenv("GTK_THEME");
  g_object_set(settings, "gtk-theme-name", "Arc-Dark", "gtk-application-prefer-dark-theme", FALSE, nullptr);
  EXPECT_TRUE(hw::desktop_prefers_dark());
  g_object_set(settings, "gtk-theme-name", "Adwaita", nullptr);
  EXPECT_FALSE(hw::desktop_prefers_dark());
  g_setenv("GTK_THEME", "Adwaita:dark", TRUE);
  EXPECT_TRUE(hw::desktop_prefers_dark());
  if (saved_override) g_setenv("GTK_THEME", kept_override.c_str(), TRUE);
  else g_unsetenv("GTK_THEME");
  g_object_set(settings, "gtk-theme-name", saved_name, "gtk-application-prefer-dark-theme", saved_prefer, nullptr);
  g_free(saved_name);
}

struct ThemeCase {
  const char* name;
  const char* stored;
  bool system_dark;
  hw::StartTheme theme;
};

class StartTheme : public ::testing::TestWithParam<ThemeCase> {};

TEST_P(StartTheme, FollowsTheStoredPreference) {
  EXPECT_EQ(hw::start_theme_from(GetParam().stored, GetParam().system_dark), GetParam().theme) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Stored, StartTheme,
    ::testing::Values(ThemeCase{"Dark", R"({"theme":"dark"})", false, hw::StartTheme::kDark},
                      ThemeCase{"Light", R"({"theme":"light"})", true, hw::StartTheme::kLight},
                      ThemeCase{"AutoOnADarkDesktop", R"({"theme":"auto"})", true, hw::StartTheme::kDark},
                      ThemeCase{"AutoOnALightDesktop", R"({"theme":"auto"})", false, hw::StartTheme::kLight},
                      ThemeCase{"WrongCase", R"({"theme":"Dark"})", false, hw::StartTheme::kLight},
                      ThemeCase{"NotText", R"({"theme":1})", true, hw::StartTheme::kDark},
                      ThemeCase{"Garbage", "{not json", false, hw::StartTheme::kLight},
                      ThemeCase{"NoFile", "", true, hw::StartTheme::kDark},
                      ThemeCase{"NotAnObject", R"(["dark"])", false, hw::StartTheme::kLight}),
    [](const auto& info) { return std::string(info.param.name); });

struct StartLookCase {
  const char* name;
  const char* stored;
  bool system_dark;
  hw::StartLook look;
  const char* background;
};

class StartLook : public ::testing::TestWithParam<StartLookCase> {};

TEST_P(StartLook, IsThePageThatWillAppear) {
  const hw::StartLook look = hw::start_look_from(GetParam().stored, GetParam().system_dark);
  EXPECT_EQ(look, GetParam().look);
  EXPECT_STREQ(hw::start_background(look), GetParam().background);
  EXPECT_EQ(hw::start_background_is_dark(look), std::string_view(GetParam().background) == "#14181D");
}

INSTANTIATE_TEST_SUITE_P(
    Stored, StartLook,
    ::testing::Values(
        // No session kept: the login page, dark in either theme.
        StartLookCase{"FirstStart", "", false, {false, hw::StartTheme::kLight}, "#14181D"},
        StartLookCase{"SignedOutLight", R"({"theme":"light","signedIn":false})", false, {false, hw::StartTheme::kLight}, "#14181D"},
        StartLookCase{"ThemeOnly", R"({"theme":"light"})", false, {false, hw::StartTheme::kLight}, "#14181D"},
        StartLookCase{"SignedInLight", R"({"theme":"light","signedIn":true})", true, {true, hw::StartTheme::kLight}, "#F3F4F5"},
        StartLookCase{"SignedInDark", R"({"theme":"dark","signedIn":true})", false, {true, hw::StartTheme::kDark}, "#14181D"},
        StartLookCase{"SignedInAutoOnADarkDesktop", R"({"theme":"auto","signedIn":true})", true, {true, hw::StartTheme::kDark}, "#14181D"},
        StartLookCase{"SignedInAsText", R"({"theme":"light","signedIn":"true"})", false, {false, hw::StartTheme::kLight}, "#14181D"},
        StartLookCase{"Garbage", "{not json", false, {false, hw::StartTheme::kLight}, "#14181D"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartLookFile, ReadsTheStoreFileTheFrontEndWrites) {
  korvex::testing::TempDir dir;
  const hw::StartTheme system = hw::desktop_prefers_dark() ? hw::StartTheme::kDark : hw::StartTheme::kLight;
  EXPECT_EQ(hw::read_start_look(dir.path().string()), (hw::StartLook{false, system}));
  korvex::testing::write_file(dir.path() / "settings.json", R"({"theme":"dark","signedIn":true})");
  EXPECT_EQ(hw::read_start_look(dir.path().string()), (hw::StartLook{true, hw::StartTheme::kDark}));
}

// The start colours read the store file by the store's rule: through the user's link to the
// user's folder as before; from a folder of another user, or through a link of one, nothing
// is taken (the look of a first start) and the log says why.
TEST(StartLookFile, ReadsNothingFromAFolderOfAnotherUser) {
  korvex::testing::TempDir root;
  const fs::path store_folder = root.path() / "share" / "com.korvex.site";
  const fs::path disk = root.path() / "other-disk" / "com.korvex.site";
  const hw::StartLook first_start{false, hw::desktop_prefers_dark() ? hw::StartTheme::kDark : hw::StartTheme::kLight};
  const hw::StartLook stored{true, hw::StartTheme::kDark};
  struct Case {
    const char* name;
    const char* given_away;  // "", "link" or "folder" (to uid 65534)
    std::string refusal;     // empty: read
  };
  const Case cases[] = {
      {"a link of the user to a folder of the user", "", ""},
      {"a link of another user", "link", store_folder.string() + " is a link of another user (uid 65534)"},
      {"a link of the user to a folder of another user", "folder",
       store_folder.string() + " links to " + disk.string() + ", a folder of another user (uid 65534)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (*c.given_away && ::geteuid() != 0) continue;  // chown needs root
    fs::remove_all(root.path() / "share");
    fs::remove_all(disk);
    korvex::testing::write_file(disk / "settings.json", R"({"theme":"dark","signedIn":true})");
    fs::create_directories(store_folder.parent_path());
    fs::create_directory_symlink(disk, store_folder);
    const fs::path given = std::string_view(c.given_away) == "link" ? store_folder : disk;
    if (*c.given_away) {
      ASSERT_EQ(::lchown(given.c_str(), 65534, 65534), 0);
    }
    ::testing::internal::CaptureStderr();
    const hw::StartLook look = hw::read_start_look(store_folder.string());
    const std::string logged = ::testing::internal::GetCapturedStderr();
    if (c.refusal.empty()) {
      EXPECT_EQ(look, stored);
      EXPECT_EQ(logged, "");
    } else {
      EXPECT_EQ(look, first_start);
      EXPECT_EQ(logged, "[store] settings.json not read for the start colours: " + c.refusal + "\n");
    }
  }
}

}  // namespace
