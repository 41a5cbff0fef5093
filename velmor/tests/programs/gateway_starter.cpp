// A program that starts a gateway as the desktop program does, for tests that must kill the
// starting program itself (SIGKILL) or run a start beside what an earlier one left. It runs the
// gateway start with the real steps (HOME and KORVEX_SESSION_RUNTIME_DIR from its environment)
// and, once the gateway is healthy, ends it again.
//
//   gateway_starter <runtime folder> <runtime version> <user key> <port>
//                   [--earlier-migration-limit-ms <ms>] [--platform <base URL> <token>]
//                   [--stop-at <point>] [--keep]
//
// Without a platform the token is empty, so the synchronisation skips. Prints "started
// <gateway pid>" and exits 0, or "failed: <error>" and exits 1. With --stop-at it prints
// "at <point> <gateway pid>" when the start reaches that point (GatewayStartSteps::reached)
// and then waits there until it is killed; with --keep a started gateway is left running,
// published, and the program waits until it is killed, as the desktop program would.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "velmor/gateway/runtime_files.h"
#include "velmor/gateway/spawn.h"

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  using namespace std::chrono_literals;
  velmor::GatewayStartRequest request;
  request.runtime = {argv[2], argv[1]};
  request.core_base_url = "http://127.0.0.1:9";
  request.user_key = argv[3];
  velmor::SpawnTiming timing;
  timing.settle_pause = 300ms;
  timing.watch_tick = 20ms;
  timing.health.pause = 20ms;
  timing.startup_limit = 120s;  // a loaded machine may start the gateway slowly
  timing.first_port = timing.last_port = static_cast<std::uint16_t>(std::atoi(argv[4]));
  std::string stop_at;
  bool keep = false;
  for (int i = 5; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--earlier-migration-limit-ms" && i + 1 < argc) {
      timing.earlier_migration_limit = std::chrono::milliseconds(std::atol(argv[++i]));
    } else if (option == "--stop-at" && i + 1 < argc) {
      stop_at = argv[++i];
    } else if (option == "--keep") {
      keep = true;
    } else if (option == "--platform" && i + 2 < argc) {
      request.core_base_url = argv[++i];
      request.jwt = argv[++i];
    } else {
      return 2;
    }
  }

  auto steps = velmor::default_gateway_start_steps();
  steps.reached = [&](std::string_view point, pid_t gateway) {
    if (point != stop_at) return;
    std::printf("at %s %d\n", stop_at.c_str(), static_cast<int>(gateway));
    std::fflush(stdout);
    for (;;) ::pause();
  };
  auto started = velmor::spawn_gateway(request, steps, velmor::CancelToken(), timing);
  if (!started) {
    std::printf("failed: %s\n", started.error().joined().c_str());
    return 1;
  }
  std::printf("started %u\n", started->pid);
  std::fflush(stdout);
  if (keep) {
    for (;;) ::pause();
  }
  velmor::end_gateway_child(started->child);
  (void)velmor::stop_runtime_files();
  return 0;
}
