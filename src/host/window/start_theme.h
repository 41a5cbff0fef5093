// The window's colours before the page's first frame. The front end keeps a copy of its theme
// preference ("light", "dark" or "auto") in the host store file "settings.json" under "theme";
// at start the window and the web view take the page background of that theme, so a dark start
// shows no light frame and a light one no black frame.
#pragma once

#include <string>
#include <string_view>

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace korvex::host::window {

enum class StartTheme { kLight, kDark };

inline constexpr std::string_view kSettingsStoreFile = "settings.json";
inline constexpr std::string_view kThemeKey = "theme";

// The theme of the stored settings text: "light" and "dark" as they are; "auto", a missing or
// unreadable file, or any other value follow the system.
StartTheme start_theme_from(std::string_view settings_json, bool system_dark);

// Whether the desktop asks applications for a dark look (GTK's preference or a dark theme name),
// the same signal the web view's colour-scheme query follows.
bool system_prefers_dark();

// The start theme from the store file in `store_folder` (the app's data folder).
StartTheme read_start_theme(const std::string& store_folder);

// The page background of the theme, as "#RRGGBB".
const char* start_background(StartTheme theme);

// Paints the window and the web view in the theme's page background.
void paint_start_background(GtkWindow* window, WebKitWebView* view, StartTheme theme);

}  // namespace korvex::host::window
