// What the host shows around the page: its dialogs with buttons in the page's language (Enter
// answers OK, Escape cancel), the context menu reduced to a text field's editing entries, and the
// window's colours before the page's first frame. The GTK cases need a display (ctest runs them
// under xvfb-run) and skip themselves without one.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "host/window/context_menu.h"
#include "host/window/page_texts.h"
#include "host/window/script_dialogs.h"
#include "host/window/start_theme.h"
#include "host_test_support.h"
#include "main_loop.h"

// Leak checking (sanitizer builds): the font cache keeps process-lifetime allocations.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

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

TEST(StartThemeFile, ReadsTheStoreFileTheFrontEndWrites) {
  korvex::testing::TempDir dir;
  EXPECT_EQ(hw::read_start_theme(dir.path().string()), hw::system_prefers_dark() ? hw::StartTheme::kDark : hw::StartTheme::kLight);
  korvex::testing::write_file(dir.path() / "settings.json", R"({"theme":"dark"})");
  EXPECT_EQ(hw::read_start_theme(dir.path().string()), hw::StartTheme::kDark);
}

}  // namespace
