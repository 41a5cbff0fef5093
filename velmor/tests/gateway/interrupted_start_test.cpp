// A start whose program was killed (SIGKILL) half-way, and the next start: no child of the
// killed one works on beside it, and what it left half-written is cleared.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fake_platform.h"
#include "support/files.h"
#include "support/gateway/gateway_start.h"
#include "support/processes.h"
#include "support/temp_home.h"
#include "velmor/base/paths.h"
#include "velmor/gateway/runtime_files.h"
#include "velmor/gateway/spawn.h"
#include "velmor/process/child_process.h"
#include "velmor/provision/agent_workspace.h"
#include "velmor/provision/provision.h"
#include "velmor/provision/skill_archive.h"
#include "velmor/session/session_migration.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using velmor_test::eventually;
using velmor_test::place_file;
using velmor_test::process_alive;
using velmor_test::read_file;
using velmor_test::test_program;

const nlohmann::json kCleanReport = {{"totals", {{"issues", 0}}}, {"ready", true}};

// A home with a runtime of 2026.10 whose `node` is the fake node, a user with older identity
// state (so that every start runs the guarded migration) and a session of that user; and the
// gateway starter program, run as the desktop program would run a start.
class StartsOfAUser : public ::testing::Test {
 protected:
  static constexpr const char* kUser = "u1:e1";

  void SetUp() override {
    velmor_test::make_runtime(runtime_, "{}", "2026.10.1");
    place_file(user_root() / ".openclaw" / "state" / "agents" / "main" / "sessions" / "sessions.json", "{}");
    write_session(session_.path());
  }

  static void write_session(const fs::path& dir) {
    place_file(dir / "korvex-session.json",
               R"({"version":1,"accessToken":"a","refreshToken":"r","expiresAt":0,"updatedAt":0,"updatedBy":"t",)"
               R"("userKey":")" + std::string(kUser) + R"("})");
  }

  void TearDown() override {
    // Nothing a test started runs on, whatever it failed at.
    for (pid_t pid : started_) {
      if (process_alive(pid)) ::kill(pid, SIGKILL);
    }
  }

  fs::path user_root() const { return home_.path() / ".korvex" / "users" / short_key_hash(kUser); }
  fs::path migrate_script() const { return runtime_ / std::string(kMigrationEntryName); }
  void set_migration(const nlohmann::json& behaviour) { velmor_test::write_file(migrate_script(), behaviour.dump()); }

  // The pids of the migration children so far, in the order they recorded themselves.
  std::vector<pid_t> migration_children() const {
    std::vector<pid_t> pids;
    std::istringstream lines(read_file(migrate_script().string() + ".calls.jsonl"));
    for (std::string line; std::getline(lines, line);) {
      auto call = nlohmann::json::parse(line, nullptr, false);
      if (!call.is_discarded()) pids.push_back(call["pid"].get<pid_t>());
    }
    return pids;
  }
  std::size_t gateway_runs() const {
    std::istringstream lines(read_file(runtime_.string() + "/openclaw.mjs.calls.jsonl"));
    std::size_t runs = 0;
    for (std::string line; std::getline(lines, line);) runs += !line.empty();
    return runs;
  }

  // A start of the starter program, its output and errors going to files of its own.
  struct Starter {
    ChildProcess process;
    fs::path out;
    fs::path err;
  };
  // Whose start it is: the home (profile) and the session folder; this fixture's own by default.
  struct Profile {
    fs::path home;
    fs::path session;
  };
  Profile profile() const { return {home_.path(), session_.path()}; }

