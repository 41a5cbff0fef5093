#include "velmor/gateway/runtime_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "support/files.h"
#include "support/foreign_listener.h"
#include "support/loopback_server.h"
#include "support/processes.h"
#include "support/temp_home.h"
#include "velmor/base/paths.h"
#include "velmor/gateway/health.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using velmor_test::place_file;
using velmor_test::read_file;
using velmor_test::eventually;
using velmor_test::process_alive;
using velmor_test::LoopbackServer;

// A helper process started as a gateway of an installed runtime is (the helper copied to
// <korvex home>/openclaw/<version>/node, run with its openclaw.mjs and "gateway") or, with
// `gateway` false, like another program of the user whose arguments mention openclaw.
// `listening_fd`, when given, is handed to the helper, which then holds that socket as a gateway holds its port.
ChildProcess start_helper(std::vector<std::string> args, bool gateway, int listening_fd = -1) {
  SpawnOptions options;
  options.pass_fd = listening_fd;
  options.environment = Environment::current();
  options.environment.remove("OPENCLAW_GATEWAY_PORT");
  if (gateway) {
    const auto runtime = install_root_dir().value() / "2026.9.1";
    fs::create_directories(runtime);
    fs::copy_file(velmor_test::test_program("process_tree_helper"), runtime / "node",
                  fs::copy_options::overwrite_existing);
    place_file(runtime / "openclaw.mjs", "");
    std::string words;
    for (const auto& arg : args) words += (words.empty() ? "" : " ") + arg;
    options.program = runtime / "node";
    options.args = {(runtime / "openclaw.mjs").string(), "gateway"};
    options.environment.set("HELPER_ARGS", words);
    options.environment.set("OPENCLAW_GATEWAY_PORT", "18790");
  } else {
    options.program = velmor_test::test_program("process_tree_helper");
    options.args = std::move(args);
    options.args.push_back("/home/someone/openclaw/openclaw.mjs");
  }
  auto child = ChildProcess::spawn(options);
  EXPECT_TRUE(child) << child.error().joined();
  if (!child) return ChildProcess();
  // The spawn returns while the kernel may still be laying out the new program's
  // arguments and environment; wait until they are readable, as a running gateway's are.
  const pid_t pid = child->pid();
  EXPECT_TRUE(eventually([pid] { return !read_file("/proc/" + std::to_string(pid) + "/cmdline").empty(); }));
  return std::move(*child);
}

void finish(ChildProcess& child) {
  child.kill_group();
  (void)child.wait();
}

void put_runtime_files(const fs::path& dir, const std::optional<std::string>& pid_text) {
  place_file(dir / "openclaw.port", "18790");
  place_file(dir / "openclaw.token", "tok");
  place_file(dir / "openclaw.userkey", "org:1");
  if (pid_text) place_file(dir / "openclaw.pid", *pid_text);
}

std::string remaining(const fs::path& dir) {
  std::string names;
  for (const char* name : {"openclaw.pid", "openclaw.port", "openclaw.token", "openclaw.userkey"}) {
    if (fs::exists(dir / name)) names += std::string(names.empty() ? "" : " ") + name;
  }
  return names;
}

TEST(RuntimeFilesTest, PublishWritesWholePrivateFiles) {
  velmor_test::TempHome home;
  const auto dir = home.runtime_dir();
  const std::string token(64, 'A');
  publish_runtime_files(dir, 18790, token, 4242, " org:1 \n");
  EXPECT_EQ(read_file(dir / "openclaw.port"), "18790");
  EXPECT_EQ(read_file(dir / "openclaw.token"), token);
  EXPECT_EQ(read_file(dir / "openclaw.pid"), "4242");
  EXPECT_EQ(read_file(dir / "openclaw.userkey"), " org:1 \n") << "the user key is kept byte for byte";
  for (const char* name : {"openclaw.port", "openclaw.token", "openclaw.pid", "openclaw.userkey"}) {
    EXPECT_EQ(fs::status(dir / name).permissions(), fs::perms::owner_read | fs::perms::owner_write) << name;
  }
  EXPECT_EQ(fs::status(dir).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(home.path() / ".korvex").permissions(), fs::perms::owner_all);
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 4) << "no temporary file is left behind";

  // Republishing replaces the files whole.
  publish_runtime_files(dir, 7, "t", 1, "k");
  EXPECT_EQ(read_file(dir / "openclaw.port"), "7");
  EXPECT_EQ(read_file(dir / "openclaw.token"), "t");
}

