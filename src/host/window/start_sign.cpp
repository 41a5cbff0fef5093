#include "host/window/start_sign.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "host/window/page_texts.h"
#include "host/window/view_cover.h"
#include "web_process/view_messages.h"

namespace korvex::host::window {
namespace {

constexpr char kSignKey[] = "korvex-start-sign";
constexpr char kWordsKey[] = "korvex-start-sign-words";
// The interface's language, until the page has declared its own.
constexpr char kInterfaceLanguage[] = "zh-CN";

// Lives as long as the spinner: its timers and the view's handlers are undone when it goes.
struct StartSign {
  WebKitWebView* view = nullptr;
  GtkWidget* spinner = nullptr;
  bool on_dark = false;
  guint delay_timer = 0;
  guint first_screen_timer = 0;
  std::chrono::milliseconds first_screen_wait{};
  PageLanguage page_language;
  std::string page_error;  // the page's first script error, as the web process extension told it
  gulong on_load_changed = 0;
  gulong on_load_failed = 0;
  gulong on_message = 0;
};

gboolean on_delay_over(gpointer data) {
  auto* sign = static_cast<StartSign*>(data);
  sign->delay_timer = 0;
  gtk_widget_show(sign->spinner);
  gtk_spinner_start(GTK_SPINNER(sign->spinner));
  return G_SOURCE_REMOVE;
}

void on_spinner_destroy(GtkWidget*, gpointer data) {
  auto* sign = static_cast<StartSign*>(data);
  if (sign->delay_timer != 0) g_source_remove(sign->delay_timer);
  if (sign->first_screen_timer != 0) g_source_remove(sign->first_screen_timer);
  if (sign->view != nullptr) {
    for (gulong handler : {sign->on_load_changed, sign->on_load_failed, sign->on_message}) {
      if (handler != 0) g_signal_handler_disconnect(sign->view, handler);
    }
    g_object_set_data(G_OBJECT(sign->view), kSignKey, nullptr);
    g_object_remove_weak_pointer(G_OBJECT(sign->view), reinterpret_cast<gpointer*>(&sign->view));
  }
  delete sign;
}

// A line of the words: wrapped, at most `lines` lines (the rest cut with "…"), so that however long
// the page's error the words keep a modest height (an overlay gives a child at least its least
// height, and a wrapped label's is its height at its least width).
GtkWidget* words_label(const std::string& text, const std::string& css_rule, bool selectable, int lines) {
  GtkWidget* label = gtk_label_new(text.c_str());  // plain text: the page's words are never markup
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
  gtk_label_set_lines(GTK_LABEL(label), lines);
  gtk_label_set_width_chars(GTK_LABEL(label), 24);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
  gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
  gtk_label_set_selectable(GTK_LABEL(label), selectable);
  style_widget(label, css_rule);
  return label;
}

// In place of the spinner, the window says the page did not draw: on the start background over the
// whole view (what the view shows then, a picture of the login page say, takes no input), the
// words in the middle. The sign's state goes with the spinner; the words stay until the page draws
// after all (end_start_sign) or the window goes.
void say_not_drawn(StartSign* sign) {
  WebKitWebView* view = sign->view;
  GtkWidget* overlay = gtk_widget_get_parent(sign->spinner);
  const std::string language = sign->page_language ? sign->page_language() : std::string();
  const NotDrawnWords words = not_drawn_words(language, sign->page_error);
  const char* ink = sign->on_dark ? "255,255,255" : "0,0,0";
  const ViewCover made = make_view_cover(view);
  GtkWidget* cover = made.cover;
  GtkWidget* box = made.column;
  gtk_box_pack_start(GTK_BOX(box),
                     words_label(words.headline, std::string("label { font-size: 15px; font-weight: 600; color: rgba(") +
                                                     ink + ",0.85); }", false, 2),
                     FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box),
                     words_label(words.detail, std::string("label { font-size: 13px; color: rgba(") + ink + ",0.6); }",
                                 true, 6),
                     FALSE, FALSE, 0);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), cover);
  gtk_widget_show_all(cover);
  g_object_set_data_full(G_OBJECT(view), kWordsKey, g_object_ref(cover), g_object_unref);
  g_object_set_data_full(G_OBJECT(cover), "korvex-words",
                         g_strdup((words.headline + "\n" + words.detail).c_str()), g_free);
  gtk_widget_destroy(sign->spinner);  // frees `sign`
}

gboolean on_first_screen_overdue(gpointer data) {
  auto* sign = static_cast<StartSign*>(data);
  sign->first_screen_timer = 0;
  say_not_drawn(sign);
  return G_SOURCE_REMOVE;
}

// The wait runs from the first load that finished: a page that loads itself again and again before
// drawing (a reload loop) does not start it anew, so the spinner never stays for good.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* sign = static_cast<StartSign*>(data);
  if (event == WEBKIT_LOAD_FINISHED && sign->first_screen_timer == 0) {
    sign->first_screen_timer =
        g_timeout_add(static_cast<guint>(sign->first_screen_wait.count()), on_first_screen_overdue, sign);
  }
}