  Starter start(const std::string& name, const std::vector<std::string>& options_given = {},
                std::optional<std::uint16_t> port = std::nullopt, std::optional<Profile> whose = std::nullopt) {
    const Profile who = whose.value_or(profile());
    Starter starter;
    starter.out = logs_.path() / (name + ".out");
    starter.err = logs_.path() / (name + ".err");
    UniqueFd out(::open(starter.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    UniqueFd err(::open(starter.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    SpawnOptions options;
    options.program = test_program("gateway_starter");
    options.args = {runtime_.string(), version_, kUser, std::to_string(port.value_or(velmor_test::free_port()))};
    options.args.insert(options.args.end(), options_given.begin(), options_given.end());
    options.environment = Environment::current();
    options.environment.set("HOME", who.home.string());
    options.environment.set("KORVEX_SESSION_RUNTIME_DIR", who.session.string());
    options.stdout_to = ChildOutput::to_fd(out.get());
    options.stderr_to = ChildOutput::to_fd(err.get());
    auto spawned = ChildProcess::spawn(options);
    EXPECT_TRUE(spawned) << spawned.error().joined();
    if (spawned) {
      started_.push_back(spawned->pid());
      starter.process = std::move(*spawned);
    }
    return starter;
  }
  // Runs a start to its end and gives what it printed.
  std::string run(const std::string& name, const std::vector<std::string>& options_given = {},
                  std::optional<std::uint16_t> port = std::nullopt, std::optional<Profile> whose = std::nullopt) {
    Starter starter = start(name, options_given, port, whose);
    EXPECT_TRUE(starter.process.wait());
    return read_file(starter.out);
  }
  void keep_track_of(pid_t pid) { started_.push_back(pid); }

  velmor_test::TempDir home_;
  velmor_test::TempDir session_;
  velmor_test::TempDir runtime_parent_;
  velmor_test::TempDir logs_;
  fs::path runtime_ = runtime_parent_.path() / "rt";
  std::string version_ = "2026.10.1";
  std::vector<pid_t> started_;
};

class KilledStart : public StartsOfAUser, public ::testing::WithParamInterface<bool> {};

// The program is killed while the runtime's migration runs on the user's history. Its child
// goes with it; a helper that child started (which holds what the child held) may outlive it,
// and then the next start refuses to run beside it (or, told to, waits for its end), touching
// nothing meanwhile; once nothing of the earlier migration runs, the next start migrates and
// starts its gateway.
TEST_P(KilledStart, NothingOfAMigrationCutShortRunsBesideTheNextStart) {
  const bool helper_outlives = GetParam();
  set_migration({{"sleep_ms", 600000}, {"grandchild", helper_outlives}});

  Starter killed = start("killed");
  ASSERT_TRUE(eventually([&] {
    return migration_children().size() == 1 &&
           (!helper_outlives || !read_file(migrate_script().string() + ".grandchild.pid").empty());
  }));
  const pid_t migration = migration_children().front();
  keep_track_of(migration);
  pid_t helper = 0;
  if (helper_outlives) {
    helper = std::stoi(read_file(migrate_script().string() + ".grandchild.pid"));
    keep_track_of(helper);
  }
  killed.process.kill(SIGKILL);
  ASSERT_EQ(killed.process.wait()->signal(), SIGKILL);
  EXPECT_TRUE(eventually([&] { return !process_alive(migration); })) << "the migration child outlived its program";

  set_migration({{"stdout", kCleanReport.dump()}});
  if (helper_outlives) {
    ASSERT_TRUE(process_alive(helper));
    const std::string config = read_file(user_root() / ".openclaw" / "openclaw.json");
    EXPECT_EQ(run("refused", {"--earlier-migration-limit-ms", "0"}),
              "failed: " + std::string(kEarlierMigrationRunning) + "\n");
    EXPECT_EQ(migration_children().size(), 1u) << "no second migration beside the first";
    EXPECT_EQ(gateway_runs(), 0u);
    EXPECT_EQ(read_file(user_root() / ".openclaw" / "openclaw.json"), config) << "nothing written meanwhile";

    // A start told to wait does so until the helper's end, then goes on.
    Starter waiting = start("waiting");
    ASSERT_TRUE(eventually([&] {
      return read_file(waiting.err).find("[openclaw migrate] an earlier start's history migration is still running") !=
             std::string::npos;
    }));
    EXPECT_EQ(migration_children().size(), 1u);
    ::kill(helper, SIGKILL);
    ASSERT_TRUE(waiting.process.wait());
    EXPECT_TRUE(read_file(waiting.out).starts_with("started ")) << read_file(waiting.out) << read_file(waiting.err);
  } else {
    const std::string out = run("next");
    EXPECT_TRUE(out.starts_with("started ")) << out;
  }
  EXPECT_EQ(migration_children().size(), 2u);
  EXPECT_EQ(gateway_runs(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Migration, KilledStart, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "WithAHelperThatOutlivesIt" : "Alone");
});

// The program is killed while the runtime's channel plug-in installer works on the user's
// configuration: the installer goes with it.
TEST_F(StartsOfAUser, AChannelPluginInstallCutShortEndsWithTheProgram) {
  version_ = "2026.9.1";  // the installer runs for runtimes before the frozen ones
  velmor_test::make_runtime(runtime_, nlohmann::json{{"sleep_ms", 600000}}.dump(), version_);
  velmor_test::FakePlatform platform;
  platform.add_route({{"path", std::string(kChannelsPath)},
                      {"body_json", {{"channels", {{{"id", "1"}, {"platform", "feishu"}, {"accountId", "c1"},
                                                    {"appSecret", "s"}}}}}}});
  Starter killed = start("killed", {"--platform", platform.base_url(), "jwt"});
  pid_t installer = 0;
  ASSERT_TRUE(eventually([&] {
    std::istringstream lines(read_file(runtime_.string() + "/openclaw.mjs.calls.jsonl"));
    for (std::string line; std::getline(lines, line);) {
      auto call = nlohmann::json::parse(line, nullptr, false);
      if (!call.is_discarded() && call["argv"].size() > 3 && call["argv"][2] == "plugins") {
        installer = call["pid"].get<pid_t>();
        return true;
      }
    }
    return false;
  }));
  keep_track_of(installer);
  EXPECT_EQ(velmor_test::last_call(runtime_ / "openclaw.mjs")["argv"][4], "@openclaw/feishu");
  killed.process.kill(SIGKILL);
  ASSERT_EQ(killed.process.wait()->signal(), SIGKILL);
  EXPECT_TRUE(eventually([&] { return !process_alive(installer); })) << "the installer outlived its program";
}

// ---- A gateway started and not yet published -----------------------------------------

// Where a start's program is killed (SIGKILL) with its gateway under way: held before it ran its
// program (it never runs), or running while its start waits for its health, or healthy and not
// yet (or only half) named by the runtime files. A gateway that ran outlives its program, found
// by no probe and holding the port the start chose; the next start, given that same port, ends it
// (with the grandchild it started) before it starts its own.
struct KillPoint {
  const char* label;
  const char* point;  // where GatewayStartSteps::reached stops the program; "" for the health wait
  bool gateway_ran;
  const char* behaviour;
};

void PrintTo(const KillPoint& at, std::ostream* out) { *out << at.label; }

class KilledGatewayStart : public StartsOfAUser, public ::testing::WithParamInterface<KillPoint> {
 protected:
  void SetUp() override {
    StartsOfAUser::SetUp();
    version_ = "2026.9.1";  // no history migration in these starts
  }
  fs::path runtime_files() const { return home_.path() / ".korvex" / "runtime"; }
  fs::path grandchild_file() const { return runtime_.string() + "/openclaw.mjs.grandchild.pid"; }
};

// The pid at the end of a stopped starter's "at <point> <pid>" line; 0 before it printed it.
pid_t pid_at_point(const std::string& out) {
  if (!out.starts_with("at ") || !out.ends_with("\n")) return 0;
  return std::stoi(out.substr(out.rfind(' ') + 1));
}

TEST_P(KilledGatewayStart, TheNextStartEndsTheGatewayBeforeItStartsItsOwn) {
  const KillPoint& at = GetParam();
  velmor_test::make_runtime(runtime_, at.behaviour, version_);
  const std::uint16_t port = velmor_test::free_port();
  std::vector<std::string> stop;
  if (*at.point) stop = {"--stop-at", at.point};
  Starter killed = start("killed", stop, port);
  pid_t gateway = 0;
  if (*at.point) {
    ASSERT_TRUE(eventually([&] { return (gateway = pid_at_point(read_file(killed.out))) != 0; }))
        << read_file(killed.out) << read_file(killed.err);
  } else {
    ASSERT_TRUE(eventually([&] { return gateway_runs() == 1 && !read_file(grandchild_file()).empty(); }));
    gateway = velmor_test::last_call(runtime_ / "openclaw.mjs")["pid"].get<pid_t>();
  }
  keep_track_of(gateway);
  killed.process.kill(SIGKILL);
  ASSERT_EQ(killed.process.wait()->signal(), SIGKILL);

  pid_t grandchild = 0;
  if (at.gateway_ran) {
    ASSERT_TRUE(eventually([&] { return !read_file(grandchild_file()).empty(); }));
    grandchild = std::stoi(read_file(grandchild_file()));
    keep_track_of(grandchild);
    ASSERT_TRUE(process_alive(gateway)) << "the gateway outlives its program";
    EXPECT_TRUE(fs::exists(runtime_files() / "openclaw.starting"));
  } else {
    EXPECT_TRUE(eventually([&] { return !process_alive(gateway); })) << "a held gateway ends with its program";
    EXPECT_EQ(gateway_runs(), 0u) << "its program never ran";
  }

  velmor_test::write_file(runtime_ / "openclaw.mjs", "{}");  // the next gateway is healthy at once
  const std::string out = run("next", {}, port);
  EXPECT_TRUE(out.starts_with("started ")) << out << read_file(logs_.path() / "next.err");
  EXPECT_TRUE(eventually([&] { return !process_alive(gateway); })) << "the killed start's gateway runs on";
  if (grandchild != 0) EXPECT_TRUE(eventually([&] { return !process_alive(grandchild); }));
  EXPECT_EQ(gateway_runs(), at.gateway_ran ? 2u : 1u);
  EXPECT_FALSE(fs::exists(runtime_files() / "openclaw.starting"));
}

INSTANTIATE_TEST_SUITE_P(
    Points, KilledGatewayStart,
    ::testing::Values(
        KillPoint{"WhileHeldBeforeItsRecord", "gateway forked", false, R"({"grandchild":true})"},
        KillPoint{"WhileHeldOnceRecorded", "gateway recorded", false, R"({"grandchild":true})"},
        KillPoint{"DuringItsHealthWait", "", true, R"({"grandchild":true,"health_status":503})"},
        KillPoint{"OnceHealthyBeforeTheRuntimeFiles", "gateway healthy", true, R"({"grandchild":true})"},
        KillPoint{"WithOnlyThePortFile", "published openclaw.port", true, R"({"grandchild":true})"},
        KillPoint{"WithPortAndTokenFiles", "published openclaw.token", true, R"({"grandchild":true})"},
        KillPoint{"WithThePidFileToo", "published openclaw.pid", true, R"({"grandchild":true})"},
        KillPoint{"WithAllFourFiles", "published openclaw.userkey", true, R"({"grandchild":true})"}),
    [](const auto& info) { return std::string(info.param.label); });

// Two programs of two profiles: a start of another profile knows nothing of this profile's
// killed start and runs its own gateway beside it; this profile's next start ends it, and
// leaves the other profile's published gateway running.
TEST_F(StartsOfAUser, AKilledStartsGatewayIsEndedByItsOwnProfilesNextStartOnly) {
  version_ = "2026.9.1";
  velmor_test::make_runtime(runtime_, "{}", version_);
  const std::uint16_t port = velmor_test::free_port();
  Starter killed = start("killed", {"--stop-at", "gateway healthy"}, port);
  pid_t gateway = 0;
  ASSERT_TRUE(eventually([&] { return (gateway = pid_at_point(read_file(killed.out))) != 0; }))
      << read_file(killed.err);
  keep_track_of(gateway);
  killed.process.kill(SIGKILL);
  ASSERT_EQ(killed.process.wait()->signal(), SIGKILL);

  velmor_test::TempDir other_home;
  velmor_test::TempDir other_session;
  write_session(other_session.path());
  Starter other = start("other", {"--keep"}, std::nullopt, Profile{other_home.path(), other_session.path()});
  pid_t others = 0;
  ASSERT_TRUE(eventually([&] {
    const std::string out = read_file(other.out);
    if (out.starts_with("started ") && out.ends_with("\n")) others = std::stoi(out.substr(8));
    return others != 0 || out.starts_with("failed");
  }));
  ASSERT_NE(others, 0) << read_file(other.out) << read_file(other.err);
  keep_track_of(others);
  EXPECT_TRUE(process_alive(gateway)) << "another profile's start ended this profile's gateway";

  const std::string out = run("next", {}, port);
  EXPECT_TRUE(out.starts_with("started ")) << out;
  EXPECT_TRUE(eventually([&] { return !process_alive(gateway); }));
  EXPECT_TRUE(process_alive(others)) << "this profile's start ended another profile's gateway";
  other.process.kill(SIGKILL);
  (void)other.process.wait();
  ::kill(-others, SIGKILL);
}

// ---- What a killed start left behind --------------------------------------------------

// The pid of a process that has ended: a program killed with its writes half done.
pid_t ended_pid() {
  SpawnOptions options;
  options.program = test_program("process_tree_helper");
  options.args = {"exit", "0"};
  auto child = ChildProcess::spawn(options);
  EXPECT_TRUE(child && child->wait());
  return child ? child->pid() : 0;
}

// A process that runs on: another program whose writes may be under way.
ChildProcess running_process() {
  SpawnOptions options;
  options.program = test_program("process_tree_helper");
  options.args = {"sleep"};
  return std::move(ChildProcess::spawn(options).value());
}

// What the writers of a start leave when their program is killed between a write and its
// rename (the temporary copies of the runtime files and of openclaw.json, which hold the
// gateway token and the channels' secrets; an agent's file), in a skill install (its staging
// folder, the copy it moved aside before or after the new one took its place), by a program
// that has ended, by this one, or by another that still runs; and what is not theirs. The
// next start clears exactly what was theirs and puts a skill moved aside back in its place.
TEST(KilledStartLeftovers, TheNextStartClearsWhatAKilledStartLeftAndNothingElse) {
  velmor_test::GatewayStartFixture f;
  const fs::path user_root = user_root_dir("u1:e1").value();
  const fs::path runtime = f.runtime_dir();
  const fs::path gateway_home = user_root / ".openclaw";
  const fs::path skills = skills_home_dir(user_root);
  const fs::path agents = agents_workspace_root(user_root);
  velmor_test::TempDir elsewhere;
  const std::string dead = std::to_string(ended_pid());
  const std::string self = std::to_string(::getpid());
  ChildProcess other = running_process();
  const std::string live = std::to_string(other.pid());

  enum class Kind { kFile, kFolder, kLink };
  enum class Then { kGone, kKept, kBackInPlace };
  struct Leftover {
    fs::path path;
    Kind kind;
    Then then;
    const char* why;
  };
  const Leftover leftovers[] = {
      {runtime / "openclaw.token.tmp-0123456789ab", Kind::kFile, Then::kGone, "the token file cut short"},
      {runtime / "openclaw.port.tmp-abcdef012345", Kind::kFile, Then::kGone, "the port file cut short"},
      {runtime / "openclaw.pid.tmp-0123456789ab", Kind::kFile, Then::kGone, "the pid file cut short"},
      {runtime / "openclaw.userkey.tmp-0123456789ab", Kind::kFile, Then::kGone, "the user key file cut short"},
      {runtime / "openclaw.token.tmp-0123456789", Kind::kFile, Then::kKept, "a name of another form"},
      {runtime / "notes.tmp-0123456789ab", Kind::kFile, Then::kKept, "not a runtime file's"},
      {gateway_home / "openclaw.json.tmp-0123456789ab", Kind::kFile, Then::kGone, "the configuration cut short"},
      {gateway_home / "openclaw.json.tmp-fedcba987654", Kind::kFolder, Then::kKept, "a folder"},
      {skills / (".tmp-web-" + dead), Kind::kFolder, Then::kGone, "an unpack cut short"},
      {skills / (".tmp-web-" + self), Kind::kFolder, Then::kGone, "this program's, no install under way"},
      {skills / (".tmp-pdf-" + live), Kind::kFolder, Then::kKept, "another program's, still running"},
      {skills / (".old-doc-" + dead), Kind::kFolder, Then::kGone, "cut short once the new copy was in place"},
      {skills / (".old-ppt-" + dead), Kind::kFolder, Then::kBackInPlace, "cut short between the two renames"},
      {skills / (".tmp-we b-" + dead), Kind::kFolder, Then::kKept, "not a slug"},
      {skills / ".tmp-web-x", Kind::kFolder, Then::kKept, "not a pid"},
      {skills / (".tmp-xls-" + dead), Kind::kLink, Then::kKept, "a link"},
      {agents / "a1" / (".SOUL.md.tmp-" + dead + "-0"), Kind::kFile, Then::kGone, "an agent's file cut short"},
      {agents / "a1" / (".TOOLS.md.tmp-" + live + "-3"), Kind::kFile, Then::kKept, "another program's, still running"},
      {agents / "a1" / (".NOTES.md.tmp-" + dead + "-0"), Kind::kFile, Then::kKept, "not a workspace file"},
      {agents / "a1" / "skills" / (".tmp-helper-" + dead), Kind::kFolder, Then::kGone, "a private skill cut short"},
      {agents / "a1" / "skills" / (".old-tool-" + dead), Kind::kFolder, Then::kBackInPlace, "between the renames"},
      {elsewhere.path() / "agent" / (".SOUL.md.tmp-" + dead + "-0"), Kind::kFile, Then::kKept,
       "in an agent folder reached through a link"},
  };
  place_file(skills / "doc" / "SKILL.md", "new doc");
  for (const auto& l : leftovers) {
    fs::create_directories(l.path.parent_path());
    if (l.kind == Kind::kFile) velmor_test::write_file(l.path, "leftover");
    if (l.kind == Kind::kFolder) place_file(l.path / "SKILL.md", "leftover");
    if (l.kind == Kind::kLink) {
      place_file(elsewhere.path() / "target" / "SKILL.md", "not ours");
      fs::create_directory_symlink(elsewhere.path() / "target", l.path);
    }
  }
  fs::create_directory_symlink(elsewhere.path() / "agent", agents / "linked");

  auto spawned = spawn_gateway(f.request("{}"), f.gateway_steps(), {}, f.timing());
  ASSERT_TRUE(spawned) << spawned.error().joined();
  end_gateway_child(spawned->child);

  for (const auto& l : leftovers) {
    SCOPED_TRACE(std::string(l.why) + ": " + l.path.string());
    EXPECT_EQ(fs::exists(fs::symlink_status(l.path)), l.then == Then::kKept);
    if (l.then == Then::kBackInPlace) {
      const std::string name = l.path.filename().string();
      const std::string slug = name.substr(5, name.rfind('-') - 5);
      EXPECT_EQ(read_file(l.path.parent_path() / slug / "SKILL.md"), "leftover");
    }
  }
  EXPECT_EQ(read_file(skills / "doc" / "SKILL.md"), "new doc");
  EXPECT_EQ(read_file(elsewhere.path() / "target" / "SKILL.md"), "not ours");
  other.kill();
  (void)other.wait();
}

// Folders the rule for private folders refuses are never cleared: a gateway home or a skills
// home that is a link to a folder of another user keeps what is in that folder.
TEST(KilledStartLeftovers, FoldersOfAnotherUserAreNeverCleared) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  const std::string dead = std::to_string(ended_pid());
  for (const char* place : {"gateway home", "skills home"}) {
    SCOPED_TRACE(place);
    velmor_test::GatewayStartFixture f;
    const fs::path user_root = user_root_dir("u1:e1").value();
    velmor_test::TempDir foreign;
    const bool gateway_home = std::string(place) == "gateway home";
    const fs::path link = gateway_home ? user_root / ".openclaw" : skills_home_dir(user_root);
    const fs::path theirs = foreign.path() / (gateway_home ? "openclaw.json.tmp-0123456789ab" : ".tmp-web-" + dead);
    place_file(theirs, "theirs");
    ASSERT_EQ(::chown(foreign.path().c_str(), 65534, 65534), 0);
    fs::create_directories(link.parent_path());
    fs::create_directory_symlink(foreign.path(), link);
    auto spawned = spawn_gateway(f.request("{}"), f.gateway_steps(), {}, f.timing());
    if (spawned) end_gateway_child(spawned->child);
    EXPECT_EQ(read_file(theirs), "theirs");
  }
}

}  // namespace
}  // namespace velmor