// A write that fails (here: a folder in the pid file's place) ends the publish with its
// error and removes the files already written: no half set names a gateway.
TEST(RuntimeFilesTest, FailedPublishLeavesNoRuntimeFile) {
  velmor_test::TempHome home;
  const auto dir = home.runtime_dir();
  fs::create_directories(dir / "openclaw.pid" / "taken");
  auto published = publish_runtime_files(dir, 18790, "tok", 4242, "org:1");
  ASSERT_FALSE(published);
  EXPECT_TRUE(published.error().joined().starts_with("publish runtime files: write openclaw.pid: "))
      << published.error().joined();
  EXPECT_EQ(remaining(dir), "openclaw.pid") << "only the folder in the pid file's place stays";
  EXPECT_TRUE(fs::is_directory(dir / "openclaw.pid"));
}

TEST(RuntimeFilesTest, UserKeyReadsTrimmedOrNone) {
  velmor_test::TempHome home;
  EXPECT_FALSE(read_runtime_userkey());
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"org:1", "org:1"}, {"  org:1 \r\n", "org:1"}, {" \n\t\n", std::nullopt}, {"", std::nullopt},
      {"\xff\xfe", std::nullopt}, {"\xE2\x80\x83org:1\xC2\x85\xE3\x80\x80", "org:1"},
      {"\xC2\xA0\n", std::nullopt}, {"org:1\xE2\x80\x8B", "org:1\xE2\x80\x8B"},
  };
  for (const auto& [content, expected] : cases) {
    place_file(home.runtime_dir() / "openclaw.userkey", content);
    EXPECT_EQ(read_runtime_userkey(), expected) << content;
  }
}

