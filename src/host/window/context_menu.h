// The page's context menu: WebKit's browser menu (back, forward, stop, reload, inspect...) is not
// offered. A text field keeps cut, copy, paste and select all; selected text keeps copy. The
// entries carry the page's language.
#pragma once

#include <functional>
#include <string>

#include "host/window/page_texts.h"

typedef struct _WebKitContextMenu WebKitContextMenu;
typedef struct _WebKitWebView WebKitWebView;

namespace korvex::host::window {

// Leaves in `menu` only the entries allowed where the menu was asked for, relabelled; false when
// none is left (then no menu is shown).
bool restrict_context_menu(WebKitContextMenu* menu, bool editable, bool selection, const PageTexts& texts);

// Applies `restrict_context_menu` to every context menu of the view.
void restrict_context_menus(WebKitWebView* view, std::function<std::string()> page_language);

}  // namespace korvex::host::window
