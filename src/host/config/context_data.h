// The application context's data as compiled into the program: identity, the main window,
// the plug-in configuration and the main window's capability (JSON texts).
#pragma once

#include <string_view>

namespace korvex::host::config {

// {"productName", "version", "identifier", "packageName", "app": {"windows": [...]},
//  "plugins": {"deep-link": {"desktop": {"schemes": [...]}}}}
extern const std::string_view kAppConfig;

// The resolved capability of window "main" (see permissions::Authority::from_capability).
extern const std::string_view kMainCapability;

}  // namespace korvex::host::config