TEST(RuntimeFilesTest, PidAndPortParsing) {
  const std::pair<std::string, std::optional<std::int32_t>> pids[] = {
      {" 4242 \n", 4242}, {"+4242", 4242}, {"-7", -7}, {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
      {"2147483648", std::nullopt}, {"abc", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt},
      {"42 42", std::nullopt}, {"++4", std::nullopt}, {"99999999999999999999", std::nullopt},
  };
  for (const auto& [text, expected] : pids) EXPECT_EQ(parse_pid_text(text), expected) << text;
  const std::pair<std::string, std::optional<std::uint16_t>> ports[] = {
      {"18790\n", 18790}, {"+18790", 18790}, {"0", 0}, {"65535", 65535}, {"-18790", std::nullopt},
      {"18790x", std::nullopt}, {"65536", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt},
      {"\xC2\xA0" "18790\xE3\x80\x80", 18790}, {"18790\xE2\x80\x8B", std::nullopt},
  };
  for (const auto& [text, expected] : ports) EXPECT_EQ(parse_port_text(text), expected) << text;
}

// Each pid file content against a live gateway-like helper: which files stay and whether
// the helper was killed, for both kinds of stop.
TEST(RuntimeFilesTest, PidFileTable) {
  struct Case {
    std::optional<std::string> pid_text;  // "{pid}" stands for the helper's id; nullopt: no file
    bool kills;
    std::string left_by_stop_in;
  };
  const Case cases[] = {
      {"  {pid} \n", true, ""},
      {"+{pid}", true, ""},
      {"-7", false, ""},
      {"0", false, ""},
      {"1", false, ""},
      {"{pid}x", false, "openclaw.port openclaw.token openclaw.userkey"},
      {"", false, "openclaw.port openclaw.token openclaw.userkey"},
      {"2147483648", false, "openclaw.port openclaw.token openclaw.userkey"},
      {"\xff{pid}", false, "openclaw.pid openclaw.port openclaw.token openclaw.userkey"},
      {std::nullopt, false, "openclaw.port openclaw.token openclaw.userkey"},
  };
  for (bool via_files : {false, true}) {
    for (const auto& c : cases) {
      velmor_test::TempHome home;
      ChildProcess helper = start_helper({"sleep"}, true);
      std::optional<std::string> text = c.pid_text;
      if (text) {
        if (auto at = text->find("{pid}"); at != std::string::npos) text->replace(at, 5, std::to_string(helper.pid()));
      }
      SCOPED_TRACE((via_files ? "stop_runtime_files: " : "stop_runtime_in: ") + text.value_or("<missing>"));
      put_runtime_files(home.runtime_dir(), text);
      if (via_files) {
        ASSERT_TRUE(stop_runtime_files());
        EXPECT_EQ(remaining(home.runtime_dir()), "openclaw.userkey");
      } else {
        stop_runtime_in(home.runtime_dir());
        EXPECT_EQ(remaining(home.runtime_dir()), c.left_by_stop_in);
      }
      if (c.kills) {
        EXPECT_TRUE(eventually([&] { return !process_alive(helper.pid()); }));
      } else {
        EXPECT_TRUE(process_alive(helper.pid()));
      }
      finish(helper);
    }
  }
}

// The runtime folder held to the rule of every private folder, for reading too: when it, or
// the korvex home above it, is a folder of another user or reached through a link of one,
// its files name nobody's gateway here. The probe sends no request to the port they name (and
// says why in the log), the user key is none, and no stop kills the process the pid file
// names or removes a file. Through the user's own link the same files work as always.
TEST(RuntimeFilesTest, ARefusedRuntimeFolderNamesNoGatewayAndNothingInItIsActedOn) {
  LoopbackServer gateway(LoopbackServer::always(200));
  const auto give_away = [](const fs::path& path) { ASSERT_EQ(::lchown(path.c_str(), 65534, 65534), 0) << path; };
  struct Case {
    const char* name;
    bool needs_root;
    // Lays out the home's ".korvex" (the runtime folder below it may be reached through
    // links) and returns the folder the runtime files go in.
    std::function<fs::path(const velmor_test::TempHome&, const fs::path& disk)> arrange;
    std::string refusal;  // "<korvex>", "<runtime>", "<disk>" stand for the paths; empty: used
  };
  const Case cases[] = {
      {"a korvex home moved with a link of the user", false,
       [](const velmor_test::TempHome& home, const fs::path& disk) {
         fs::create_directories(disk / "runtime");
         fs::create_directory_symlink(disk, home.path() / ".korvex");
         return disk / "runtime";
       },
       ""},
      {"a runtime folder of another user", true,
       [&](const velmor_test::TempHome& home, const fs::path&) {
         fs::create_directories(home.runtime_dir());
         give_away(home.runtime_dir());
         return home.runtime_dir();
       },
       "<runtime> is a folder of another user (uid 65534)"},
      {"a korvex home that is a link of another user", true,
       [&](const velmor_test::TempHome& home, const fs::path& disk) {
         fs::create_directories(disk / "runtime");
         fs::create_directory_symlink(disk, home.path() / ".korvex");
         give_away(home.path() / ".korvex");
         return disk / "runtime";
       },
       "<korvex> is a link of another user (uid 65534)"},
      {"a runtime folder linked by the user to a folder of another user", true,
       [&](const velmor_test::TempHome& home, const fs::path& disk) {
         fs::create_directories(disk);
         give_away(disk);
         fs::create_directories(home.path() / ".korvex");
         fs::create_directory_symlink(disk, home.runtime_dir());
         return disk;
       },
       "<runtime> links to <disk>, a folder of another user (uid 65534)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && ::geteuid() != 0) continue;  // chown needs root
    velmor_test::TempHome home;
    velmor_test::TempDir disks;
    const fs::path disk = disks.path() / "korvex";
    const fs::path files = c.arrange(home, disk);
    std::string refusal = c.refusal;
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"<korvex>", (home.path() / ".korvex").string()},
                                      {"<runtime>", home.runtime_dir().string()},
                                      {"<disk>", disk.string()}}) {
      if (auto at = refusal.find(mark); at != std::string::npos) refusal.replace(at, mark.size(), value);
    }
    ChildProcess named = start_helper({"sleep"}, true, gateway.listening_fd());
    ChildProcess ours = start_helper({"sleep"}, false);
    put_runtime_files(files, std::to_string(named.pid()));
    place_file(files / "openclaw.port", std::to_string(gateway.port()));
    const std::size_t requests_before = gateway.requests().size();

    ::testing::internal::CaptureStderr();
    auto probe = probe_live_runtime({std::chrono::seconds(60), std::chrono::milliseconds(10), std::nullopt});
    const std::string logged = ::testing::internal::GetCapturedStderr();
    if (refusal.empty()) {
      ASSERT_TRUE(probe) << runtime_error_display(probe.error());
      EXPECT_EQ(gateway.requests().size(), requests_before + 1);
      EXPECT_EQ(read_runtime_userkey(), "org:1");
      stop_spawned_runtime(ours, gateway.port());
      EXPECT_EQ(remaining(files), "openclaw.pid openclaw.userkey");
      ASSERT_TRUE(stop_runtime_files());
      EXPECT_TRUE(eventually([&] { return !process_alive(named.pid()); }));
      EXPECT_EQ(remaining(files), "openclaw.userkey");
    } else {
      ASSERT_FALSE(probe);
      EXPECT_EQ(probe.error().kind(), RuntimeErrorKind::NoRuntimeAvailable);
      EXPECT_EQ(gateway.requests().size(), requests_before) << "no request went to the port they name";
      EXPECT_EQ(logged, "[openclaw] runtime files not read: " + refusal + "\n");
      EXPECT_FALSE(read_runtime_userkey());
      stop_spawned_runtime(ours, gateway.port());
      EXPECT_TRUE(ours.reaped()) << "our own child is still ended";
      auto stopped = stop_runtime_files();
      ASSERT_FALSE(stopped);
      EXPECT_EQ(runtime_error_display(stopped.error()), "io error: " + refusal);
      EXPECT_TRUE(process_alive(named.pid())) << "the pid file's process is never killed";
      EXPECT_EQ(remaining(files), "openclaw.pid openclaw.port openclaw.token openclaw.userkey");
    }
    finish(named);
    finish(ours);
  }
}

