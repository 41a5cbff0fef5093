// One copy per profile: the lock on the profile's instance folder, the hand-over of a later start's
// arguments wherever its runtime folder is, the record that says where the copy listens, stale
// sockets, refused folders and peers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "shell/running_copy_dialog.h"
#include "shell/single_instance.h"
#include "shell_test_support.h"
#include "velmor/base/unique_fd.h"
#include "velmor/process/child_process.h"

namespace {

namespace fs = std::filesystem;
using korvex::shell::InstanceClaim;
using korvex::shell::InstanceOptions;
using korvex::shell::NoLock;
using korvex::shell::RunningCopy;
using korvex::shell::SecondInstanceMessage;
using korvex::shell_testing::pump_main_until;
using korvex::shell_testing::read_file;
using korvex::shell_testing::ScratchDir;

const std::string kProgram = std::string(KORVEX_BINARY_DIR) + "/src/korvex-site";
constexpr uid_t kOtherUser = 65534;

// The instance folder the program takes for a profile folder.
std::string instance_dir_of(const fs::path& home) { return (home / ".local/state/com.korvex.site").string(); }

// A copy's options: its instance folder, and its socket's folder made in `socket_place`.
InstanceOptions options_in(const std::string& dir, const std::string& socket_place) {
  InstanceOptions options;
  options.dir = dir;
  options.socket_places = {socket_place};
  options.wait_for_owner = std::chrono::seconds(30);
  return options;
}

std::string record_in(const std::string& dir) { return read_file(fs::path(dir) / "instance"); }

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

// The program started as a later start would be, without a display (a start that hands over
// needs none; one that ran would fail to open one). Its standard error goes to `log`.
struct ProgramRun {
  velmor::ChildProcess child;
  fs::path log;
};
ProgramRun start_program(const velmor::Environment& environment, std::vector<std::string> args, const fs::path& log,
                         const fs::path& cwd = "/") {
  velmor::SpawnOptions spawn;
  spawn.program = kProgram;
  spawn.args = std::move(args);
  spawn.environment = environment;
  spawn.environment.remove("DISPLAY");
  spawn.environment.remove("WAYLAND_DISPLAY");
  spawn.environment.remove("XDG_ACTIVATION_TOKEN");
  spawn.cwd = cwd;
  velmor::UniqueFd out(::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  spawn.stderr_to = velmor::ChildOutput::to_fd(out.get());
  auto child = velmor::ChildProcess::spawn(spawn);
  EXPECT_TRUE(child) << (child ? "" : child.error().joined());
  return {child ? std::move(*child) : velmor::ChildProcess(), log};
}

// Pumps the main loop (the copy serves there) until the program has ended and `done` holds.
std::optional<velmor::ExitStatus> ended(ProgramRun& run, const std::function<bool()>& done = [] { return true; }) {
  std::optional<velmor::ExitStatus> status;
  if (!run.child.valid()) return status;
  pump_main_until([&] {
    if (!status) {
      auto polled = run.child.try_wait();
      if (polled && *polled) status = **polled;
    }
    return status && done();
  });
  return status;
}

velmor::Environment later_start_environment(const fs::path& home, const std::optional<std::string>& runtime) {
  velmor::Environment environment = velmor::Environment::current();
  environment.set("HOME", home.string());
  if (runtime) environment.set("XDG_RUNTIME_DIR", *runtime);
  else environment.remove("XDG_RUNTIME_DIR");
  return environment;
}

// A later start on the copy's profile reaches it, whatever its runtime folder, and whatever stands
// where the earlier program kept its folder without a runtime folder (/tmp/korvex-site-<uid>): the
// lock is the profile's, and the record names the copy's socket wherever it is.
TEST(SingleInstance, ALaterStartOnTheSameProfileHandsOverWhateverItsRuntimeFolder) {
  const bool root = ::geteuid() == 0;
  const fs::path squatted = "/tmp/korvex-site-" + std::to_string(::getuid());
  struct Case {
    const char* what;
    bool needs_root;
    // Lays out what the later start meets; returns its XDG_RUNTIME_DIR (none: unset) and the home
    // as it spells it.
    std::function<std::pair<std::optional<std::string>, std::string>(const fs::path& home, const fs::path& scratch,
                                                                      const std::string& copy_runtime)>
        arrange;
    bool copy_runtime_too_long = false;
  };
  const auto own_place = [](const fs::path& scratch, const char* name) {
    fs::create_directory(scratch / name);
    fs::permissions(scratch / name, fs::perms::owner_all);
    return (scratch / name).string();
  };
  // Something of another user where the earlier program made its folder; none when the place is
  // taken already (a run of another program may be using it): the case is then left out.
  const auto squat = [&](const std::function<void()>& make) -> bool {
    if (fs::exists(fs::symlink_status(squatted))) return false;
    make();
    EXPECT_EQ(::lchown(squatted.c_str(), kOtherUser, kOtherUser), 0);
    return true;
  };
  std::vector<fs::path> squats;
  const Case cases[] = {
      {"the copy's own runtime folder", false,
       [](const fs::path& home, const fs::path&, const std::string& runtime) { return std::pair{std::optional(runtime), home.string()}; }},
      {"another runtime folder on the same home", false,
       [&](const fs::path& home, const fs::path& scratch, const std::string&) {
         return std::pair{std::optional(own_place(scratch, "other-run")), home.string()};
       }},
      {"no runtime folder", false,
       [](const fs::path& home, const fs::path&, const std::string&) { return std::pair{std::optional<std::string>(), home.string()}; }},
      {"no runtime folder, a folder of another user at the old place", true,
       [&](const fs::path& home, const fs::path&, const std::string&) {
         if (squat([&] { fs::create_directory(squatted); })) squats.push_back(squatted);
         return std::pair{std::optional<std::string>(), home.string()};
       }},
      {"no runtime folder, a file of another user at the old place", true,
       [&](const fs::path& home, const fs::path&, const std::string&) {
         if (squat([&] { ::close(::creat(squatted.c_str(), 0600)); })) squats.push_back(squatted);
         return std::pair{std::optional<std::string>(), home.string()};
       }},
      {"no runtime folder, a link of another user at the old place", true,
       [&](const fs::path& home, const fs::path&, const std::string&) {
         if (squat([&] { fs::create_directory_symlink("/", squatted); })) squats.push_back(squatted);
         return std::pair{std::optional<std::string>(), home.string()};
       }},
      {"a runtime folder too long for a socket's path, in both starts", false,
       [&](const fs::path& home, const fs::path&, const std::string& runtime) { return std::pair{std::optional(runtime), home.string()}; },
       true},
      {"the home spelt with a trailing slash", false,
       [](const fs::path& home, const fs::path&, const std::string& runtime) {
         return std::pair{std::optional(runtime), home.string() + "/"};
       }},
      {"the home reached through a link of the user", false,
       [](const fs::path& home, const fs::path& scratch, const std::string& runtime) {
         fs::create_directory_symlink(home, scratch / "home-link");
         return std::pair{std::optional(runtime), (scratch / "home-link").string()};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && !root) continue;  // another user's file needs root
    ScratchDir scratch;
    ScratchDir home;
    std::string copy_runtime = own_place(scratch.path(), "run");
    if (c.copy_runtime_too_long) {
      copy_runtime = (scratch.path() / std::string(100, 'r')).string();
      fs::create_directory(copy_runtime);
      fs::permissions(copy_runtime, fs::perms::owner_all);
    }
    InstanceOptions options = options_in(instance_dir_of(home.path()), copy_runtime);
    options.socket_places.push_back("/tmp");
    auto copy = InstanceClaim::claim({}, options);
    ASSERT_TRUE(copy && copy->server) << (copy ? "" : copy.error().joined());
    if (c.copy_runtime_too_long) EXPECT_TRUE(copy->server->socket_path().starts_with("/tmp/korvex-site-"));
    else EXPECT_TRUE(copy->server->socket_path().starts_with(copy_runtime + "/korvex-site-"));
    std::optional<SecondInstanceMessage> received;
    copy->server->serve([&](SecondInstanceMessage m) { received = std::move(m); });

    const auto [runtime, home_spelt] = c.arrange(home.path(), scratch.path(), copy_runtime);
    ProgramRun later = start_program(later_start_environment(home_spelt, runtime),
                                     {"--handoff=0123456789012345678901234567890123456789"}, scratch.path() / "later.log",
                                     scratch.path());
    const auto status = ended(later, [&] { return received.has_value(); });
    ASSERT_TRUE(status) << read_file(later.log);
    EXPECT_EQ(status->code(), 0) << status->display() << "\n" << read_file(later.log);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->args, (std::vector<std::string>{kProgram, "--handoff=0123456789012345678901234567890123456789"}));
    EXPECT_EQ(received->cwd, scratch.str());
    EXPECT_FALSE(fs::exists(home.path() / ".korvex")) << "the later start did nothing itself";
    for (const fs::path& path : squats) fs::remove(path);
    squats.clear();
  }
}

TEST(SingleInstance, ASecondStartHandsOverItsStartUpId) {
  ScratchDir home;
  ScratchDir runtime;
  auto copy = InstanceClaim::claim({}, options_in(instance_dir_of(home.path()), runtime.str()));
  ASSERT_TRUE(copy && copy->server);
  std::optional<SecondInstanceMessage> received;
  copy->server->serve([&](SecondInstanceMessage m) { received = std::move(m); });
  velmor::Environment environment = later_start_environment(home.path(), runtime.str());
  environment.set("DESKTOP_STARTUP_ID", "startup-42");
  ProgramRun later = start_program(environment, {"--x"}, home.path() / "later.log");
  const auto status = ended(later, [&] { return received.has_value(); });
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code(), 0);
  EXPECT_EQ(received->args, (std::vector<std::string>{kProgram, "--x"}));
  EXPECT_EQ(received->startup_id, "startup-42");
}

// What a crashed copy leaves behind (its record, naming a socket nobody listens on any more) is
// taken over: the new copy removes that socket and its folder, and later starts reach the new one.
TEST(SingleInstance, TheRecordAndSocketOfADeadCopyAreTakenOver) {
  ScratchDir home;
  ScratchDir runtime;
  const std::string dir = instance_dir_of(home.path());
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::owner_all);
  const fs::path dead_folder = runtime.path() / "korvex-site-dead00";
  fs::create_directory(dead_folder);
  {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, (dead_folder / "instance.sock").c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  std::ofstream(fs::path(dir) / "instance") << "999999\n" << (dead_folder / "instance.sock").string() << "\nzh-CN\n";

  auto copy = InstanceClaim::claim({}, options_in(dir, runtime.str()));
  ASSERT_TRUE(copy) << copy.error().joined();
  ASSERT_TRUE(copy->server) << "the dead copy's lock went with it, so this process owns the instance";
  EXPECT_FALSE(fs::exists(dead_folder)) << "the dead copy's socket and its folder are gone";
  EXPECT_EQ(record_in(dir), std::to_string(::getpid()) + "\n" + copy->server->socket_path() + "\n\n");

  std::optional<SecondInstanceMessage> received;
  copy->server->serve([&](SecondInstanceMessage m) { received = std::move(m); });
  // A later process (here a thread with its own descriptor of the folder) reaches the new copy.
  auto later = std::async(std::launch::async, [&] { return InstanceClaim::claim({"/w", {"prog", "a"}, ""}, options_in(dir, runtime.str())); });
  ASSERT_TRUE(pump_main_until([&] { return received.has_value(); }));
  auto outcome = later.get();
  ASSERT_TRUE(outcome) << outcome.error().joined();
  EXPECT_TRUE(outcome->forwarded);
  EXPECT_EQ(received->args, (std::vector<std::string>{"prog", "a"}));
}

// A copy that ends leaves nothing of itself: its socket, the socket's folder and its record go,
// and the next start is the copy.
TEST(SingleInstance, ACopyThatEndsLeavesNoSocketOrRecord) {
  ScratchDir home;
  ScratchDir runtime;
  const std::string dir = instance_dir_of(home.path());
  std::string socket;
  {
    auto copy = InstanceClaim::claim({}, options_in(dir, runtime.str()));
    ASSERT_TRUE(copy && copy->server);
    socket = copy->server->socket_path();
    EXPECT_TRUE(fs::exists(socket));
  }
  EXPECT_FALSE(fs::exists(fs::path(socket).parent_path()));
  EXPECT_FALSE(fs::exists(fs::path(dir) / "instance"));
  auto next = InstanceClaim::claim({}, options_in(dir, runtime.str()));
  ASSERT_TRUE(next && next->server);
}

TEST(SingleInstance, AStartDuringTheOwnersStartUpWaitsForIt) {
  ScratchDir home;
  ScratchDir runtime;
  const std::string dir = instance_dir_of(home.path());
  auto first = InstanceClaim::claim({}, options_in(dir, runtime.str()));
  ASSERT_TRUE(first && first->server);
  // The owner is still starting: it holds the lock but does not serve yet.
  auto later = std::async(std::launch::async, [&] { return InstanceClaim::claim({"/w", {"p"}, ""}, options_in(dir, runtime.str())); });
  EXPECT_EQ(later.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  std::optional<SecondInstanceMessage> received;
  first->server->serve([&](SecondInstanceMessage m) { received = std::move(m); });
  ASSERT_TRUE(pump_main_until([&] { return received.has_value(); }));
  auto outcome = later.get();
  ASSERT_TRUE(outcome) << outcome.error().joined();
  EXPECT_TRUE(outcome->forwarded);
}

// The record removed or changed under a copy that runs: the copy writes it again, so a later start
// still finds it and hands over; no start ever runs beside it. Under a copy that does not answer
// (stopped), a later start that finds no record is told the copy does not answer, and runs nothing.
TEST(SingleInstance, TheRecordRemovedOrChangedUnderACopyIsWrittenAgainAndNoSecondCopyRuns) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& record)> change;
  };
  const Case cases[] = {
      {"removed", [](const fs::path& record) { fs::remove(record); }},
      {"emptied", [](const fs::path& record) { std::ofstream(record, std::ios::trunc); }},
      {"naming another process and socket",
       [](const fs::path& record) { std::ofstream(record, std::ios::trunc) << "1\n/tmp/korvex-site-elsewhere/instance.sock\n\n"; }},
      {"replaced by a link", [](const fs::path& record) {
         fs::remove(record);
         fs::create_symlink("/dev/null", record);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir home;
    ScratchDir runtime;
    const std::string dir = instance_dir_of(home.path());
    auto copy = InstanceClaim::claim({}, options_in(dir, runtime.str()));
    ASSERT_TRUE(copy && copy->server);
    const std::string record = record_in(dir);
    std::vector<SecondInstanceMessage> received;
    copy->server->serve([&](SecondInstanceMessage m) { received.push_back(std::move(m)); });

    c.change(fs::path(dir) / "instance");
    ASSERT_TRUE(pump_main_until([&] { return record_in(dir) == record && !fs::is_symlink(fs::path(dir) / "instance"); }))
        << "the copy did not write its record again";
    ProgramRun later = start_program(later_start_environment(home.path(), runtime.str()), {"--after"}, home.path() / "later.log");
    const auto status = ended(later, [&] { return !received.empty(); });
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code(), 0) << read_file(later.log);
    EXPECT_EQ(received.at(0).args, (std::vector<std::string>{kProgram, "--after"}));
  }

  // Removed while the copy does not answer (the main loop does not run here): the copy is found
  // by its socket's name, told as not answering, and still no second copy runs.
  ScratchDir home;
  ScratchDir runtime;
  const std::string dir = instance_dir_of(home.path());
  auto stopped = InstanceClaim::claim({}, options_in(dir, runtime.str()));
  ASSERT_TRUE(stopped && stopped->server);
  fs::remove(fs::path(dir) / "instance");
  InstanceOptions impatient = options_in(dir, runtime.str());
  impatient.wait_for_owner = std::chrono::milliseconds(300);
  auto later = InstanceClaim::claim({"/w", {"p"}, ""}, impatient);
  ASSERT_TRUE(later) << later.error().joined();
  EXPECT_FALSE(later->server) << "a second copy beside the first";
  EXPECT_FALSE(later->forwarded);
  ASSERT_TRUE(later->unanswered.has_value());
  EXPECT_EQ(later->unanswered->pid, ::getpid()) << "the copy at the name, known without its record";
}

