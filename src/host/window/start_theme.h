// The window's colours before the page's first frame. The front end keeps a copy of two facts in
// the host store file "settings.json": its theme preference ("light", "dark" or "auto") under
// "theme", and whether a session is kept (the application shows, not the login page) under
// "signedIn". At start the window and the web view take the background of the page that will
// appear: the login page's dark background when no session is kept, else the page background of
// the stored theme. So a start shows neither a light frame before a dark page nor the reverse.
#pragma once

#include <string>
#include <string_view>

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace korvex::host::window {

enum class StartTheme { kLight, kDark };

// What the first page will look like.
struct StartLook {
  bool signed_in = false;               // the application, not the login page
  StartTheme theme = StartTheme::kLight;
  friend bool operator==(const StartLook&, const StartLook&) = default;
};

inline constexpr std::string_view kSettingsStoreFile = "settings.json";
inline constexpr std::string_view kThemeKey = "theme";
inline constexpr std::string_view kSignedInKey = "signedIn";

// The theme of the stored settings text: "light" and "dark" as they are; "auto", a missing or
// unreadable file, or any other value follow the system.
StartTheme start_theme_from(std::string_view settings_json, bool system_dark);

// The look of the stored settings text: signed in only when "signedIn" is true.
StartLook start_look_from(std::string_view settings_json, bool system_dark);

// The start look from the store file in `store_folder` (the app's data folder), read by the
// rule for private folders (velmor::open_private_dir_to_read): a folder of another user, or a
// link of one on the way, gives the look of a first start, and a line in the log says why.
StartLook read_start_look(const std::string& store_folder);

// The background of the first page, as "#RRGGBB".
const char* start_background(const StartLook& look);

// Whether that background is dark (the login page's always is).
bool start_background_is_dark(const StartLook& look);

// Paints the window and the web view in the first page's background.
void paint_start_background(GtkWindow* window, WebKitWebView* view, const StartLook& look);

}  // namespace korvex::host::window