// A FIFO in a runtime file's place is never opened (that would block until a writer came):
// it reads as an unreadable file.
TEST(RuntimeFilesTest, FifosInPlaceOfFilesAreNeverRead) {
  velmor_test::TempHome home;
  const auto dir = home.runtime_dir();
  put_runtime_files(dir, std::nullopt);
  fs::remove(dir / "openclaw.userkey");
  ASSERT_EQ(::mkfifo((dir / "openclaw.pid").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir / "openclaw.userkey").c_str(), 0600), 0);
  EXPECT_FALSE(read_runtime_text(dir / "openclaw.pid"));
  EXPECT_FALSE(read_runtime_userkey());
  stop_runtime_in(dir);
  EXPECT_EQ(remaining(dir), "openclaw.pid openclaw.port openclaw.token openclaw.userkey");
  ASSERT_TRUE(stop_runtime_files());
  EXPECT_EQ(remaining(dir), "openclaw.userkey");

  // The stops delete files only: an empty folder in a file's place stays.
  fs::create_directory(dir / "openclaw.port");
  place_file(dir / "openclaw.pid", "-7");
  ASSERT_TRUE(stop_runtime_files());
  stop_runtime_in(dir);
  EXPECT_EQ(remaining(dir), "openclaw.port openclaw.userkey");
}