// A start whose profile's lock cannot be had (the instance folder, or a folder above it below the
// profile, of another user or reached through a link of one; a file in its place) runs nothing:
// the real program says so on standard error and ends with status 1, having made nothing of its
// own; the claim names the folder and, where one owns it, the other user.
TEST(SingleInstance, AStartThatCannotHaveTheProfilesLockSaysSoAndEnds) {
  const auto give_away = [](const fs::path& path) { ASSERT_EQ(::lchown(path.c_str(), kOtherUser, kOtherUser), 0) << path; };
  struct Case {
    const char* what;
    bool needs_root;
    std::function<void(const fs::path& home, const fs::path& elsewhere)> arrange;
    std::string reason;  // "<dir>", "<state>", "<local>", "<elsewhere>" stand for the paths
    std::optional<uid_t> owner;
    std::string owned;  // what the other user owns, marked the same way
  };
  const Case cases[] = {
      {"the instance folder is a folder of another user", true,
       [&](const fs::path& home, const fs::path&) {
         fs::create_directories(instance_dir_of(home));
         give_away(instance_dir_of(home));
       },
       "<dir> is a folder of another user (uid 65534)", kOtherUser, "<dir>"},
      {"the instance folder is a link of another user", true,
       [&](const fs::path& home, const fs::path& elsewhere) {
         fs::create_directories(home / ".local/state");
         fs::create_directory_symlink(elsewhere, instance_dir_of(home));
         give_away(instance_dir_of(home));
       },
       "<dir> is a link of another user (uid 65534)", kOtherUser, "<dir>"},
      {"the instance folder is the user's link to a folder of another user", true,
       [&](const fs::path& home, const fs::path& elsewhere) {
         fs::create_directories(home / ".local/state");
         give_away(elsewhere);
         fs::create_directory_symlink(elsewhere, instance_dir_of(home));
       },
       "<dir> links to <elsewhere>, a folder of another user (uid 65534)", kOtherUser, "<elsewhere>"},
      {"the state folder above it is a link of another user", true,
       [&](const fs::path& home, const fs::path& elsewhere) {
         fs::create_directories(home / ".local");
         fs::create_directory_symlink(elsewhere, home / ".local/state");
         give_away(home / ".local/state");
       },
       "<state> is a link of another user (uid 65534)", kOtherUser, "<state>"},
      {"the .local folder is a folder of another user", true,
       [&](const fs::path& home, const fs::path&) {
         fs::create_directories(home / ".local");
         give_away(home / ".local");
       },
       "<local> is a folder of another user (uid 65534)", kOtherUser, "<local>"},
      {"a file in the instance folder's place", false,
       [](const fs::path& home, const fs::path&) {
         fs::create_directories(home / ".local/state");
         std::ofstream(instance_dir_of(home)) << "x";
       },
       "Not a directory (os error 20)", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && ::geteuid() != 0) continue;
    ScratchDir home;
    ScratchDir scratch;
    const fs::path elsewhere = scratch.path() / "elsewhere";
    fs::create_directory(elsewhere);
    c.arrange(home.path(), elsewhere);
    std::string reason = c.reason;
    std::string owned = c.owned;
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"<dir>", instance_dir_of(home.path())},
                                      {"<state>", (home.path() / ".local/state").string()},
                                      {"<local>", (home.path() / ".local").string()},
                                      {"<elsewhere>", elsewhere.string()}}) {
      for (std::string* text : {&reason, &owned}) {
        if (auto at = text->find(mark); at != std::string::npos) text->replace(at, mark.size(), value);
      }
    }

    InstanceOptions options;
    options.socket_places = {scratch.str()};
    {
      velmor::Environment restore = velmor::Environment::current();
      ::setenv("HOME", home.str().c_str(), 1);
      auto claim = InstanceClaim::claim({}, options);
      ::setenv("HOME", restore.get("HOME").value_or("").c_str(), 1);
      ASSERT_TRUE(claim) << claim.error().joined();
      EXPECT_FALSE(claim->server);
      ASSERT_TRUE(claim->no_lock.has_value());
      EXPECT_EQ(claim->no_lock->folder, instance_dir_of(home.path()));
      EXPECT_EQ(claim->no_lock->reason, reason);
      EXPECT_EQ(claim->no_lock->other_owner, c.owner);
      EXPECT_EQ(claim->no_lock->other_owned, owned);
    }

    // The real program, twice: neither runs.
    for (int start = 0; start < 2; ++start) {
      ProgramRun run = start_program(later_start_environment(home.path(), scratch.str()),
                                     {"--handoff=0123456789012345678901234567890123456789"}, scratch.path() / "start.log");
      const auto status = ended(run);
      ASSERT_TRUE(status);
      EXPECT_EQ(status->code(), 1) << status->display();
      EXPECT_EQ(read_file(run.log), "[single-instance] the lock of this profile cannot be had (" +
                                        instance_dir_of(home.path()) + "): " + reason + "; nothing was started\n");
      EXPECT_FALSE(fs::exists(home.path() / ".korvex"));
    }
  }
}

