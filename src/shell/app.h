#pragma once

#include <string_view>

namespace korvex::shell {

// Builds the application (context, window, web view, commands) over the packed front end
// `asset_blob` and runs its event loop. Returns the process exit status.
int run(int argc, char** argv, std::string_view asset_blob);

}  // namespace korvex::shell
