// Whether the listener on a gateway's port is that gateway: real processes, real sockets.
#include "velmor/gateway/gateway_listener.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/foreign_listener.h"
#include "support/processes.h"
#include "support/temp_home.h"
#include "velmor/base/unique_fd.h"

extern char** environ;

namespace velmor {
namespace {

namespace fs = std::filesystem;
using velmor_test::eventually;
using velmor_test::ForeignListener;
using velmor_test::test_program;

std::string read_text(const fs::path& file) {
  std::ifstream in(file);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A child that stands for the gateway: `serve` listens on 127.0.0.1 and a free port. With
// `forked`, a shell runs it as its own child, so the socket is held by the gateway's descendant.
class GatewayStandIn {
 public:
  GatewayStandIn(const fs::path& log, bool forked) {
    velmor::UniqueFd out(::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    const std::string helper = test_program("process_tree_helper").string();
    std::vector<std::string> args = forked ? std::vector<std::string>{"/bin/sh", "-c", "\"$0\" serve; :", helper}
                                           : std::vector<std::string>{helper, "serve"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, out.get(), STDOUT_FILENO);
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    if (::posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), environ) != 0) pid_ = -1;
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    if (pid_ > 0) eventually([&] {
      std::istringstream(read_text(log)).ignore(5) >> port_;
      return port_ != 0;
    });
  }
  ~GatewayStandIn() { end(); }
  GatewayStandIn(const GatewayStandIn&) = delete;
  GatewayStandIn& operator=(const GatewayStandIn&) = delete;

  // Ends the whole group and collects the gateway, whose pid then names no process.
  void end() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    ended_ = pid_;
    pid_ = -1;
  }
  [[nodiscard]] pid_t pid() const { return pid_ > 0 ? pid_ : ended_; }
  [[nodiscard]] std::uint16_t port() const { return port_; }

 private:
  pid_t pid_ = -1;
  pid_t ended_ = -1;
  std::uint16_t port_ = 0;
};

// A listening socket of this test process on 127.0.0.1 (a free port unless given); SO_REUSEPORT
// when asked, so that it can share a port with another listener of this user.
velmor::UniqueFd listen_here(std::uint16_t port = 0, bool reuse_port = false) {
  velmor::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  int on = 1;
  if (reuse_port) ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd.get(), 4) != 0)
    return velmor::UniqueFd();
  return fd;
}