// Without a profile folder (a user without a passwd entry and without HOME) there is no lock: the
// real program runs nothing, says so and ends with status 1; its message box says that the home
// folder was not found.
TEST(SingleInstance, WithoutAProfileFolderNothingStarts) {
  NoLock no{"", "home dir not found", std::nullopt, ""};
  const auto texts = korvex::shell::no_lock_texts(no, [](uid_t) { return std::optional<std::string>(); });
  EXPECT_EQ(texts.primary, "KorVEX Site 无法启动");
  EXPECT_NE(texts.detail.find("HOME"), std::string::npos);

  if (::geteuid() != 0) GTEST_SKIP() << "taking a uid without a passwd entry needs root";
  ScratchDir scratch;
  velmor::Environment environment = velmor::Environment::current();
  environment.remove("HOME");
  environment.remove("DISPLAY");
  environment.remove("WAYLAND_DISPLAY");
  velmor::SpawnOptions spawn;
  spawn.program = "/usr/bin/setpriv";
  spawn.args = {"--reuid=4242", "--regid=4242", "--clear-groups", kProgram, "--handoff=" + std::string(40, 'c')};
  spawn.environment = environment;
  spawn.cwd = "/";
  const fs::path log = scratch.path() / "start.log";
  velmor::UniqueFd out(::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  spawn.stderr_to = velmor::ChildOutput::to_fd(out.get());
  auto child = velmor::ChildProcess::spawn(spawn);
  ASSERT_TRUE(child) << child.error().joined();
  ProgramRun run{std::move(*child), log};
  const auto status = ended(run);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code(), 1) << status->display();
  EXPECT_NE(read_file(log).find("[single-instance] the lock of this profile cannot be had: home dir not found; nothing was started\n"),
            std::string::npos)
      << read_file(log);
}

// The message box's words: the folder, and the other user by uid and name.
TEST(SingleInstance, TheNoLockMessageNamesTheFolderAndItsOwner) {
  const auto name_of = [](uid_t uid) { return uid == 1001 ? std::optional<std::string>("ana") : std::nullopt; };
  struct Case {
    NoLock no_lock;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {{"/home/u/.local/state/com.korvex.site", "/home/u/.local/state/com.korvex.site is a folder of another user (uid 1001)",
        1001, "/home/u/.local/state/com.korvex.site"},
       {"/home/u/.local/state/com.korvex.site", "但这个文件夹属于另一个用户（uid 1001，ana）", "因此没有启动"}},
      {{"/home/u/.local/state/com.korvex.site", "/home/u/.local is a folder of another user (uid 1002)", 1002, "/home/u/.local"},
       {"但/home/u/.local属于另一个用户（uid 1002）"}},
      {{"/home/u/.local/state/com.korvex.site", "Not a directory (os error 20)", std::nullopt, ""},
       {"/home/u/.local/state/com.korvex.site", "无法使用它（Not a directory (os error 20)）"}},
  };
  for (const Case& c : cases) {
    const auto texts = korvex::shell::no_lock_texts(c.no_lock, name_of);
    EXPECT_EQ(texts.title, "KorVEX Site");
    EXPECT_EQ(texts.primary, "KorVEX Site 无法启动");
    for (const std::string& part : c.said) EXPECT_NE(texts.detail.find(part), std::string::npos) << texts.detail;
  }
}