// The pid file's gateway is ended with its tree, also once it has retitled itself (as the
// upstream gateway does: process.title overwrites its arguments, cmdline reads
// "openclaw-gateway"): it is known by its program, not by its title.
TEST(RuntimeFilesTest, PidFileTreeKillTakesTheGrandchildToo) {
  for (const auto& [own_group, retitled] : {std::pair{false, false}, std::pair{true, false}, std::pair{false, true},
                                            std::pair{true, true}}) {
    SCOPED_TRACE("own group " + std::to_string(own_group) + ", retitled " + std::to_string(retitled));
    velmor_test::TempHome home;
    const auto pids = home.path() / "pids";
    std::vector<std::string> args{"tree", pids.string()};
    if (retitled) args.insert(args.begin(), "retitled");
    if (own_group) args.push_back("own-group");
    ChildProcess helper = start_helper(args, true);
    ASSERT_TRUE(eventually([&] { return fs::exists(pids); }));
    pid_t gateway = 0, grandchild = 0;
    std::ifstream(pids) >> gateway >> grandchild;
    ASSERT_TRUE(process_alive(grandchild));
    if (retitled) {
      ASSERT_EQ(read_file("/proc/" + std::to_string(gateway) + "/cmdline").substr(0, 17), std::string("openclaw-gateway\0", 17));
      EXPECT_TRUE(looks_like_gateway(gateway));
    }
    put_runtime_files(home.runtime_dir(), std::to_string(gateway));
    stop_runtime_in(home.runtime_dir());
    EXPECT_FALSE(process_alive(gateway));
    EXPECT_TRUE(eventually([&] { return !process_alive(grandchild); })) << "own group: " << own_group;
    EXPECT_EQ(remaining(home.runtime_dir()), "");
    finish(helper);
  }
}

// ---- The gateway a killed start left unpublished ---------------------------------------

// The record record_starting_gateway writes for a live process, as JSON.
nlohmann::json true_record(pid_t pid) {
  velmor_test::TempDir dir;
  auto recorded = record_starting_gateway(dir.path(), pid);
  EXPECT_TRUE(recorded) << recorded.error().joined();
  return nlohmann::json::parse(read_file(dir.path() / "openclaw.starting"), nullptr, false);
}

// A killed start's gateway is ended through its record, with its group and descendants, only
// while the record's pid still names the very process recorded: each row takes the true record
// of a live process (a helper with a grandchild, this program, init, a process of another user)
// and changes one thing, and says whether the helper and its grandchild go. The record goes in
// every case.
TEST(RuntimeFilesTest, AnUnpublishedGatewayIsEndedOnlyWhileItsRecordNamesIt) {
  enum class Whose { kHelper, kThisProgram, kInit, kAnotherUser };
  struct Row {
    const char* name;
    Whose whose;
    std::function<void(nlohmann::json&)> change;
    bool ends;
  };
  const auto same = [](nlohmann::json&) {};
  const Row rows[] = {
      {"the recorded gateway", Whose::kHelper, same, true},
      {"a later process that got its pid", Whose::kHelper,
       [](nlohmann::json& r) { r["startTime"] = r["startTime"].get<std::uint64_t>() + 1; }, false},
      {"a record of another boot", Whose::kHelper,
       [](nlohmann::json& r) { r["bootId"] = "00000000-0000-0000-0000-000000000000"; }, false},
      {"no start time", Whose::kHelper, [](nlohmann::json& r) { r.erase("startTime"); }, false},
      {"the pid as text", Whose::kHelper, [](nlohmann::json& r) { r["pid"] = std::to_string(r["pid"].get<int>()); },
       false},
      {"a record cut short", Whose::kHelper, [](nlohmann::json& r) { r = r.dump().substr(0, 12); }, false},
      {"this program", Whose::kThisProgram, same, false},
      {"init", Whose::kInit, same, false},
      {"a process of another user", Whose::kAnotherUser, same, false},
  };
  velmor_test::TempDir logs;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.whose == Whose::kAnotherUser && !velmor_test::ForeignListener::can_start()) continue;
    velmor_test::TempHome home;
    const auto pids = home.path() / "pids";
    ChildProcess helper = start_helper({"tree", pids.string()}, false);
    ASSERT_TRUE(eventually([&] { return fs::exists(pids); }));
    pid_t gateway = 0, grandchild = 0;
    std::ifstream(pids) >> gateway >> grandchild;
    std::optional<velmor_test::ForeignListener> foreign;
    pid_t named = gateway;
    if (row.whose == Whose::kThisProgram) named = ::getpid();
    if (row.whose == Whose::kInit) named = 1;
    if (row.whose == Whose::kAnotherUser) {
      foreign.emplace(logs.path() / "foreign.log");
      ASSERT_GT(foreign->pid(), 0);
      named = foreign->pid();
    }
    nlohmann::json record = true_record(named);
    row.change(record);
    place_file(home.runtime_dir() / "openclaw.starting", record.is_string() ? record.get<std::string>() : record.dump());

    stop_unpublished_gateway(home.runtime_dir());
    EXPECT_FALSE(fs::exists(fs::symlink_status(home.runtime_dir() / "openclaw.starting")));
    if (row.ends) {
      EXPECT_FALSE(process_alive(gateway));
      EXPECT_TRUE(eventually([&] { return !process_alive(grandchild); }));
    } else {
      EXPECT_TRUE(process_alive(gateway));
      EXPECT_TRUE(process_alive(grandchild));
      if (foreign) EXPECT_TRUE(process_alive(foreign->pid()));
      ::kill(grandchild, SIGKILL);
    }
    finish(helper);
  }
}

