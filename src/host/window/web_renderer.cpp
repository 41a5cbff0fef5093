#include "host/window/web_renderer.h"

#include <glib.h>

#include <string_view>

namespace korvex::host::window {
namespace {

constexpr char kDisableDmabuf[] = "WEBKIT_DISABLE_DMABUF_RENDERER";

bool set(const char* variable) {
  const char* value = g_getenv(variable);
  return value != nullptr && value[0] != '\0';
}

// GTK opens X11 first when DISPLAY names one (the program allows "x11,*"), unless GDK_BACKEND
// names another backend first.
bool x11_display_ahead() {
  if (!set("DISPLAY")) return false;
  if (!set("GDK_BACKEND")) return true;
  const std::string_view backends = g_getenv("GDK_BACKEND");
  return backends.starts_with("x11") || backends.starts_with("*");
}

// A GPU's render node (/dev/dri/renderD*), through which WebKit's frames stay on the GPU.
bool has_render_node() {
  GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
  if (dir == nullptr) return false;
  bool found = false;
  while (const char* name = g_dir_read_name(dir)) {
    if (g_str_has_prefix(name, "renderD")) {
      found = true;
      break;
    }
  }
  g_dir_close(dir);
  return found;
}

}  // namespace

void choose_web_renderer() {
  if (g_getenv(kDisableDmabuf) != nullptr) return;
  if (!x11_display_ahead() || has_render_node()) return;
  g_setenv(kDisableDmabuf, "1", TRUE);
}

}  // namespace korvex::host::window
