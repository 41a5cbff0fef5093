#include "host/window/start_theme.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include "host/window/dark_preference.h"
#include "velmor/base/file_io.h"
#include "velmor/base/log.h"
#include "velmor/base/private_files.h"

namespace korvex::host::window {
namespace {

// The product theme's page backgrounds ("background" of its light and dark colour sets); the
// login page lies on the dark one.
constexpr char kLightBackground[] = "#F3F4F5";
constexpr char kDarkBackground[] = "#14181D";
constexpr const char* kLoginBackground = kDarkBackground;

// The store's own tag: the file read here is the store's.
constexpr std::string_view kStoreTag = "[store] ";

// The X server fills the window with `colour` the moment it is mapped, before GTK's first draw:
// without it the first frame is whatever lay under the window (black on a bare X server).
void fill_window_on_map(GtkWindow* window, const GdkRGBA& colour) {
  auto set = +[](GtkWidget* widget, gpointer data) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_set_background_rgba(gtk_widget_get_window(widget), static_cast<GdkRGBA*>(data));
    G_GNUC_END_IGNORE_DEPRECATIONS
  };
  GdkRGBA* kept = gdk_rgba_copy(&colour);
  g_signal_connect_data(window, "realize", G_CALLBACK(set), kept,
                        +[](gpointer data, GClosure*) { gdk_rgba_free(static_cast<GdkRGBA*>(data)); }, G_CONNECT_AFTER);
  if (gtk_widget_get_realized(GTK_WIDGET(window))) set(GTK_WIDGET(window), kept);
}

}  // namespace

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

StartLook start_look_from(std::string_view settings_json, bool system_dark) {
  const nlohmann::json settings = nlohmann::json::parse(settings_json, nullptr, false);
  bool signed_in = false;
  if (settings.is_object()) {
    auto it = settings.find(kSignedInKey);
    signed_in = it != settings.end() && it->is_boolean() && it->get<bool>();
  }
  return {signed_in, start_theme_from(settings_json, system_dark)};
}

StartLook read_start_look(const std::string& store_folder) {
  const bool system_dark = desktop_prefers_dark();
  // Read by the rule for private folders, as the store reads it: from a folder of another user,
  // or through a link of one, nothing is taken and the window starts in the default colours.
  auto folder = velmor::open_private_dir_to_read(store_folder);
  if (!folder) {
    velmor::log_line(kStoreTag, std::string(kSettingsStoreFile) + " not read for the start colours: " +
                                    folder.error().joined());
    return start_look_from("", system_dark);
  }
  std::string content;
  if (*folder) {
    auto text = velmor::read_regular_file_in((*folder)->get(), std::string(kSettingsStoreFile));
    if (text && *text) content = std::move(**text);
  }
  return start_look_from(content, system_dark);
}

const char* start_background(const StartLook& look) {
  if (!look.signed_in) return kLoginBackground;
  return look.theme == StartTheme::kDark ? kDarkBackground : kLightBackground;
}

bool start_background_is_dark(const StartLook& look) { return !look.signed_in || look.theme == StartTheme::kDark; }

void paint_start_background(GtkWindow* window, WebKitWebView* view, const StartLook& look) {
  GdkRGBA colour;
  gdk_rgba_parse(&colour, start_background(look));
  fill_window_on_map(window, colour);
  webkit_web_view_set_background_color(view, &colour);
  GtkCssProvider* css = gtk_css_provider_new();
  const std::string rule = std::string("window { background-color: ") + start_background(look) + "; }";
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

}  // namespace korvex::host::window