// The record is written whole and private, and what it names is the process it was given; a
// gateway that ended before the next start looked is no one's to signal, and a link in the
// record's place is neither read nor followed: the link goes, what it leads to stays.
TEST(RuntimeFilesTest, TheStartingRecordIsPrivateAndNeverFollowedThroughALink) {
  velmor_test::TempHome home;
  const auto dir = home.runtime_dir();
  fs::create_directories(dir);
  ChildProcess helper = start_helper({"sleep"}, false);
  ASSERT_TRUE(record_starting_gateway(dir, helper.pid()));
  EXPECT_EQ(fs::status(dir / "openclaw.starting").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  const auto record = nlohmann::json::parse(read_file(dir / "openclaw.starting"));
  EXPECT_EQ(record["pid"], helper.pid());
  EXPECT_EQ(record["bootId"], velmor_test::read_file("/proc/sys/kernel/random/boot_id").substr(0, 36));

  // Through a link: the record it leads to names the live helper, which is left alone.
  fs::rename(dir / "openclaw.starting", home.path() / "elsewhere");
  fs::create_symlink(home.path() / "elsewhere", dir / "openclaw.starting");
  stop_unpublished_gateway(dir);
  EXPECT_TRUE(process_alive(helper.pid()));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "openclaw.starting")));
  EXPECT_TRUE(fs::exists(home.path() / "elsewhere"));

  // The gateway ended (and was reaped) before the next start: nothing to signal, the record goes.
  fs::rename(home.path() / "elsewhere", dir / "openclaw.starting");
  finish(helper);
  stop_unpublished_gateway(dir);
  EXPECT_FALSE(fs::exists(dir / "openclaw.starting"));
  EXPECT_FALSE(record_starting_gateway(dir, helper.pid())) << "an ended process is not recorded";
}

// A stale pid file that names another program of the user: one whose arguments mention
// openclaw, or one started just as a gateway is but not from a runtime of ours.
TEST(RuntimeFilesTest, StalePidOfAnUnrelatedProcessIsNotKilled) {
  velmor_test::TempHome home;
  SpawnOptions elsewhere;
  elsewhere.program = velmor_test::test_program("process_tree_helper");
  elsewhere.args = {(home.path() / "openclaw.mjs").string(), "gateway"};
  elsewhere.environment = Environment::current();
  elsewhere.environment.set("HELPER_ARGS", "sleep");
  elsewhere.environment.set("OPENCLAW_GATEWAY_PORT", "18790");
  std::vector<ChildProcess> unrelated;
  unrelated.push_back(start_helper({"sleep"}, false));
  unrelated.push_back(std::move(ChildProcess::spawn(elsewhere).value()));
  for (auto& process : unrelated) {
    const pid_t pid = process.pid();
    ASSERT_TRUE(eventually([pid] { return !read_file("/proc/" + std::to_string(pid) + "/cmdline").empty(); }));
    EXPECT_FALSE(looks_like_gateway(pid));
    put_runtime_files(home.runtime_dir(), std::to_string(pid));
    stop_runtime_in(home.runtime_dir());
    EXPECT_TRUE(process_alive(pid));
    EXPECT_EQ(remaining(home.runtime_dir()), "") << "the stale files are cleared all the same";
    put_runtime_files(home.runtime_dir(), std::to_string(pid));
    ASSERT_TRUE(stop_runtime_files());
    EXPECT_TRUE(process_alive(pid));
    finish(process);
  }
}

