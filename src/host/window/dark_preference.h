// Whether the desktop asks applications for a dark look. One rule for everything the host
// decides by it: the window's start colours and the window command that reports the theme.
#pragma once

#include <string_view>

namespace korvex::host::window {

// What GTK tells of the desktop's look.
struct DesktopLook {
  bool prefer_dark = false;          // the "gtk-application-prefer-dark-theme" setting
  std::string_view theme_name;       // the "gtk-theme-name" setting, e.g. "Adwaita", "Arc-Dark"
  std::string_view theme_override;   // the GTK_THEME environment variable ("Adwaita:dark"), empty when unset
};

// Dark when the desktop prefers dark, or when the theme GTK draws with is a dark one: its name
// ends in "-dark" or ":dark" in any case ("Adwaita-dark", "Arc-Dark", "Adwaita:dark"). GTK_THEME,
// when set, is the theme GTK draws with, whatever the setting names.
bool look_is_dark(const DesktopLook& look);

// The rule applied to this process's GTK settings and environment (GTK must be initialised;
// without a default screen the desktop counts as light).
bool desktop_prefers_dark();

}  // namespace korvex::host::window
