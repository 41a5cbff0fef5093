// One copy per user: hand-over of a later start's arguments, stale sockets, refused peers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "shell/single_instance.h"
#include "shell_test_support.h"
#include "velmor/process/child_process.h"
#include "velmor/base/unique_fd.h"

namespace {

using korvex::shell::InstanceClaim;
using korvex::shell::InstanceOptions;
using korvex::shell::SecondInstanceMessage;
using korvex::shell_testing::pump_main_until;
using korvex::shell_testing::ScratchDir;

const std::string kProgram = std::string(KORVEX_BINARY_DIR) + "/src/korvex-site";

InstanceOptions options_in(const std::string& dir) {
  InstanceOptions options;
  options.dir = dir;
  options.wait_for_owner = std::chrono::seconds(30);
  return options;
}

// A raw client: sends `bytes`, returns what the server answered before closing.
std::string raw_exchange(const std::string& socket_path, const std::string& bytes) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return "connect failed";
  }
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  std::string answer;
  char buffer[64];
  ssize_t n;
  while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return answer;
}

TEST(SingleInstance, ASecondStartOfTheProgramHandsOverItsFolderAndArgumentsAndExitsZero) {
  ScratchDir runtime;
  ScratchDir work;
  auto first = InstanceClaim::claim({}, options_in(runtime.str() + "/com.korvex.site"));
  ASSERT_TRUE(first) << first.error().joined();
  ASSERT_TRUE(first->server);
  std::optional<SecondInstanceMessage> received;
  first->server->serve([&](SecondInstanceMessage m) { received = std::move(m); });

  velmor::SpawnOptions spawn;
  spawn.program = kProgram;
  spawn.args = {"korvex-site://handoff?ticket=0123456789012345678901234567890123456789", "--x"};
  spawn.environment = velmor::Environment::current();
  spawn.environment.set("XDG_RUNTIME_DIR", runtime.str());
  spawn.environment.set("DESKTOP_STARTUP_ID", "startup-42");
  spawn.environment.remove("XDG_ACTIVATION_TOKEN");
  spawn.environment.remove("DISPLAY");  // a hand-over needs no display
  spawn.environment.remove("WAYLAND_DISPLAY");
  spawn.cwd = work.path();
  auto child = velmor::ChildProcess::spawn(spawn);
  ASSERT_TRUE(child) << child.error().joined();

  std::optional<velmor::ExitStatus> status;
  ASSERT_TRUE(pump_main_until([&] {
    if (!status) {
      auto polled = child->try_wait();
      if (polled && *polled) status = **polled;
    }
    return status && received;
  }));
  EXPECT_EQ(status->code(), 0) << status->display();
  EXPECT_EQ(received->cwd, work.str());
  EXPECT_EQ(received->args, (std::vector<std::string>{kProgram, spawn.args[0], "--x"}));
  EXPECT_EQ(received->startup_id, "startup-42");
}

TEST(SingleInstance, AStaleSocketOfADeadOwnerIsTakenOver) {
  ScratchDir runtime;
  const std::string dir = runtime.str() + "/com.korvex.site";
  std::filesystem::create_directory(dir);
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
  {
    // What a crashed owner leaves behind: the lock file and a socket nobody listens on.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, (dir + "/instance.sock").c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ::close(::creat((dir + "/instance.lock").c_str(), 0600));
  }
  auto first = InstanceClaim::claim({}, options_in(dir));
  ASSERT_TRUE(first) << first.error().joined();
  ASSERT_TRUE(first->server) << "the dead owner's lock is free, so this process owns the instance";

  std::optional<SecondInstanceMessage> received;
  first->server->serve([&](SecondInstanceMessage m) { received = std::move(m); });
  // A later process (here a thread with its own lock descriptor) reaches the new owner.
  auto later = std::async(std::launch::async, [&] {
    return InstanceClaim::claim({"/w", {"prog", "a"}, ""}, options_in(dir));
  });
  ASSERT_TRUE(pump_main_until([&] { return received.has_value(); }));
  auto outcome = later.get();
  ASSERT_TRUE(outcome) << outcome.error().joined();
  EXPECT_TRUE(outcome->forwarded);
  EXPECT_EQ(received->args, (std::vector<std::string>{"prog", "a"}));
}