TEST(RuntimeFilesTest, KillProcessTreeEndsAKnownChildAndSparesThisProcess) {
  kill_process_tree(0);
  kill_process_tree(1);
  kill_process_tree(static_cast<std::uint32_t>(::getpid()));
  ChildProcess helper = start_helper({"sleep"}, false);
  kill_process_tree(static_cast<std::uint32_t>(helper.pid()));
  auto status = helper.wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal(), SIGKILL);
}

TEST(RuntimeFilesTest, StopSpawnedRuntimeEndsTheGroupAndKeepsPidAndUserKey) {
  velmor_test::TempHome home;
  const auto pids = home.path() / "pids";
  ChildProcess child = start_helper({"tree", pids.string()}, true);
  ASSERT_TRUE(eventually([&] { return fs::exists(pids); }));
  pid_t gateway = 0, grandchild = 0;
  std::ifstream(pids) >> gateway >> grandchild;
  publish_runtime_files(home.runtime_dir(), 18790, "tok", static_cast<std::uint32_t>(gateway), "org:1");
  stop_spawned_runtime(child);
  EXPECT_TRUE(child.reaped());
  EXPECT_TRUE(eventually([&] { return !process_alive(grandchild); }));
  EXPECT_EQ(remaining(home.runtime_dir()), "openclaw.pid openclaw.userkey");
}

// A gateway given up late clears the port and token files only while they still name it.
TEST(RuntimeFilesTest, StopSpawnedRuntimeForAPortLeavesAnotherGatewaysFiles) {
  const struct {
    std::string published_port;
    std::optional<std::uint16_t> only_if_port;
    std::string left;
  } cases[] = {
      {"18790", std::nullopt, "openclaw.pid openclaw.userkey"},
      {"18790", 18790, "openclaw.pid openclaw.userkey"},
      {"18790\n", 18790, "openclaw.pid openclaw.userkey"},
      {"18791", 18790, "openclaw.pid openclaw.port openclaw.token openclaw.userkey"},
      {"not a port", 18790, "openclaw.pid openclaw.port openclaw.token openclaw.userkey"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.published_port);
    velmor_test::TempHome home;
    ASSERT_TRUE(publish_runtime_files(home.runtime_dir(), 18790, "tok", 4242, "org:1"));
    velmor_test::write_file(home.runtime_dir() / kPortFileName, c.published_port);
    ChildProcess already_reaped;
    stop_spawned_runtime(already_reaped, c.only_if_port);
    EXPECT_EQ(remaining(home.runtime_dir()), c.left);
  }
}

// A process of a user that has no passwd entry and no HOME finds no folder at all: the
// folder functions, the live probe, the stop by pid file and the session folder.
TEST(ProfileFolderTest, NoProfileFolderGivesTheHomeDirErrorEverywhere) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to take a uid without a passwd entry";
  SpawnOptions options;
  options.program = velmor_test::test_program("profile_probe");
  options.args = {"54321"};
  options.environment = Environment::current();
  options.stdout_to = ChildOutput::pipe();
  auto child = ChildProcess::spawn(options);
  ASSERT_TRUE(child) << child.error().joined();
  auto output = child->wait_with_output(nullptr, std::chrono::seconds(30));
  ASSERT_TRUE(output && output->status) << "probe program did not finish";
  ASSERT_TRUE(output->status->success()) << output->status->display();
  std::istringstream lines(output->out);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    auto colon = line.find(": ");
    if (line.starts_with("session_runtime_dir: ")) {
      EXPECT_EQ(line.substr(colon + 2), ".") << "the session folder falls back to the working folder";
      continue;
    }
    EXPECT_EQ(line.substr(colon + 2), "io error: home dir not found") << line;
  }
  EXPECT_EQ(count, 7);
}

}  // namespace
}  // namespace velmor
