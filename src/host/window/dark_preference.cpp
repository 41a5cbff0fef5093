/*
 * Decides darkness from GTK's settings: desktop_prefers_dark reads the prefer-dark flag, the theme
 * name and GTK_THEME, and look_is_dark applies the rule with a case-insensitive suffix test.
 */
#include "host/window/dark_preference.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace korvex::host::window {
namespace {

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  // Compares the last suffix.size() characters one by one through tolower; e.g. "Arc-Dark" matches
  // "-dark".
  return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char a, char b) {
                      return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                    });
}

}  // namespace

bool look_is_dark(const DesktopLook& look) {
  if (look.prefer_dark) return true;
  // A non-empty override replaces the setting's name entirely.
  const std::string_view theme = look.theme_override.empty() ? look.theme_name : look.theme_override;
  return ends_with_ignoring_case(theme, "-dark") || ends_with_ignoring_case(theme, ":dark");
}

bool desktop_prefers_dark() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return false;
  gboolean prefer_dark = FALSE;
  gchar* theme_name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme_name, nullptr);
  // A null name counts as empty, which is light unless prefer-dark is set.
  const std::string name = theme_name ? theme_name : "";
  g_free(theme_name);
  const char* override_name = g_getenv("GTK_THEME");
  return look_is_dark({prefer_dark != FALSE, name, override_name ? override_name : ""});
}

}  // namespace korvex::host::window
