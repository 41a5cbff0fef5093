// Runs the per-user folder functions, the live probe, the stop by pid file and the session
// folder as a user without a passwd entry and without HOME, one line each: "<name>: <path or error text>".
// Usage: profile_probe <uid>   (must start as root to take the uid)
#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "velmor/base/paths.h"
#include "velmor/base/runtime_error.h"
#include "velmor/gateway/health.h"
#include "velmor/gateway/runtime_files.h"
#include "velmor/session/session.h"

namespace {

void report(const char* name, const velmor::Result<std::filesystem::path>& result) {
  std::printf("%s: %s\n", name,
              result ? result->c_str() : velmor::runtime_error_display(velmor::RuntimeError::io(result.error())).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const auto uid = static_cast<uid_t>(std::strtoul(argv[1], nullptr, 10));
  if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) return 3;
  ::unsetenv("HOME");
  report("korvex_home", velmor::korvex_home());
  report("openclaw_runtime_dir", velmor::openclaw_runtime_dir());
  report("install_root_dir", velmor::install_root_dir());
  report("user_root_dir", velmor::user_root_dir("abc"));
  auto probe = velmor::probe_live_runtime();
  std::printf("probe_live_runtime: %s\n", probe ? "endpoint" : velmor::runtime_error_display(probe.error()).c_str());
  auto stop = velmor::stop_runtime_files();
  std::printf("stop_runtime_files: %s\n", stop ? "ok" : velmor::runtime_error_display(stop.error()).c_str());
  ::unsetenv("KORVEX_SESSION_RUNTIME_DIR");
  std::printf("session_runtime_dir: %s\n", velmor::session_runtime_dir().c_str());
  return 0;
}