TEST(SingleInstance, PeersOfAnotherUserAndBadMessagesAreDroppedAndServingGoesOn) {
  ScratchDir home;
  ScratchDir runtime;
  bool refuse_peers = true;
  InstanceOptions options = options_in(instance_dir_of(home.path()), runtime.str());
  options.peer_allowed = [&](uid_t) { return !refuse_peers; };
  auto first = InstanceClaim::claim({}, options);
  ASSERT_TRUE(first && first->server);
  int messages = 0;
  first->server->serve([&](SecondInstanceMessage) { ++messages; });
  const std::string socket_path = first->server->socket_path();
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
  ScratchDir home;
  ScratchDir runtime;
  const std::string dir = instance_dir_of(home.path());
  const SecondInstanceMessage long_one{"/w", {"p", std::string(70 * 1024, 'a')}, ""};
  auto first = InstanceClaim::claim(long_one, options_in(dir, runtime.str()));
  ASSERT_TRUE(first) << first.error().joined();
  EXPECT_TRUE(first->server) << "the first start owns the instance whatever its arguments";
  InstanceOptions quick = options_in(dir, runtime.str());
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
  auto first = InstanceClaim::claim({}, options_in(instance_dir_of(home.path()), runtime.str()));
  ASSERT_TRUE(first && first->server);
  int received = 0;
  first->server->serve([&](SecondInstanceMessage) { ++received; });

  ProgramRun later = start_program(later_start_environment(home.path(), runtime.str()),
                                   {"--handoff=" + std::string(40, 'a'), std::string(70 * 1024, 'x')},
                                   runtime.path() / "stderr.log");
  const auto status = ended(later);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code(), 1) << status->display();
  EXPECT_NE(read_file(later.log).find("[single-instance] KorVEX Site is already running and this start's arguments are too long"),
            std::string::npos);
  EXPECT_EQ(received, 0);
  EXPECT_FALSE(fs::exists(home.path() / ".korvex")) << "the refused start did nothing";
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
  ScratchDir home;
  ScratchDir runtime;
  const std::string dir = instance_dir_of(home.path());
  InstanceOptions options = options_in(dir, runtime.str());
  options.message_timeout = std::chrono::milliseconds(200);
  std::vector<std::string> warnings;
  options.warn = [&](const std::string& line) { warnings.push_back(line); };
  auto first = InstanceClaim::claim({}, options);
  ASSERT_TRUE(first && first->server);
  std::optional<SecondInstanceMessage> received;
  first->server->serve([&](SecondInstanceMessage m) { received = std::move(m); });

  std::vector<int> held;
  for (int i = 0; i < 64; ++i) {
    const int fd = held_connection(first->server->socket_path());
    if (fd >= 0) held.push_back(fd);
  }
  ASSERT_GT(held.size(), 4u);
  auto later = std::async(std::launch::async, [&] { return InstanceClaim::claim({"/w", {"p", "b"}, ""}, options_in(dir, runtime.str())); });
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
  ScratchDir home;
  ScratchDir runtime;
  InstanceOptions options = options_in(instance_dir_of(home.path()), runtime.str());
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
      const int fd = held_connection(first->server->socket_path());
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
  ScratchDir home;
  ScratchDir runtime;
  const std::string dir = instance_dir_of(home.path());
  InstanceOptions options = options_in(dir, runtime.str());
  std::vector<std::string> warnings;
  options.warn = [&](const std::string& line) { warnings.push_back(line); };
  auto first = InstanceClaim::claim({}, options);
  ASSERT_TRUE(first && first->server);
  const std::string socket = first->server->socket_path();
  EXPECT_EQ(record_in(dir), std::to_string(::getpid()) + "\n" + socket + "\n\n");
  InstanceOptions impatient = options_in(dir, runtime.str());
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
  EXPECT_EQ(record_in(dir), std::to_string(::getpid()) + "\n" + socket + "\nen-US\n");
  first->server->record_page_language("zh\nCN");  // no language tag: not recorded
  auto again = InstanceClaim::claim({"/w", {"p"}, ""}, impatient);
  ASSERT_TRUE(again && again->unanswered);
  EXPECT_EQ(again->unanswered->language, "en-US");

  // The copy answers again: the starts that gave up are dropped, the next one is taken.
  std::vector<SecondInstanceMessage> received;
  first->server->serve([&](SecondInstanceMessage m) { received.push_back(std::move(m)); });
  auto next = std::async(std::launch::async, [&] { return InstanceClaim::claim({"/w", {"p", "next"}, ""}, options_in(dir, runtime.str())); });
  ASSERT_TRUE(pump_main_until([&] { return !received.empty(); }));
  ASSERT_TRUE(next.get()->forwarded);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].args, (std::vector<std::string>{"p", "next"}));
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "a later start gave up waiting before its arguments were read; they are dropped"}))
      << "paced: the second one is left out";
}

// A copy that could make no socket file (every place too long for a socket's path) is reached by
// its socket's name; not answering, it still holds the profile: a later start is told so, and runs
// nothing.
TEST(SingleInstance, ACopyWithoutASocketFileIsReachedByItsName) {
  ScratchDir home;
  ScratchDir runtime;
  const std::string dir = instance_dir_of(home.path());
  const fs::path too_long = runtime.path() / std::string(110, 'x');
  fs::create_directory(too_long);
  std::vector<std::string> warnings;
  InstanceOptions options = options_in(dir, too_long.string());
  options.warn = [&](const std::string& line) { warnings.push_back(line); };
  auto copy = InstanceClaim::claim({}, options);
  ASSERT_TRUE(copy && copy->server);
  EXPECT_EQ(copy->server->socket_path(), "");
  EXPECT_EQ(copy->server->socket_name(), *korvex::shell::instance_socket_name(home.str(), ::geteuid(), 0));
  EXPECT_EQ(record_in(dir), std::to_string(::getpid()) + "\n\n\n");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("no socket file for later starts (socket path too long: ")) << warnings[0];

  InstanceOptions impatient = options_in(dir, runtime.str());
  impatient.wait_for_owner = std::chrono::milliseconds(300);
  auto unanswered = InstanceClaim::claim({"/w", {"p"}, ""}, impatient);
  ASSERT_TRUE(unanswered && unanswered->unanswered) << "a second copy beside the first";
  EXPECT_EQ(unanswered->unanswered->pid, ::getpid());

  std::vector<SecondInstanceMessage> received;
  copy->server->serve([&](SecondInstanceMessage m) { received.push_back(std::move(m)); });
  auto later = std::async(std::launch::async, [&] { return InstanceClaim::claim({"/w", {"p", "x"}, ""}, options_in(dir, runtime.str())); });
  ASSERT_TRUE(pump_main_until([&] { return !received.empty(); }));
  ASSERT_TRUE(later.get()->forwarded);
  ASSERT_EQ(received.size(), 1u) << "the start that gave up was dropped";
  EXPECT_EQ(received[0].args, (std::vector<std::string>{"p", "x"}));
}

// A stopped copy's socket queue fills: a later start's connect must not wait for room for good.
TEST(SingleInstance, ALaterStartIsToldInTimeWhenTheCopysQueueIsFull) {
  ScratchDir home;
  ScratchDir runtime;
  const std::string dir = instance_dir_of(home.path());
  auto first = InstanceClaim::claim({}, options_in(dir, runtime.str()));
  ASSERT_TRUE(first && first->server);
  std::vector<int> held;
  for (int fd; (fd = held_connection(first->server->socket_path())) >= 0 && held.size() < 4096;) held.push_back(fd);
  ASSERT_LT(held.size(), 4096u) << "the queue never filled";
  InstanceOptions impatient = options_in(dir, runtime.str());
  impatient.wait_for_owner = std::chrono::milliseconds(300);
  auto later = std::async(std::launch::async, [&] { return InstanceClaim::claim({"/w", {"p"}, ""}, impatient); });
  auto outcome = later.get();
  ASSERT_TRUE(outcome) << outcome.error().joined();
  EXPECT_TRUE(outcome->unanswered.has_value());
  for (int fd : held) ::close(fd);
}

