/*
 * Builds the given-up message and shows it as a cover over the view. given_up_words picks Chinese
 * or English text. show_given_up_page packs a headline label and a detail label into a
 * make_view_cover column, styled for a dark or light page, and adds the cover to the view's
 * overlay. given_up_page_words reads the joined text back from the cover. The cover is kept on the
 * view under kCoverKey, so a second call replaces the first.
 */
#include "host/window/given_up_page.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "host/window/page_texts.h"
#include "host/window/view_cover.h"

namespace korvex::host::window {
namespace {

constexpr char kCoverKey[] = "korvex-given-up-page";
constexpr char kInterfaceLanguage[] = "zh-CN";

GtkWidget* line(const std::string& text, const char* css_rule) {
  GtkWidget* label = gtk_label_new(text.c_str());  // plain text, never markup
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
  gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
  gtk_label_set_selectable(GTK_LABEL(label), TRUE);
  style_widget(label, css_rule);
  return label;
}

}  // namespace

GivenUpWords given_up_words(const std::string& page_language, watchdog::PageGivenUp why) {
  // Compares addresses: page_texts returns one of two static tables, so equality means the
  // language maps to the Chinese one; an empty language falls back to zh-CN and so is Chinese.
  const bool chinese = &page_texts(page_language.empty() ? kInterfaceLanguage : page_language) ==
                       &page_texts(kInterfaceLanguage);
  const bool ended = why == watchdog::PageGivenUp::kEndedRepeatedly;
  if (chinese) {
    return {"KorVEX Site 的页面无法继续显示",
            std::string(ended ? "页面进程在加载后一再意外结束，已停止重新加载。"
                              : "页面一再长时间没有响应，已停止重新加载。") +
                "请关闭窗口后重新打开 KorVEX Site。"};
  }
  return {"The KorVEX Site page cannot be shown any more",
          std::string(ended ? "The page's process ended again and again right after loading; it is not loaded again."
                            : "The page stopped answering again and again; it is not loaded again.") +
              " Close the window and open KorVEX Site again."};
}

void show_given_up_page(WebKitWebView* view, const GivenUpWords& words) {
  GtkWidget* overlay = gtk_widget_get_parent(GTK_WIDGET(view));
  // Without an overlay parent nothing is shown and nothing is stored.
  if (overlay == nullptr || !GTK_IS_OVERLAY(overlay)) return;
  if (auto* shown = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(view), kCoverKey))) gtk_widget_destroy(shown);
  const ViewCover made = make_view_cover(view);
  GtkWidget* cover = made.cover;
  GtkWidget* box = made.column;
  const bool dark = made.dark;
  gtk_box_pack_start(GTK_BOX(box),
                     line(words.headline, dark ? "label { font-size: 15px; font-weight: 600; color: rgba(255,255,255,0.85); }"
                                               : "label { font-size: 15px; font-weight: 600; color: rgba(0,0,0,0.85); }"),
                     FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box),
                     line(words.detail, dark ? "label { font-size: 13px; color: rgba(255,255,255,0.6); }"
                                             : "label { font-size: 13px; color: rgba(0,0,0,0.6); }"),
                     FALSE, FALSE, 0);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), cover);
  gtk_widget_show_all(cover);
  // Stored on the cover, so the text is read back through the cover and goes when the cover is
  // finalized.
  g_object_set_data_full(G_OBJECT(cover), "korvex-words", g_strdup((words.headline + "\n" + words.detail).c_str()), g_free);
  // The view holds its own reference to the cover, released when the view's data goes or is
  // replaced.
  g_object_set_data_full(G_OBJECT(view), kCoverKey, g_object_ref(cover), g_object_unref);
}

std::string given_up_page_words(WebKitWebView* view) {
  auto* cover = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(view), kCoverKey));
  if (cover == nullptr) return {};
  const auto* words = static_cast<const char*>(g_object_get_data(G_OBJECT(cover), "korvex-words"));
  return words ? words : "";
}

}  // namespace korvex::host::window
