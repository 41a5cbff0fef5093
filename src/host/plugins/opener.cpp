/*
 * Hands a target to GIO's default application for its scheme, and turns a launch failure into an
 * error naming the target and GIO's message.
 */
#include "host/plugins/opener.h"

#include <gio/gio.h>

namespace korvex::host::plugins {

velmor::Status GioOpener::open(std::string_view target) {
  const std::string uri(target);
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::string message = error ? error->message : "no handler";
    if (error) g_error_free(error);
    return velmor::fail("failed to open " + uri + ": " + message);
  }
  return {};
}

}  // namespace korvex::host::plugins
