/*
 * Cuts WebKit's context menus down to the text-editing entries. The handler asks the hit test
 * whether the spot is editable or selected. restrict_context_menu keeps the stock actions that
 * allowed_label approves and rebuilds the menu with labels from page_texts for the current page
 * language.
 */
#include "host/window/context_menu.h"

#include <webkit2/webkit2.h>

#include <utility>
#include <vector>

namespace korvex::host::window {
namespace {

// The handler calls this language callback on every menu, so the labels follow the page's language
// at that moment.
struct MenuLanguage {
  std::function<std::string()> page_language;
};

// The label of an allowed entry, or null when the entry goes.
const std::string* allowed_label(WebKitContextMenuAction action, bool editable, bool selection, const PageTexts& texts) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
      return editable ? &texts.cut : nullptr;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
      // Copy alone also applies to selected text outside a field; every other action, including
      // unlisted ones, is dropped.
      return editable || selection ? &texts.copy : nullptr;
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
      return editable ? &texts.paste : nullptr;
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
      return editable ? &texts.select_all : nullptr;
    default:
      return nullptr;
  }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer data) {
  const auto* language = static_cast<MenuLanguage*>(data);
  const bool editable = webkit_hit_test_result_context_is_editable(hit);
  const bool selection = webkit_hit_test_result_context_is_selection(hit);
  // TRUE: handled here, WebKit shows nothing.
  return restrict_context_menu(menu, editable, selection, page_texts(language->page_language())) ? FALSE : TRUE;
}

}  // namespace

bool restrict_context_menu(WebKitContextMenu* menu, bool editable, bool selection, const PageTexts& texts) {
  std::vector<std::pair<WebKitContextMenuAction, const std::string*>> kept;
  for (GList* it = webkit_context_menu_get_items(menu); it != nullptr; it = it->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(it->data);
    // Separators are never kept, so the rebuilt menu has none.
    if (webkit_context_menu_item_is_separator(item)) continue;
    const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    if (const std::string* label = allowed_label(action, editable, selection, texts)) kept.emplace_back(action, label);
  }
  // Kept actions are re-created after the clear as fresh stock items carrying the page's label, so
  // none of WebKit's own labels remain.
  webkit_context_menu_remove_all(menu);
  for (const auto& [action, label] : kept) {
    webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action_with_label(action, label->c_str()));
  }
  return !kept.empty();
}

void restrict_context_menus(WebKitWebView* view, std::function<std::string()> page_language) {
  // Freed by the destroy notify when the handler is disconnected, for instance when the view goes.
  auto* language = new MenuLanguage{std::move(page_language)};
  g_signal_connect_data(view, "context-menu", G_CALLBACK(on_context_menu), language,
                        +[](gpointer data, GClosure*) { delete static_cast<MenuLanguage*>(data); }, GConnectFlags{});
}

}  // namespace korvex::host::window
