#include "host/window/start_theme.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

namespace korvex::host::window {

StartTheme start_theme_from(std::string_view settings_json, bool system_dark) {
  const nlohmann::json settings = nlohmann::json::parse(settings_json, nullptr, false);
  const StartTheme system = system_dark ? StartTheme::kDark : StartTheme::kLight;
  if (!settings.is_object()) return system;
  auto it = settings.find(kThemeKey);
  if (it == settings.end() || !it->is_string()) return system;
  const std::string& value = it->get_ref<const std::string&>();
  if (value == "dark") return StartTheme::kDark;
  if (value == "light") return StartTheme::kLight;
  return system;
}

bool system_prefers_dark() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return false;
  gboolean prefer_dark = FALSE;
  gchar* theme_name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme_name, nullptr);
  const std::string name = theme_name ? theme_name : "";
  g_free(theme_name);
  return prefer_dark || name.ends_with("-dark") || name.ends_with(":dark");
}

StartTheme read_start_theme(const std::string& store_folder) {
  const std::string path = store_folder + "/" + std::string(kSettingsStoreFile);
  gchar* text = nullptr;
  gsize length = 0;
  std::string content;
  if (g_file_get_contents(path.c_str(), &text, &length, nullptr)) content.assign(text, length);
  g_free(text);
  return start_theme_from(content, system_prefers_dark());
}

const char* start_background(StartTheme theme) {
  // The product theme's page background ("background" of its light and dark colour sets).
  return theme == StartTheme::kDark ? "#14181D" : "#F3F4F5";
}

void paint_start_background(GtkWindow* window, WebKitWebView* view, StartTheme theme) {
  GdkRGBA colour;
  gdk_rgba_parse(&colour, start_background(theme));
  webkit_web_view_set_background_color(view, &colour);
  GtkCssProvider* css = gtk_css_provider_new();
  const std::string rule = std::string("window { background-color: ") + start_background(theme) + "; }";
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

}  // namespace korvex::host::window
