/*
 * Starts the helper program's serve mode as user 65534 through setpriv, with its output going to a
 * log file the test reads, and learns its port by polling that log. The child gets its own process
 * group, so the destructor's SIGKILL to the negative pid ends it together with anything it
 * started, before reaping it.
 */
#include "support/foreign_listener.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <vector>

#include "support/files.h"
#include "support/processes.h"
#include "velmor/base/unique_fd.h"

extern char** environ;

namespace velmor_test {

bool ForeignListener::can_start() { return ::geteuid() == 0; }

ForeignListener::ForeignListener(const std::filesystem::path& log, const std::string& address, std::uint16_t port,
                                 bool v6only)
    : log_(log) {
  // The log is opened here, by this process, and handed over as standard output, so the child
  // writes to it without ever needing permission to open it.
  velmor::UniqueFd out(::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!out) return;
  std::vector<std::string> args = {"/usr/bin/setpriv", "--reuid=" + std::to_string(kUid),
                                   "--regid=" + std::to_string(kUid), "--clear-groups",
                                   test_program("process_tree_helper").string(), "serve"};
  if (!address.empty()) {
    args.push_back(address);
    args.push_back(std::to_string(port));
    if (v6only) args.push_back("v6only");
  }
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, out.get(), STDOUT_FILENO);
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);  // its own group, ended whole
  const int spawned = ::posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), environ);
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    pid_ = -1;
    return;
  }
  // It either listens (and says on which port) or ends.
  eventually([&] {
    // The log starts with "port " (five characters), so "port 41235" yields 41235; while the log
    // is still empty the extraction fails and port_ stays 0.
    std::istringstream(log_text()).ignore(5) >> port_;
    if (port_ != 0) return true;
    // A WNOHANG wait that returns the pid has also reaped the child, so pid_ is cleared and the
    // destructor then does nothing.
    if (::waitpid(pid_, nullptr, WNOHANG) != pid_) return false;
    pid_ = -1;  // ended without listening
    return true;
  });
}

ForeignListener::~ForeignListener() {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

std::string ForeignListener::log_text() const { return read_file(log_); }

bool ipv6_loopback_available() {
  velmor::UniqueFd probe(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  return probe && ::bind(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace velmor_test
