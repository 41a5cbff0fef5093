/*
 * Holds the two JSON texts that build_context parses at start-up: the application configuration
 * and the capability of window "main". The configuration is read for its identity strings, its
 * single window and its deep-link schemes. The capability is handed to
 * permissions::Authority::from_capability, and any error comes back prefixed with "capability". A
 * malformed text here makes build_context fail when the program starts.
 */
#include "host/config/context_data.h"

namespace korvex::host::config {

// Only the keys read_window names are used; create, focusable, shadow and the other window keys,
// as well as the security section, are never read by build_context. visible is the only flag here
// that differs from read_window's default, so the window starts hidden. width and height may carry
// a fraction and are rounded when the window is created. The json delimiter lets the text hold
// parentheses and quotes freely.
const std::string_view kAppConfig = R"json({
  "productName": "KorVEX Site",
  "version": "0.1.1",
  "identifier": "com.korvex.site",
  "packageName": "korvex-site-app",
  "app": {
    "windows": [
      {
        "label": "main",
        "create": true,
        "url": "index.html",
        "title": "KorVEX Site",
        "width": 1280.0,
        "height": 800.0,
        "visible": false,
        "center": false,
        "resizable": true,
        "maximizable": true,
        "minimizable": true,
        "closable": true,
        "decorations": true,
        "focus": true,
        "focusable": true,
        "shadow": true,
        "dragDropEnabled": true,
        "allowLinkPreview": true,
        "generalAutofillEnabled": true
      }
    ],
    "security": {"csp": null, "headers": null}
  },
  "plugins": {
    "deep-link": {"desktop": {"schemes": ["korvex-site"]}}
  }
})json";

// Granted to the app's own pages in window "main". Reading file contents is not granted: the
// scope holds session tokens and gateway credentials, and the front end only lists folders.
const std::string_view kMainCapability = R"json({
  "identifier": "main-capability",
  "windows": ["main"],
  "webviews": [],
  "local": true,
  "allow": {
    "app": ["bundle_type", "identifier", "name", "register_listener", "remove_listener", "version", "host_version",
            "web_data_in_memory"],
    "deep-link": ["get_current"],
    "dialog": ["message", "open", "save"],
    "event": ["emit", "emit_to", "listen", "unlisten"],
    "fs": ["exists", "read_dir", "stat"],
    "image": ["from_bytes", "from_path", "new", "rgba", "size"],
    "menu": ["append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
             "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
             "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
             "set_text", "text"],
    "path": ["basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"],
    "resources": ["close"],
    "shell": ["open"],
    "store": ["clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load", "reload", "reset",
              "save", "set", "values"],
    "tray": ["get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
             "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"],
    "webview": ["get_all_webviews", "internal_toggle_devtools", "load_frame_site_again", "webview_position",
                "webview_size"],
    "window": ["available_monitors", "current_monitor", "cursor_position", "get_all_windows", "inner_position",
               "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated",
               "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
               "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
               "primary_monitor", "scale_factor", "theme", "title"]
  },
  "deny": {},
  "fs_scope": {"allow": ["$HOME/.korvex/**"], "deny": []}
})json";

}  // namespace korvex::host::config
