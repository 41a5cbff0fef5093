#include "host/window/start_sign.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace korvex::host::window {
namespace {

constexpr char kSignKey[] = "korvex-start-sign";

// Lives as long as the spinner: the timer is undone when it goes.
struct StartSign {
  WebKitWebView* view = nullptr;
  GtkWidget* spinner = nullptr;
  guint timer = 0;
};

gboolean on_delay_over(gpointer data) {
  auto* sign = static_cast<StartSign*>(data);
  sign->timer = 0;
  gtk_widget_show(sign->spinner);
  gtk_spinner_start(GTK_SPINNER(sign->spinner));
  return G_SOURCE_REMOVE;
}

void on_spinner_destroy(GtkWidget*, gpointer data) {
  auto* sign = static_cast<StartSign*>(data);
  if (sign->timer != 0) g_source_remove(sign->timer);
  if (sign->view != nullptr) {
    g_object_set_data(G_OBJECT(sign->view), kSignKey, nullptr);
    g_object_remove_weak_pointer(G_OBJECT(sign->view), reinterpret_cast<gpointer*>(&sign->view));
  }
  delete sign;
}

}  // namespace

void show_start_sign(WebKitWebView* view, bool on_dark, std::chrono::milliseconds delay) {
  GtkWidget* overlay = gtk_widget_get_parent(GTK_WIDGET(view));
  if (overlay == nullptr || !GTK_IS_OVERLAY(overlay)) return;
  auto* sign = new StartSign{view, gtk_spinner_new()};
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&sign->view));
  gtk_widget_set_size_request(sign->spinner, 28, 28);
  gtk_widget_set_halign(sign->spinner, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(sign->spinner, GTK_ALIGN_CENTER);
  gtk_widget_set_no_show_all(sign->spinner, TRUE);
  // Quiet: the start background's own grey, not the theme's accent.
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(
      css, on_dark ? "spinner { color: rgba(255,255,255,0.45); }" : "spinner { color: rgba(0,0,0,0.35); }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(sign->spinner), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), sign->spinner);
  // The spinner takes no input: clicks and keys go to the page beneath.
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), sign->spinner, TRUE);
  g_signal_connect(sign->spinner, "destroy", G_CALLBACK(on_spinner_destroy), sign);
  sign->timer = g_timeout_add(static_cast<guint>(delay.count()), on_delay_over, sign);
  g_object_set_data(G_OBJECT(view), kSignKey, sign->spinner);
}

void end_start_sign(WebKitWebView* view) {
  // Destroying the spinner frees its state (see on_spinner_destroy), which forgets it on the view.
  if (auto* spinner = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(view), kSignKey))) gtk_widget_destroy(spinner);
}

bool start_sign_visible(WebKitWebView* view) {
  auto* spinner = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(view), kSignKey));
  return spinner != nullptr && gtk_widget_get_mapped(spinner);
}

}  // namespace korvex::host::window
