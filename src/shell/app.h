#pragma once

namespace korvex::shell {

// Builds the application (window, web view, commands) and runs its event loop.
// Returns the process exit status.
int run(int argc, char** argv);

}  // namespace korvex::shell