// A failed load: WebKit's page for it says what failed (a refused or stopped load is no failure:
// the page stays as it was).
gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar*, GError* error, gpointer) {
  const bool stopped = error != nullptr && ((error->domain == WEBKIT_NETWORK_ERROR &&
                                             error->code == WEBKIT_NETWORK_ERROR_CANCELLED) ||
                                            error->domain == WEBKIT_POLICY_ERROR);
  if (!stopped) end_start_sign(view);
  return FALSE;
}

gboolean on_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  if (std::string_view(webkit_user_message_get_name(message)) != web_process::kPageErrorMessage) return FALSE;
  GVariant* text = webkit_user_message_get_parameters(message);
  if (text != nullptr && g_variant_is_of_type(text, G_VARIANT_TYPE_STRING)) {
    auto* sign = static_cast<StartSign*>(data);
    gsize length = 0;
    const gchar* told = g_variant_get_string(text, &length);
    if (sign->page_error.empty() && length <= web_process::kMaxPageErrorBytes + 4) sign->page_error.assign(told, length);
  }
  return TRUE;
}

}  // namespace

NotDrawnWords not_drawn_words(const std::string& page_language, const std::string& page_error) {
  const PageTexts& words = page_texts(page_language.empty() ? kInterfaceLanguage : page_language);
  const bool chinese = &words == &page_texts(kInterfaceLanguage);
  if (chinese) {
    return {"KorVEX Site 的页面没有显示出来",
            page_error.empty() ? "请关闭窗口后重新打开 KorVEX Site。" : "页面出错：" + page_error};
  }
  return {"The KorVEX Site page did not appear",
          page_error.empty() ? "Close the window and open KorVEX Site again." : "The page failed: " + page_error};
}

void show_start_sign(WebKitWebView* view, bool on_dark, std::chrono::milliseconds delay,
                     std::chrono::milliseconds first_screen_wait, PageLanguage page_language) {
  GtkWidget* overlay = gtk_widget_get_parent(GTK_WIDGET(view));
  if (overlay == nullptr || !GTK_IS_OVERLAY(overlay)) return;
  auto* sign = new StartSign();
  sign->view = view;
  sign->spinner = gtk_spinner_new();
  sign->on_dark = on_dark;
  sign->first_screen_wait = first_screen_wait;
  sign->page_language = std::move(page_language);
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&sign->view));
  gtk_widget_set_size_request(sign->spinner, 28, 28);
  gtk_widget_set_halign(sign->spinner, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(sign->spinner, GTK_ALIGN_CENTER);
  gtk_widget_set_no_show_all(sign->spinner, TRUE);
  // Quiet: the start background's own grey, not the theme's accent.
  style_widget(sign->spinner, on_dark ? "spinner { color: rgba(255,255,255,0.45); }" : "spinner { color: rgba(0,0,0,0.35); }");
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), sign->spinner);
  // The spinner takes no input: clicks and keys go to the page beneath.
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), sign->spinner, TRUE);
  g_signal_connect(sign->spinner, "destroy", G_CALLBACK(on_spinner_destroy), sign);
  sign->delay_timer = g_timeout_add(static_cast<guint>(delay.count()), on_delay_over, sign);
  sign->on_load_changed = g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), sign);
  sign->on_load_failed = g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), sign);
  sign->on_message = g_signal_connect(view, "user-message-received", G_CALLBACK(on_message), sign);
  g_object_set_data(G_OBJECT(view), kSignKey, sign->spinner);
}

void end_start_sign(WebKitWebView* view) {
  // Destroying the spinner frees its state (see on_spinner_destroy), which forgets it on the view.
  if (auto* spinner = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(view), kSignKey))) gtk_widget_destroy(spinner);
  if (auto* words = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(view), kWordsKey))) {
    gtk_widget_destroy(words);
    g_object_set_data(G_OBJECT(view), kWordsKey, nullptr);
  }
}

StartSignState start_sign_state(WebKitWebView* view) {
  if (g_object_get_data(G_OBJECT(view), kWordsKey) != nullptr) return StartSignState::kNotDrawn;
  auto* spinner = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(view), kSignKey));
  if (spinner == nullptr) return StartSignState::kNone;
  return gtk_widget_get_mapped(spinner) ? StartSignState::kShown : StartSignState::kWaiting;
}

bool start_sign_visible(WebKitWebView* view) { return start_sign_state(view) == StartSignState::kShown; }

std::string start_sign_words(WebKitWebView* view) {
  auto* box = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(view), kWordsKey));
  if (box == nullptr) return {};
  const auto* words = static_cast<const char*>(g_object_get_data(G_OBJECT(box), "korvex-words"));
  return words ? words : "";
}

}  // namespace korvex::host::window