TEST(SingleInstance, AStartDuringTheOwnersStartUpWaitsForIt) {
  ScratchDir runtime;
  const std::string dir = runtime.str() + "/com.korvex.site";
  auto first = InstanceClaim::claim({}, options_in(dir));
  ASSERT_TRUE(first && first->server);
  // The owner is still starting: it holds the lock but does not serve yet.
  auto later = std::async(std::launch::async, [&] { return InstanceClaim::claim({"/w", {"p"}, ""}, options_in(dir)); });
  EXPECT_EQ(later.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  std::optional<SecondInstanceMessage> received;
  first->server->serve([&](SecondInstanceMessage m) { received = std::move(m); });
  ASSERT_TRUE(pump_main_until([&] { return received.has_value(); }));
  auto outcome = later.get();
  ASSERT_TRUE(outcome) << outcome.error().joined();
  EXPECT_TRUE(outcome->forwarded);
}

TEST(SingleInstance, PeersOfAnotherUserAndBadMessagesAreDroppedAndServingGoesOn) {
  ScratchDir runtime;
  const std::string dir = runtime.str() + "/com.korvex.site";
  bool refuse_peers = true;
  InstanceOptions options = options_in(dir);
  options.peer_allowed = [&](uid_t) { return !refuse_peers; };
  auto first = InstanceClaim::claim({}, options);
  ASSERT_TRUE(first && first->server);
  int messages = 0;
  first->server->serve([&](SecondInstanceMessage) { ++messages; });
  const std::string socket_path = dir + "/instance.sock";
  const std::string valid = korvex::shell::encode_instance_message({"/w", {"p"}, ""});

  auto exchange = [&](std::string bytes) {
    auto answer = std::async(std::launch::async, raw_exchange, socket_path, std::move(bytes));
    EXPECT_TRUE(pump_main_until([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    return answer.get();
  };

  EXPECT_EQ(exchange(valid), "") << "a peer of another uid gets no answer";
  refuse_peers = false;
  EXPECT_EQ(exchange("not json"), "");
  EXPECT_EQ(exchange(R"({"cwd":"/w","args":"p"})"), "");
  EXPECT_EQ(exchange(R"({"cwd":"/w","args":["p"],"pad":")" + std::string(70 * 1024, 'x') + "\"}"), "");
  EXPECT_EQ(messages, 0);
  EXPECT_EQ(exchange(valid), "ok");
  EXPECT_EQ(messages, 1);
}

TEST(SingleInstance, OverLongArgumentsLimitOnlyTheHandOver) {
  ScratchDir runtime;
  const std::string dir = runtime.str() + "/com.korvex.site";
  const SecondInstanceMessage long_one{"/w", {"p", std::string(70 * 1024, 'a')}, ""};
  auto first = InstanceClaim::claim(long_one, options_in(dir));
  ASSERT_TRUE(first) << first.error().joined();
  EXPECT_TRUE(first->server) << "the first start owns the instance whatever its arguments";
  InstanceOptions quick = options_in(dir);
  quick.wait_for_owner = std::chrono::milliseconds(0);
  auto later = InstanceClaim::claim(long_one, quick);
  ASSERT_TRUE(later) << later.error().joined();
  EXPECT_FALSE(later->server);
  EXPECT_FALSE(later->forwarded);
  EXPECT_EQ(later->refused,
            "KorVEX Site is already running and this start's arguments are too long to hand over to it (" +
                std::to_string(korvex::shell::encode_instance_message(long_one).size()) +
                " bytes, at most 65536); nothing was started");
}

TEST(SingleInstance, ASecondStartTooLongToHandOverSaysSoAndEndsWithoutRunning) {
  ScratchDir runtime;
  ScratchDir home;
  auto first = InstanceClaim::claim({}, options_in(runtime.str() + "/com.korvex.site"));
  ASSERT_TRUE(first && first->server);
  int received = 0;
  first->server->serve([&](SecondInstanceMessage) { ++received; });

  velmor::SpawnOptions spawn;
  spawn.program = kProgram;
  spawn.args = {"--handoff=" + std::string(40, 'a'), std::string(70 * 1024, 'x')};
  spawn.environment = velmor::Environment::current();
  spawn.environment.set("XDG_RUNTIME_DIR", runtime.str());
  spawn.environment.set("HOME", home.str());
  velmor::UniqueFd log(::open((home.path() / "stderr.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  spawn.stderr_to = velmor::ChildOutput::to_fd(log.get());
  auto child = velmor::ChildProcess::spawn(spawn);
  ASSERT_TRUE(child) << child.error().joined();
  std::optional<velmor::ExitStatus> status;
  ASSERT_TRUE(pump_main_until([&] {
    auto polled = child->try_wait();
    if (polled && *polled) status = **polled;
    return status.has_value();
  }));
  EXPECT_EQ(status->code(), 1) << status->display();
  EXPECT_NE(korvex::shell_testing::read_file(home.path() / "stderr.log")
                .find("[single-instance] KorVEX Site is already running and this start's arguments are too long"),
            std::string::npos);
  EXPECT_EQ(received, 0);
  EXPECT_FALSE(std::filesystem::exists(home.path() / ".korvex")) << "the refused start did nothing";
}

// Connects without sending anything; -1 when the socket's queue is full.
int held_connection(const std::string& socket_path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// True once the server has closed `fd` (it reads the end of the stream).
bool closed_by_server(int fd) {
  char byte;
  return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

TEST(SingleInstance, HeldConnectionsAreReadAFewAtATimeAndDroppedSoALaterStartGetsThrough) {
  ScratchDir runtime;
  const std::string dir = runtime.str() + "/com.korvex.site";
  InstanceOptions options = options_in(dir);
  options.message_timeout = std::chrono::milliseconds(200);
  std::vector<std::string> warnings;
  options.warn = [&](const std::string& line) { warnings.push_back(line); };
  auto first = InstanceClaim::claim({}, options);
  ASSERT_TRUE(first && first->server);
  std::optional<SecondInstanceMessage> received;
  first->server->serve([&](SecondInstanceMessage m) { received = std::move(m); });

  std::vector<int> held;
  for (int i = 0; i < 64; ++i) {
    const int fd = held_connection(dir + "/instance.sock");
    if (fd >= 0) held.push_back(fd);
  }
  ASSERT_GT(held.size(), 4u);
  auto later = std::async(std::launch::async, [&] { return InstanceClaim::claim({"/w", {"p", "b"}, ""}, options_in(dir)); });
  std::size_t most = 0;
  ASSERT_TRUE(pump_main_until([&] {
    most = std::max(most, first->server->connections());
    return received.has_value() && std::all_of(held.begin(), held.end(), closed_by_server);
  }));
  EXPECT_EQ(most, 4u) << "at most four are read at once, and four were";
  auto outcome = later.get();
  ASSERT_TRUE(outcome) << outcome.error().joined();
  EXPECT_TRUE(outcome->forwarded);
  EXPECT_EQ(received->args, (std::vector<std::string>{"p", "b"}));
  EXPECT_TRUE(warnings.empty());
  for (int fd : held) ::close(fd);
}

TEST(SingleInstance, RefusedPeersAreReportedAtAPace) {
  ScratchDir runtime;
  const std::string dir = runtime.str() + "/com.korvex.site";
  InstanceOptions options = options_in(dir);
  options.peer_allowed = [](uid_t) { return false; };
  std::vector<std::string> warnings;
  options.warn = [&](const std::string& line) { warnings.push_back(line); };
  auto clock = std::chrono::steady_clock::time_point{};
  options.now = [&] { return clock; };
  auto first = InstanceClaim::claim({}, options);
  ASSERT_TRUE(first && first->server);
  first->server->serve([](SecondInstanceMessage) {});
  const std::string uid = std::to_string(::getuid());

  auto refuse = [&](int count) {
    for (int i = 0; i < count; ++i) {
      const int fd = held_connection(dir + "/instance.sock");
      ASSERT_GE(fd, 0);
      ASSERT_TRUE(pump_main_until([&] { return closed_by_server(fd); }));
      ::close(fd);
    }
  };
  refuse(30);
  EXPECT_EQ(warnings, (std::vector<std::string>{"refused a connection from uid " + uid}));
  clock += std::chrono::seconds(61);
  refuse(1);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[1], "refused a connection from uid " + uid + " (29 more since the last warning)");
}

// A copy that holds the lock but does not answer (stopped, hung, busy): a later start never
// becomes a second copy beside it. It is told the copy did not answer, with the copy's pid and,
// once recorded, its page's language; its message, still in the copy's socket, is dropped when the
// copy gets to it (its sender has gone), and later starts are taken as before.
TEST(SingleInstance, ALaterStartBesideACopyThatDoesNotAnswerIsToldSoAndItsMessageIsDropped) {
  ScratchDir runtime;
  const std::string dir = runtime.str() + "/com.korvex.site";
  InstanceOptions options = options_in(dir);
  std::vector<std::string> warnings;
  options.warn = [&](const std::string& line) { warnings.push_back(line); };
  auto first = InstanceClaim::claim({}, options);
  ASSERT_TRUE(first && first->server);
  EXPECT_EQ(korvex::shell_testing::read_file(dir + "/instance.lock"), std::to_string(::getpid()) + "\n");
  InstanceOptions impatient = options_in(dir);
  impatient.wait_for_owner = std::chrono::milliseconds(300);

  // Not served (the main loop does not run here): nothing answers.
  auto later = InstanceClaim::claim({"/w", {"p", "--handoff=" + std::string(40, 'a')}, ""}, impatient);
  ASSERT_TRUE(later) << later.error().joined();
  EXPECT_FALSE(later->server);
  EXPECT_FALSE(later->forwarded);
  ASSERT_TRUE(later->unanswered.has_value());
  EXPECT_EQ(later->unanswered->pid, ::getpid());
  EXPECT_EQ(later->unanswered->language, "");

  first->server->record_page_language("en-US");
  EXPECT_EQ(korvex::shell_testing::read_file(dir + "/instance.lock"), std::to_string(::getpid()) + "\nen-US\n");
  first->server->record_page_language("zh\nCN");  // no language tag: not recorded
  auto again = InstanceClaim::claim({"/w", {"p"}, ""}, impatient);
  ASSERT_TRUE(again && again->unanswered);
  EXPECT_EQ(again->unanswered->language, "en-US");

  // The copy answers again: the starts that gave up are dropped, the next one is taken.
  std::vector<SecondInstanceMessage> received;
  first->server->serve([&](SecondInstanceMessage m) { received.push_back(std::move(m)); });
  auto next = std::async(std::launch::async, [&] { return InstanceClaim::claim({"/w", {"p", "next"}, ""}, options_in(dir)); });
  ASSERT_TRUE(pump_main_until([&] { return !received.empty(); }));
  ASSERT_TRUE(next.get()->forwarded);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].args, (std::vector<std::string>{"p", "next"}));
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "a later start gave up waiting before its arguments were read; they are dropped"}))
      << "paced: the second one is left out";
}

// A stopped copy's socket queue fills: a later start's connect must not wait for room for good.
TEST(SingleInstance, ALaterStartIsToldInTimeWhenTheCopysQueueIsFull) {
  ScratchDir runtime;
  const std::string dir = runtime.str() + "/com.korvex.site";
  auto first = InstanceClaim::claim({}, options_in(dir));
  ASSERT_TRUE(first && first->server);
  std::vector<int> held;
  for (int fd; (fd = held_connection(dir + "/instance.sock")) >= 0 && held.size() < 4096;) held.push_back(fd);
  ASSERT_LT(held.size(), 4096u) << "the queue never filled";
  InstanceOptions impatient = options_in(dir);
  impatient.wait_for_owner = std::chrono::milliseconds(300);
  auto later = std::async(std::launch::async, [&] { return InstanceClaim::claim({"/w", {"p"}, ""}, impatient); });
  auto outcome = later.get();
  ASSERT_TRUE(outcome) << outcome.error().joined();
  EXPECT_TRUE(outcome->unanswered.has_value());
  for (int fd : held) ::close(fd);
}

// What a lock file says about its copy; anything else is nothing known.
TEST(SingleInstance, ReadsTheRunningCopyFromItsLockFile) {
  using korvex::shell::running_copy_from;
  struct Row {
    std::string text;
    pid_t pid;
    std::string language;
  };
  const Row rows[] = {
      {"4242\n", 4242, ""},
      {"4242\nzh-CN\n", 4242, "zh-CN"},
      {"4242\nzh-C", 4242, ""},  // read while being written
      {"4242", 0, ""},
      {"", 0, ""},
      {"0\n", 0, ""},
      {"-1\n", 0, ""},
      {"42a\n", 0, ""},
      {"99999999999\n", 0, ""},
      {"4242\nzh CN\n", 4242, ""},
      {"4242\n" + std::string(40, 'a') + "\n", 4242, ""},
  };
  for (const Row& r : rows) {
    const korvex::shell::RunningCopy copy = running_copy_from(r.text);
    EXPECT_EQ(copy.pid, r.pid) << r.text;
    EXPECT_EQ(copy.language, r.language) << r.text;
  }
}

// The instance folder is held to the rule of every private folder: a link of this user to a
// folder of this user is followed (the lock and the socket lie in that folder); a link of
// another user is refused, whatever it leads to.
TEST(SingleInstance, FollowsALinkOfTheUserAndRefusesOneOfAnotherUser) {
  ScratchDir runtime;
  std::filesystem::create_directory(runtime.path() / "elsewhere");
  std::filesystem::create_directory_symlink(runtime.path() / "elsewhere", runtime.path() / "com.korvex.site");
  {
    auto claim = InstanceClaim::claim({}, options_in(runtime.str() + "/com.korvex.site"));
    ASSERT_TRUE(claim && claim->server) << (claim ? "" : claim.error().joined());
    EXPECT_TRUE(std::filesystem::exists(runtime.path() / "elsewhere" / "instance.lock"));
  }
  if (::geteuid() != 0) return;  // giving the link to another user needs root
  ASSERT_EQ(::lchown((runtime.path() / "com.korvex.site").c_str(), 65534, 65534), 0);
  auto refused = InstanceClaim::claim({}, options_in(runtime.str() + "/com.korvex.site"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().joined(), "instance folder " + runtime.str() + "/com.korvex.site: " + runtime.str() +
                                          "/com.korvex.site is a link of another user (uid 65534)");
}

}  // namespace
