// The page's alert() and confirm() as native GTK dialogs, with buttons in the page's language.
// Under WebDriver (automation) WebKit keeps them, so that the driver's alert commands see and
// answer them.
#pragma once

#include <functional>
#include <string>

#include "host/window/page_texts.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace korvex::host::window {

// A modal dialog transient for `parent` (may be null) showing `message`: a question with the
// buttons cancel and OK, or a notice with OK alone. OK is the default (Enter); Escape and
// closing the dialog answer cancel. Not shown yet; the caller owns it.
GtkWidget* new_page_dialog(GtkWindow* parent, const char* message, bool question, const PageTexts& texts);

// True when a dialog response means OK.
bool answered_ok(int response);

// Shows the view's alert() and confirm() as page dialogs, without blocking the main loop;
// `page_language` is asked each time; over a dark page a dialog takes the dark variant of the GTK
// theme (dialog_shade.h); until the answer the view is drawn from a still picture of the waiting
// page (still_page.h). prompt() stays WebKit's own.
void answer_script_dialogs(WebKitWebView* view, std::function<std::string()> page_language);

}  // namespace korvex::host::window
