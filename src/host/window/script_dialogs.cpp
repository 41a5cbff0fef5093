#include "host/window/script_dialogs.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <utility>

#include "host/watchdog/page_watchdog.h"
#include "host/window/dialog_shade.h"
#include "host/window/still_page.h"

namespace korvex::host::window {
namespace {

struct DialogLanguage {
  std::function<std::string()> page_language;
};

// One open script dialog: WebKit's request, answered when the GTK dialog responds. A dialog
// destroyed without an answer (its window went away) answers cancel. The page waits meanwhile, and
// its view is drawn from a still picture (still_page.h) until the answer.
struct OpenDialog {
  WebKitScriptDialog* request;
  WebKitWebView* view;  // null once the view is gone
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* open = static_cast<OpenDialog*>(data);
  if (webkit_script_dialog_get_dialog_type(open->request) == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
    webkit_script_dialog_confirm_set_confirmed(open->request, answered_ok(response));
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* open = static_cast<OpenDialog*>(data);
  webkit_script_dialog_close(open->request);
  webkit_script_dialog_unref(open->request);
  if (open->view != nullptr) {
    watchdog::page_dialog_closed(open->view);
    release_still_page(open->view);
    g_object_remove_weak_pointer(G_OBJECT(open->view), reinterpret_cast<gpointer*>(&open->view));
  }
  delete open;
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* request, gpointer data) {
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(request);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  const auto* language = static_cast<DialogLanguage*>(data);
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWindow* parent = gtk_widget_is_toplevel(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  GtkWidget* dialog = new_page_dialog(parent, webkit_script_dialog_get_message(request),
                                      type == WEBKIT_SCRIPT_DIALOG_CONFIRM, page_texts(language->page_language()));
  // Over a dark page (the login page is one) the dialog is dark too.
  if (page_looks_dark(view)) use_dark_variant(dialog);
  fill_with_own_background(dialog);
  // Answered later: the page waits, the main loop (and the window behind the dialog) runs on.
  hold_still_page(view);
  // The web process waits for the answer too: no hang (page_watchdog.h).
  watchdog::page_dialog_opened(view);
  auto* open = new OpenDialog{webkit_script_dialog_ref(request), view};
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&open->view));
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), open);
  g_signal_connect(dialog, "destroy", G_CALLBACK(on_destroy), open);
  gtk_widget_show_all(dialog);
  return TRUE;
}

}  // namespace

GtkWidget* new_page_dialog(GtkWindow* parent, const char* message, bool question, const PageTexts& texts) {
  GtkWidget* dialog = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s",
                                             message ? message : "");
  gtk_window_set_title(GTK_WINDOW(dialog), parent ? gtk_window_get_title(parent) : "");
  if (question) gtk_dialog_add_button(GTK_DIALOG(dialog), texts.cancel.c_str(), GTK_RESPONSE_CANCEL);
  GtkWidget* ok = gtk_dialog_add_button(GTK_DIALOG(dialog), texts.ok.c_str(), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  gtk_widget_grab_focus(ok);
  return dialog;
}

bool answered_ok(int response) { return response == GTK_RESPONSE_OK; }

void answer_script_dialogs(WebKitWebView* view, std::function<std::string()> page_language) {
  auto* language = new DialogLanguage{std::move(page_language)};
  g_signal_connect_data(view, "script-dialog", G_CALLBACK(on_script_dialog), language,
                        +[](gpointer data, GClosure*) { delete static_cast<DialogLanguage*>(data); }, GConnectFlags{});
}

}  // namespace korvex::host::window
