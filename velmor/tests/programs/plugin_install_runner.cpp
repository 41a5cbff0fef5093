// A program that installs channel plug-ins as a gateway start does, for tests that must kill it
// (SIGKILL) while its installer runs:
//
//   plugin_install_runner <node> <entry script> <config path> <search path> <platform>...
//
// Runs ensure_channel_plugins_installed for one channel of each platform, then exits 0 (1 when
// the call failed).
#include <string>
#include <vector>

#include "velmor/gateway/channels.h"

int main(int argc, char** argv) {
  if (argc < 6) return 2;
  std::vector<velmor::MeChannel> channels;
  for (int i = 5; i < argc; ++i) {
    velmor::MeChannel channel;
    channel.id = "c" + std::to_string(i);
    channel.platform = argv[i];
    channel.account_id = "a" + std::to_string(i);
    channel.app_secret = "s";
    channels.push_back(channel);
  }
  const auto installed = velmor::ensure_channel_plugins_installed(argv[1], argv[2], argv[3], channels, argv[4]);
  return installed ? 0 : 1;
}