// The record names the copy's process and socket, and a start hands over only to a listener of
// this user that is that process: a socket put where the record points by anyone else hears
// nothing (here a listener of another user, and one of this user in another process).
TEST(SingleInstance, OnlyTheCopysOwnListenerGetsTheHandOver) {
  ScratchDir home;
  ScratchDir runtime;
  ScratchDir strangers;  // where another user may listen
  fs::permissions(strangers.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const std::string dir = instance_dir_of(home.path());
  auto copy = InstanceClaim::claim({}, options_in(dir, runtime.str()));
  ASSERT_TRUE(copy && copy->server);  // not served: it never rewrites the record here
  struct Case {
    const char* what;
    bool needs_root;
    std::vector<std::string> run_as;  // the listener's program prefix
  };
  const Case cases[] = {
      {"a listener of another user", true, {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}},
      {"a listener of this user in another process", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && ::geteuid() != 0) continue;
    const fs::path place = strangers.path() / ("stranger-" + std::to_string(&c - cases));
    fs::create_directory(place);
    fs::permissions(place, fs::perms::all);
    const fs::path socket = place / "instance.sock";
    const fs::path heard = place / "heard";
    velmor::SpawnOptions spawn;
    spawn.program = c.run_as.empty() ? "/usr/bin/python3" : c.run_as.front();
    for (std::size_t i = 1; i < c.run_as.size(); ++i) spawn.args.push_back(c.run_as[i]);
    if (!c.run_as.empty()) spawn.args.push_back("/usr/bin/python3");
    spawn.args.insert(spawn.args.end(),
                      {"-c",
                       "import socket,sys,os\n"
                       "s=socket.socket(socket.AF_UNIX)\n"
                       "s.bind(sys.argv[1]); os.chmod(sys.argv[1],0o777); s.listen(8)\n"
                       "open(sys.argv[2]+'.ready','w').close()\n"
                       "while True:\n"
                       "  c,_=s.accept()\n"
                       "  data=c.recv(65536)\n"
                       "  with open(sys.argv[2],'ab') as f: f.write(b'[connection]'+data)\n"
                       "  c.close()\n",
                       socket.string(), heard.string()});
    spawn.environment = velmor::Environment::current();
    auto listener = velmor::ChildProcess::spawn(spawn);
    ASSERT_TRUE(listener) << listener.error().joined();
    ASSERT_TRUE(korvex::shell_testing::wait_for_file(heard.string() + ".ready"));

    std::ofstream(fs::path(dir) / "instance", std::ios::trunc) << ::getpid() << "\n" << socket.string() << "\n\n";
    InstanceOptions impatient = options_in(dir, runtime.str());
    impatient.wait_for_owner = std::chrono::milliseconds(300);
    auto later = InstanceClaim::claim({"/w", {"p", "--handoff=" + std::string(40, 'b')}, ""}, impatient);
    ASSERT_TRUE(later) << later.error().joined();
    EXPECT_FALSE(later->forwarded);
    EXPECT_FALSE(later->server);
    EXPECT_TRUE(later->unanswered.has_value());
    listener->kill();
    (void)listener->wait();
    const std::string got = read_file(heard);
    EXPECT_EQ(got.find("handoff"), std::string::npos) << "the stranger heard the hand-over: " << got;
    EXPECT_EQ(got.find("cwd"), std::string::npos) << got;
  }
}

// What a record says about its copy; anything else is nothing known.
TEST(SingleInstance, ReadsTheRunningCopyFromItsRecord) {
  using korvex::shell::running_copy_from;
  struct Row {
    std::string text;
    pid_t pid;
    std::string socket;
    std::string language;
  };
  const Row rows[] = {
      {"4242\n/run/user/1/korvex-site-a1b2c3/instance.sock\n\n", 4242, "/run/user/1/korvex-site-a1b2c3/instance.sock", ""},
      {"4242\n/tmp/k/instance.sock\nzh-CN\n", 4242, "/tmp/k/instance.sock", "zh-CN"},
      {"4242\n\n\n", 4242, "", ""},
      {"4242\n/tmp/k/instance.sock\nzh-C", 0, "", ""},  // cut short
      {"4242\n", 0, "", ""},
      {"4242", 0, "", ""},
      {"", 0, "", ""},
      {"0\n\n\n", 0, "", ""},
      {"-1\n\n\n", 0, "", ""},
      {"42a\n\n\n", 0, "", ""},
      {"99999999999\n\n\n", 0, "", ""},
      {"4242\nrelative/instance.sock\n\n", 0, "", ""},
      {"4242\n/tmp/k/instance.sock\nzh CN\n", 4242, "/tmp/k/instance.sock", ""},
      {"4242\n\n" + std::string(40, 'a') + "\n", 4242, "", ""},
  };
  for (const Row& r : rows) {
    const RunningCopy copy = running_copy_from(r.text);
    EXPECT_EQ(copy.pid, r.pid) << r.text;
    EXPECT_EQ(copy.socket, r.socket) << r.text;
    EXPECT_EQ(copy.language, r.language) << r.text;
    if (copy.pid > 0) EXPECT_EQ(running_copy_from(korvex::shell::record_of(copy)).socket, copy.socket);
  }
}

// The instance folder is held to the rule of every private folder: a link of this user to a
// folder of this user is followed (the record lies in that folder, and the lock is that folder's).
TEST(SingleInstance, FollowsALinkOfTheUserToAFolderOfTheUser) {
  ScratchDir home;
  ScratchDir runtime;
  fs::create_directories(home.path() / ".local/state");
  fs::create_directory(home.path() / "elsewhere");
  fs::create_directory_symlink(home.path() / "elsewhere", instance_dir_of(home.path()));
  auto copy = InstanceClaim::claim({}, options_in(instance_dir_of(home.path()), runtime.str()));
  ASSERT_TRUE(copy && copy->server) << (copy ? "" : copy.error().joined());
  EXPECT_TRUE(fs::exists(home.path() / "elsewhere" / "instance"));
  EXPECT_EQ(fs::status(home.path() / "elsewhere").permissions() & fs::perms::all, fs::perms::owner_all);
  // The folder it leads to, under its own name, is the same profile's lock.
  InstanceOptions impatient = options_in((home.path() / "elsewhere").string(), runtime.str());
  impatient.wait_for_owner = std::chrono::milliseconds(300);
  auto later = InstanceClaim::claim({"/w", {"p"}, ""}, impatient);
  ASSERT_TRUE(later);
  EXPECT_FALSE(later->server);
}

// Whatever happens under a running copy to its instance folder, its socket file or the folders
// they lie in, a later start on the profile finds the copy (by its socket's name): served, the
// real program hands over and exits 0 having made nothing; not answering, a later start is told
// so with the copy's pid. No second copy ever runs.
TEST(SingleInstance, ALaterStartFindsTheCopyWhateverHappenedToItsFolders) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& home, const std::string& socket, const fs::path& runtime)> change;
  };
  const auto remove_all = [](const fs::path& path) {
    // As `rm -rf` run again until it succeeds (the copy may write in the folder meanwhile, and,
    // once it is gone, make it again at once).
    for (std::error_code ec;; ec.clear()) {
      fs::remove_all(path, ec);
      if (!ec) break;
    }
  };
  const Case cases[] = {
      {"the instance folder removed", [&](const fs::path& home, const std::string&, const fs::path&) {
         remove_all(instance_dir_of(home));
       }},
      {"the instance folder renamed", [](const fs::path& home, const std::string&, const fs::path&) {
         fs::rename(instance_dir_of(home), instance_dir_of(home) + ".old");
       }},
      {"the state folder moved aside", [](const fs::path& home, const std::string&, const fs::path&) {
         fs::rename(home / ".local/state", home / ".local/state.old");
       }},
      {"the instance folder removed and made again, empty", [&](const fs::path& home, const std::string&, const fs::path&) {
         remove_all(instance_dir_of(home));
         fs::create_directory(instance_dir_of(home));
         fs::permissions(instance_dir_of(home), fs::perms::owner_all);
       }},
      {"the socket's folder removed (a cleaner of /tmp)", [](const fs::path&, const std::string& socket, const fs::path&) {
         fs::remove_all(fs::path(socket).parent_path());
       }},
      {"the runtime folder removed and made again (a new login)", [](const fs::path&, const std::string&, const fs::path& runtime) {
         fs::remove_all(runtime);
         fs::create_directory(runtime);
         fs::permissions(runtime, fs::perms::owner_all);
       }},
      {"the instance folder and the socket's folder removed", [&](const fs::path& home, const std::string& socket, const fs::path&) {
         remove_all(instance_dir_of(home));
         fs::remove_all(fs::path(socket).parent_path());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir home;
    ScratchDir scratch;
    const fs::path runtime = scratch.path() / "run";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const std::string dir = instance_dir_of(home.path());
    auto copy = InstanceClaim::claim({}, options_in(dir, runtime.string()));
    ASSERT_TRUE(copy && copy->server);
    c.change(home.path(), copy->server->socket_path(), runtime);

    // Not answering (its main loop does not run): told so, nothing runs beside it.
    InstanceOptions impatient = options_in(dir, runtime.string());
    impatient.wait_for_owner = std::chrono::milliseconds(300);
    auto unanswered = InstanceClaim::claim({"/w", {"p"}, ""}, impatient);
    ASSERT_TRUE(unanswered) << unanswered.error().joined();
    EXPECT_FALSE(unanswered->server) << "a second copy beside the first";
    ASSERT_TRUE(unanswered->unanswered.has_value());
    EXPECT_EQ(unanswered->unanswered->pid, ::getpid());

    // Served: the real program hands over, twice (the second start meets what the first left).
    std::vector<SecondInstanceMessage> received;
    copy->server->serve([&](SecondInstanceMessage m) { received.push_back(std::move(m)); });
    for (const char* ticket : {"--handoff=0123456789012345678901234567890123456789",
                               "--handoff=9876543210987654321098765432109876543210"}) {
      ProgramRun later = start_program(later_start_environment(home.path(), runtime.string()), {ticket},
                                       scratch.path() / "later.log");
      const auto status = ended(later, [&] { return !received.empty() && received.back().args.back() == ticket; });
      ASSERT_TRUE(status) << read_file(later.log);
      EXPECT_EQ(status->code(), 0) << status->display() << "\n" << read_file(later.log);
    }
    EXPECT_EQ(received.size(), 2u);
    EXPECT_FALSE(fs::exists(home.path() / ".korvex")) << "a later start did something itself";
  }
}

// A later start that reads the copy's acknowledgement has handed over, however late it reads it;
// one whose wait ended before an acknowledgement came shuts its reading side, so the copy's
// acknowledgement fails and the copy drops the message.
TEST(SingleInstance, AnAcknowledgementReadIsAHandOverTaken) {
  const auto pair = [] {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    return std::pair{velmor::UniqueFd(fds[0]), velmor::UniqueFd(fds[1])};
  };
  const auto past = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  struct Case {
    const char* what;
    std::function<void(int copy)> copy_side;  // before the later start looks
    bool taken;
    std::string error;
  };
  const Case cases[] = {
      {"acknowledged and closed before the deadline was looked at", [](int copy) {
         ASSERT_EQ(::send(copy, "ok", 2, MSG_NOSIGNAL), 2);
         ::shutdown(copy, SHUT_WR);
       }, true, ""},
      {"acknowledged, the connection still open", [](int copy) { ASSERT_EQ(::send(copy, "ok", 2, MSG_NOSIGNAL), 2); }, true, ""},
      {"nothing yet", [](int) {}, false, "the running instance did not answer"},
      {"closed without a word", [](int copy) { ::shutdown(copy, SHUT_WR); }, false, "the running instance did not answer"},
      {"something else", [](int copy) { ASSERT_EQ(::send(copy, "no", 2, MSG_NOSIGNAL), 2); }, false,
       "the running instance refused the hand-over"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto [later, copy] = pair();
    c.copy_side(copy.get());
    const velmor::Status handed = korvex::shell::hand_over_message(later.get(), "{}", past);
    EXPECT_EQ(handed.has_value(), c.taken) << (handed ? "" : handed.error().joined());
    if (!handed) EXPECT_EQ(handed.error().joined(), c.error);
    if (!c.taken && std::string(c.what) == "nothing yet") {
      // The copy gets to the message now: the start has gone, and its acknowledgement fails.
      EXPECT_EQ(::send(copy.get(), "ok", 2, MSG_NOSIGNAL | MSG_DONTWAIT), -1);
      EXPECT_EQ(errno, EPIPE);
    }
  }
}

// A listener of another user at the profile's socket names (anyone may bind an abstract name)
// hears nothing and stops no start: with every name taken, the first start runs all the same, and a
// later one reaches it through its record; with the first name taken, the copy takes the next, and
// a later start finds it there even with its instance folder gone.
TEST(SingleInstance, NamesHeldByAnotherUserHearNothingAndStopNoStart) {
  if (::geteuid() != 0) GTEST_SKIP() << "a listener of another user needs root";
  struct Case {
    const char* what;
    unsigned squatted;  // the first slots another user holds
    bool remove_folder;
  };
  const Case cases[] = {
      {"every name taken", korvex::shell::kInstanceNameSlots, false},
      {"the first name taken", 1, false},
      {"the first name taken, the instance folder removed", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir home;
    ScratchDir scratch;
    fs::permissions(scratch.path(), fs::perms::all);
    const fs::path heard = scratch.path() / "heard";
    std::vector<std::string> args = {"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3", "-c",
                                     "import socket,sys,os,select\n"
                                     "ls=[]\n"
                                     "for n in sys.argv[2:]:\n"
                                     "  s=socket.socket(socket.AF_UNIX); s.bind('\\0'+n); s.listen(8); ls.append(s)\n"
                                     "open(sys.argv[1]+'.ready','w').close()\n"
                                     "while True:\n"
                                     "  r,_,_=select.select(ls,[],[])\n"
                                     "  for s in r:\n"
                                     "    c,_=s.accept(); c.settimeout(2)\n"
                                     "    try: data=c.recv(65536)\n"
                                     "    except Exception: data=b''\n"
                                     "    with open(sys.argv[1],'ab') as f: f.write(b'[connection]'+data)\n"
                                     "    c.close()\n",
                                     heard.string()};
    for (unsigned slot = 0; slot < c.squatted; ++slot) {
      args.push_back(*korvex::shell::instance_socket_name(home.str(), ::geteuid(), slot));
    }
    velmor::SpawnOptions spawn;
    spawn.program = "/usr/bin/setpriv";
    spawn.args = args;
    spawn.environment = velmor::Environment::current();
    auto squatter = velmor::ChildProcess::spawn(spawn);
    ASSERT_TRUE(squatter) << squatter.error().joined();
    ASSERT_TRUE(korvex::shell_testing::wait_for_file(heard.string() + ".ready"));

    const fs::path runtime = scratch.path() / "run";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const std::string dir = instance_dir_of(home.path());
    std::vector<std::string> warnings;
    InstanceOptions options = options_in(dir, runtime.string());
    options.warn = [&](const std::string& line) { warnings.push_back(line); };
    auto copy = InstanceClaim::claim({}, options);
    ASSERT_TRUE(copy) << copy.error().joined();
    ASSERT_TRUE(copy->server) << "another user's listener stopped the start";
    if (c.squatted == korvex::shell::kInstanceNameSlots) {
      EXPECT_EQ(copy->server->socket_name(), "");
      // A first start makes the lock afresh: with no name free to look at, it says so.
      EXPECT_EQ(warnings, (std::vector<std::string>{"other users hold every socket name of this profile; later starts "
                                                    "find this copy through its record only",
                                                    "this start made the profile's lock afresh in " + dir +
                                                        " and no socket name was free to look for a running copy at"}));
    } else {
      EXPECT_EQ(copy->server->socket_name(), *korvex::shell::instance_socket_name(home.str(), ::geteuid(), c.squatted));
    }
    std::vector<SecondInstanceMessage> received;
    copy->server->serve([&](SecondInstanceMessage m) { received.push_back(std::move(m)); });
    if (c.remove_folder) fs::remove_all(dir);
    ProgramRun later = start_program(later_start_environment(home.path(), runtime.string()),
                                     {"--handoff=" + std::string(40, 'e')}, scratch.path() / "later.log");
    const auto status = ended(later, [&] { return !received.empty(); });
    ASSERT_TRUE(status) << read_file(later.log);
    EXPECT_EQ(status->code(), 0) << read_file(later.log);
    squatter->kill();
    (void)squatter->wait();
    EXPECT_EQ(read_file(heard).find("handoff"), std::string::npos) << "the other user heard the hand-over";
  }
}

// Another user who opened the instance folder before it was private (a folder made with a plain
// mkdir, 0755, or one a link of the user leads to) and holds a flock on it, or who put a lock
// file of theirs in it while it was open to all, takes nothing: the lock is a file of this user
// that nobody else can open once the folder is private, and the start runs.
TEST(SingleInstance, AnotherUsersLockInTheInstanceFolderTakesNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "another user's lock needs root";
  struct Case {
    const char* what;
    bool linked;           // the instance folder is a link of the user to the folder
    bool their_lock_file;  // the other user made the lock file (the folder was open to all)
  };
  const Case cases[] = {
      {"a plain folder of 0755, its flock held by another user", false, false},
      {"a folder reached by a link, its flock held by another user", true, false},
      {"a lock file of another user, held by them", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir home;
    ScratchDir scratch;
    fs::permissions(scratch.path(), fs::perms::all);
    fs::create_directories(home.path() / ".local/state");
    // A home as the system makes it: others may pass through.
    for (const fs::path& open : {home.path(), home.path() / ".local", home.path() / ".local/state"}) {
      fs::permissions(open, fs::perms::owner_all | fs::perms::others_exec | fs::perms::others_read);
    }
    const fs::path folder = c.linked ? scratch.path() / "disk" / "state" : fs::path(instance_dir_of(home.path()));
    fs::create_directories(folder);
    fs::permissions(folder, c.their_lock_file ? fs::perms::all : fs::perms::owner_all | fs::perms::group_read |
                                                                     fs::perms::group_exec | fs::perms::others_read |
                                                                     fs::perms::others_exec);
    if (c.linked) {
      fs::permissions(folder.parent_path(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::others_read);
      fs::create_directory_symlink(folder, instance_dir_of(home.path()));
    }
    const fs::path held = c.their_lock_file ? folder / "instance.lock" : folder;
    const fs::path ready = scratch.path() / "ready";
    velmor::SpawnOptions spawn;
    spawn.program = "/usr/bin/setpriv";
    // One process that takes the lock and holds it until it is killed.
    spawn.args = {"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3", "-c",
                  "import fcntl,os,sys,time\n"
                  "fd=os.open(sys.argv[1],os.O_RDONLY|(0 if os.path.isdir(sys.argv[1]) else os.O_CREAT),0o600)\n"
                  "fcntl.flock(fd,fcntl.LOCK_EX|fcntl.LOCK_NB)\n"
                  "open(sys.argv[2],'w').close()\n"
                  "time.sleep(600)\n",
                  held.string(), ready.string()};
    spawn.environment = velmor::Environment::current();
    auto holder = velmor::ChildProcess::spawn(spawn);
    ASSERT_TRUE(holder) << holder.error().joined();
    ASSERT_TRUE(korvex::shell_testing::wait_for_file(ready));

    auto copy = InstanceClaim::claim({}, options_in(instance_dir_of(home.path()), scratch.str()));
    ASSERT_TRUE(copy) << copy.error().joined();
    EXPECT_TRUE(copy->server) << "another user's lock kept the owner from running";
    EXPECT_FALSE(copy->unanswered.has_value());
    struct stat lock {};
    ASSERT_EQ(::stat((folder / "instance.lock").c_str(), &lock), 0);
    EXPECT_EQ(lock.st_uid, ::geteuid());
    EXPECT_EQ(lock.st_mode & 07777, 0600u);
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
    holder->kill();
    (void)holder->wait();
  }
}

// A record that cannot be written when the copy starts (a full disk) is written once it can, and
// the copy is reached by its name meanwhile.
TEST(SingleInstance, ARecordThatCouldNotBeWrittenIsWrittenOnceItCan) {
  ScratchDir home;
  ScratchDir runtime;
  const std::string dir = instance_dir_of(home.path());
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::owner_all);
  // The record's temporary copy cannot be made while a folder stands at its name.
  const fs::path blocker = fs::path(dir) / ("instance.tmp-" + std::to_string(::getpid()));
  fs::create_directory(blocker);
  std::vector<std::string> warnings;
  InstanceOptions options = options_in(dir, runtime.str());
  options.warn = [&](const std::string& line) { warnings.push_back(line); };
  auto copy = InstanceClaim::claim({}, options);
  ASSERT_TRUE(copy && copy->server);
  EXPECT_FALSE(fs::exists(fs::path(dir) / "instance"));
  ASSERT_FALSE(warnings.empty());
  EXPECT_EQ(warnings[0], "the record of this copy could not be written: Is a directory (os error 21)");
  std::vector<SecondInstanceMessage> received;
  copy->server->serve([&](SecondInstanceMessage m) { received.push_back(std::move(m)); });
  auto later = std::async(std::launch::async, [&] { return InstanceClaim::claim({"/w", {"p", "y"}, ""}, options_in(dir, runtime.str())); });
  ASSERT_TRUE(pump_main_until([&] { return !received.empty(); }));
  ASSERT_TRUE(later.get()->forwarded);

  fs::remove(blocker);
  ASSERT_TRUE(pump_main_until([&] { return record_in(dir) == std::to_string(::getpid()) + "\n" + copy->server->socket_path() + "\n\n"; }))
      << "the record was not written once it could be";
}

}  // namespace

namespace {

// Whether one of `lines` holds `part`.
bool said(const std::vector<std::string>& lines, std::string_view part) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

}  // namespace

// A start the abstract names cannot lead to the running copy (one in another network namespace, one
// whose profile folder is a new folder at the same path) finds it all the same, whatever happened to
// its instance folder, its lock file or the profile folder: the copy makes the folder again at its
// path, takes the lock there and writes its record, so the later start meets the held lock and
// hands over through the record. The real program hands over and exits 0; no second copy runs.
TEST(SingleInstance, TheCopyTakesItsLockAgainWhereALaterStartLooks) {
  if (::geteuid() != 0) GTEST_SKIP() << "another network namespace needs root";
  struct Case {
    const char* what;
    std::function<void(const fs::path& home)> change;
    bool other_namespace;  // the later start runs in a network namespace of its own
    bool while_starting = false;  // the change and the later start come before the copy serves
  };
  const Case cases[] = {
      {"the instance folder renamed", [](const fs::path& home) {
         fs::rename(instance_dir_of(home), instance_dir_of(home) + ".old");
       }, true},
      {"the instance folder removed", [](const fs::path& home) { fs::remove_all(instance_dir_of(home)); }, true},
      {"the state folder moved aside", [](const fs::path& home) {
         fs::rename(home / ".local/state", home / ".local/state.old");
       }, true},
      {"the .local folder moved aside", [](const fs::path& home) { fs::rename(home / ".local", home / ".local.old"); },
       true},
      {"the lock file removed", [](const fs::path& home) { fs::remove(fs::path(instance_dir_of(home)) / "instance.lock"); },
       true},
      {"the profile folder moved aside and made again", [](const fs::path& home) {
         fs::rename(home, home.string() + ".old");
         fs::create_directory(home);
       }, false},
      {"the instance folder renamed while the copy is still starting", [](const fs::path& home) {
         fs::rename(instance_dir_of(home), instance_dir_of(home) + ".old");
       }, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    const fs::path home = scratch.path() / "home";
    fs::create_directory(home);
    const fs::path runtime = scratch.path() / "run";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const std::string dir = instance_dir_of(home);
    std::vector<std::string> warnings;
    InstanceOptions options = options_in(dir, runtime.string());
    options.warn = [&](const std::string& line) { warnings.push_back(line); };
    auto copy = InstanceClaim::claim({}, options);
    ASSERT_TRUE(copy && copy->server);
    std::vector<SecondInstanceMessage> received;
    const auto serve = [&] { copy->server->serve([&](SecondInstanceMessage m) { received.push_back(std::move(m)); }); };
    if (!c.while_starting) serve();

    c.change(home);
    if (c.while_starting) {
      // The copy's main loop does not run yet: its record back at the path tells it has its lock there.
      ASSERT_TRUE(korvex::shell_testing::wait_for_file(fs::path(dir) / "instance"));
    } else {
      ASSERT_TRUE(pump_main_until([&] { return said(warnings, "this copy made it again"); }))
          << ::testing::PrintToString(warnings);
      EXPECT_EQ(warnings.back(), "the instance folder " + dir +
                                     " was removed or moved while this copy runs; this copy made it again and holds "
                                     "the profile's lock there");
    }
    EXPECT_EQ(korvex::shell::running_copy_from(record_in(dir)).pid, ::getpid());
    EXPECT_EQ(fs::status(dir).permissions() & fs::perms::mask, fs::perms::owner_all);

    const std::string ticket = "--handoff=" + std::string(40, 'a');
    velmor::Environment environment = later_start_environment(home, runtime.string());
    ProgramRun later;
    if (c.other_namespace) {
      velmor::SpawnOptions spawn;
      spawn.program = "/usr/bin/unshare";
      spawn.args = {"-n", kProgram, ticket};
      spawn.environment = environment;
      spawn.environment.remove("DISPLAY");
      spawn.environment.remove("WAYLAND_DISPLAY");
      later.log = scratch.path() / "later.log";
      velmor::UniqueFd out(::open(later.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
      spawn.stderr_to = velmor::ChildOutput::to_fd(out.get());
      auto child = velmor::ChildProcess::spawn(spawn);
      ASSERT_TRUE(child) << child.error().joined();
      later.child = std::move(*child);
    } else {
      later = start_program(environment, {ticket}, scratch.path() / "later.log");
    }
    if (c.while_starting) serve();
    const auto status = ended(later, [&] { return !received.empty(); });
    ASSERT_TRUE(status) << read_file(later.log);
    EXPECT_EQ(status->code(), 0) << status->display() << "\n" << read_file(later.log);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].args.back(), ticket);
    if (c.while_starting) {
      EXPECT_TRUE(said(warnings, "this copy made it again")) << ::testing::PrintToString(warnings);
    }
    copy->server.reset();
  }
}

// A copy whose instance folder went and whose lock another start took at the path first (before
// the copy could take it again) says loudly that two copies may now run; it does not take the lock
// from the other start.
TEST(SingleInstance, ACopyThatCannotTakeItsLockAgainSaysSoLoudly) {
  ScratchDir scratch;
  const fs::path home = scratch.path() / "home";
  fs::create_directory(home);
  const std::string dir = instance_dir_of(home);
  std::vector<std::string> warnings;
  InstanceOptions options = options_in(dir, scratch.str());
  options.warn = [&](const std::string& line) { warnings.push_back(line); };
  auto copy = InstanceClaim::claim({}, options);
  ASSERT_TRUE(copy && copy->server);
  // Another start's folder, its lock held, put in the instance folder's place in one step (the
  // copy's folder goes aside), while the copy is still starting.
  const std::string others = dir + ".others";
  fs::create_directory(others);
  fs::permissions(others, fs::perms::owner_all);
  velmor::UniqueFd other(::open((fs::path(others) / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_TRUE(other);
  ASSERT_EQ(::flock(other.get(), LOCK_EX | LOCK_NB), 0);
  ASSERT_EQ(::renameat2(AT_FDCWD, others.c_str(), AT_FDCWD, dir.c_str(), RENAME_EXCHANGE), 0) << std::strerror(errno);
  // Served: whatever the copy did about it while starting, it has done by now.
  copy->server->serve([](SecondInstanceMessage) {});
  ASSERT_FALSE(warnings.empty());
  EXPECT_EQ(warnings.back(), "the instance folder " + dir +
                                 " was removed or moved while this copy runs, and another start took the profile's "
                                 "lock there first: two copies of KorVEX Site may now run on this profile");
  EXPECT_EQ(::flock(other.get(), LOCK_EX | LOCK_NB), 0) << "the other start's lock is still its own";
}

// A folder of another user that others may not enter (mode 0700), the instance folder or one above
// it, is said with its owner like any folder of another user, naming the folder at fault (the real
// program, run as an ordinary user in a home of that user's).
TEST(SingleInstance, AClosedFolderOfAnotherUserIsSaidWithItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "running the program as another user needs root";
  struct Case {
    const char* what;
    const char* closed;  // below the home, root's, mode 0700
  };
  const Case cases[] = {
      {"the instance folder", ".local/state/com.korvex.site"},
      {"the .local folder", ".local"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    fs::permissions(scratch.path(), fs::perms(0755));
    const fs::path home = scratch.path() / "home";
    fs::create_directories(home / ".local/state");
    for (const fs::path& path : {home, home / ".local", home / ".local/state"}) {
      ASSERT_EQ(::lchown(path.c_str(), kOtherUser, kOtherUser), 0);
    }
    fs::create_directories(home / c.closed);
    ASSERT_EQ(::lchown((home / c.closed).c_str(), 0, 0), 0);
    fs::permissions(home / c.closed, fs::perms(0700));

    velmor::SpawnOptions spawn;
    spawn.program = "/usr/bin/setpriv";
    spawn.args = {"--reuid=" + std::to_string(kOtherUser), "--regid=" + std::to_string(kOtherUser), "--clear-groups",
                  kProgram, "--handoff=" + std::string(40, 'c')};
    spawn.environment = later_start_environment(home, std::nullopt);
    spawn.environment.remove("DISPLAY");
    spawn.environment.remove("WAYLAND_DISPLAY");
    spawn.cwd = "/";
    ProgramRun run;
    run.log = scratch.path() / "start.log";
    velmor::UniqueFd out(::open(run.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    spawn.stderr_to = velmor::ChildOutput::to_fd(out.get());
    auto child = velmor::ChildProcess::spawn(spawn);
    ASSERT_TRUE(child) << child.error().joined();
    run.child = std::move(*child);
    const auto status = ended(run);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code(), 1) << status->display();
    EXPECT_EQ(read_file(run.log), "[single-instance] the lock of this profile cannot be had (" + instance_dir_of(home) +
                                      "): " + (home / c.closed).string() +
                                      " is a folder of another user (uid 0); nothing was started\n");

    // The claim, as that user: the message box names the folder at fault and its owner.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const pid_t claimer = ::fork();
    ASSERT_GE(claimer, 0);
    if (claimer == 0) {
      ::close(ends[0]);
      std::string answer = "setresuid failed";
      if (::setresgid(kOtherUser, kOtherUser, kOtherUser) == 0 && ::setresuid(kOtherUser, kOtherUser, kOtherUser) == 0) {
        ::setenv("HOME", home.c_str(), 1);  // the profile's own folder, as the program finds it
        InstanceOptions options;
        options.socket_places = {scratch.str()};
        auto claim = InstanceClaim::claim({}, options);
        answer = !claim || !claim->no_lock ? "no refusal"
                                           : korvex::shell::no_lock_texts(*claim->no_lock, [](uid_t) {
                                               return std::optional<std::string>("root");
                                             }).detail;
      }
      (void)!::write(ends[1], answer.data(), answer.size());
      ::_exit(0);
    }
    ::close(ends[1]);
    std::string answer;
    char buffer[1024];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
    ::close(ends[0]);
    int child_status = 0;
    ::waitpid(claimer, &child_status, 0);
    const std::string owned = std::string(c.closed) == ".local" ? (home / ".local").string() : "这个文件夹";
    EXPECT_EQ(answer, "KorVEX Site 用文件夹 " + instance_dir_of(home) + " 确认它在这个用户配置中只运行一份，但" + owned +
                          "属于另一个用户（uid 0，root），因此没有启动。请删除它或把它改回您自己的文件夹，然后重新打开 "
                          "KorVEX Site。");
  }
}