std::uint16_t port_of(const velmor::UniqueFd& fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

class GatewayListenerTest : public ::testing::Test {
 protected:
  velmor_test::TempDir dir;
};

TEST_F(GatewayListenerTest, TheGatewaysOwnSocketIsConfirmedWhetherItOrItsChildHoldsIt) {
  for (bool forked : {false, true}) {
    SCOPED_TRACE(forked ? "socket held by the gateway's child" : "socket held by the gateway");
    GatewayStandIn gateway(dir.path() / (forked ? "forked.log" : "plain.log"), forked);
    ASSERT_NE(gateway.port(), 0);
    const auto confirmation = confirm_gateway_listener(gateway.pid(), gateway.port());
    EXPECT_EQ(confirmation.verdict, ListenerVerdict::Ours) << confirmation.reason;
    EXPECT_EQ(wire_text(confirmation.verdict), "confirmed");
    EXPECT_EQ(confirmation.reason, "");
  }
}

// Another program of the same user on the port: alone, or sharing it with the gateway
// (SO_REUSEPORT), where a connection may reach either.
TEST_F(GatewayListenerTest, AnotherProgramOfTheSameUserIsNotOurs) {
  GatewayStandIn gateway(dir.path() / "gateway.log", false);
  ASSERT_NE(gateway.port(), 0);
  auto stranger = listen_here();
  ASSERT_TRUE(stranger);
  auto alone = confirm_gateway_listener(gateway.pid(), port_of(stranger));
  EXPECT_EQ(alone.verdict, ListenerVerdict::NotOurs);
  EXPECT_EQ(wire_text(alone.verdict), "not_ours");
  EXPECT_EQ(alone.reason, "127.0.0.1:" + std::to_string(port_of(stranger)) +
                              " is held by another program, not the gateway (pid " + std::to_string(gateway.pid()) + ")");

  // A gateway sharing its port (SO_REUSEPORT) with another program of the user: a connection
  // may reach either, so the port is not confirmed while the other one listens. A forked child
  // of this test stands for the gateway and holds the first socket; this process the second.
  auto first = listen_here(0, true);
  ASSERT_TRUE(first);
  const std::uint16_t shared = port_of(first);
  const pid_t sharer = ::fork();
  if (sharer == 0) {
    for (;;) ::pause();
  }
  ASSERT_GT(sharer, 0);
  first = velmor::UniqueFd();  // only the child holds it now
  EXPECT_EQ(confirm_gateway_listener(sharer, shared).verdict, ListenerVerdict::Ours);
  auto second = listen_here(shared, true);
  ASSERT_TRUE(second) << "a second SO_REUSEPORT listener";
  auto crowded = confirm_gateway_listener(sharer, shared);
  EXPECT_EQ(crowded.verdict, ListenerVerdict::NotOurs);
  EXPECT_EQ(crowded.reason, "127.0.0.1:" + std::to_string(shared) + " is held by another program, not the gateway (pid " +
                                std::to_string(sharer) + ")");
  second = velmor::UniqueFd();
  EXPECT_EQ(confirm_gateway_listener(sharer, shared).verdict, ListenerVerdict::Ours);
  ::kill(sharer, SIGKILL);
  ::waitpid(sharer, nullptr, 0);
}

TEST_F(GatewayListenerTest, ADeadGatewayOrAnEmptyPortReadsDead) {
  GatewayStandIn gateway(dir.path() / "gateway.log", false);
  ASSERT_NE(gateway.port(), 0);
  const std::uint16_t port = gateway.port();
  // Alive, but the port it asks about has nobody on it.
  auto freed = listen_here();
  const std::uint16_t empty = port_of(freed);
  freed = velmor::UniqueFd();
  auto nobody = confirm_gateway_listener(gateway.pid(), empty);
  EXPECT_EQ(nobody.verdict, ListenerVerdict::Dead);
  EXPECT_EQ(nobody.reason, "nothing listens on 127.0.0.1:" + std::to_string(empty));

  gateway.end();
  // Ended, and its freed port taken by another program: dead comes first (a new gateway is due).
  auto taker = listen_here(port);
  auto dead = confirm_gateway_listener(gateway.pid(), port);
  EXPECT_EQ(dead.verdict, ListenerVerdict::Dead);
  EXPECT_EQ(wire_text(dead.verdict), "dead");
  EXPECT_EQ(dead.reason, "the gateway process (pid " + std::to_string(gateway.pid()) + ") has ended");
  for (pid_t impossible : {0, 1, -5}) EXPECT_EQ(confirm_gateway_listener(impossible, port).verdict, ListenerVerdict::Dead);
}

TEST_F(GatewayListenerTest, AListenerOfAnotherUserIsNotOurs) {
  if (!ForeignListener::can_start()) GTEST_SKIP() << "a listener of another user needs a test run as root";
  GatewayStandIn gateway(dir.path() / "gateway.log", false);
  ForeignListener foreign(dir.path() / "foreign.log");
  ASSERT_NE(foreign.port(), 0);
  auto confirmation = confirm_gateway_listener(gateway.pid(), foreign.port());
  EXPECT_EQ(confirmation.verdict, ListenerVerdict::NotOurs);
  EXPECT_EQ(confirmation.reason, "127.0.0.1:" + std::to_string(foreign.port()) + " is held by a listener of another user (uid " +
                                     std::to_string(ForeignListener::kUid) + ")");
}

}  // namespace
}  // namespace velmor
