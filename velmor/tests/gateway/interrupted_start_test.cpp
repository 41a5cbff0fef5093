// A start whose program was killed (SIGKILL) half-way, and the next start: no child of the
// killed one works on beside it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/files.h"
#include "support/gateway/gateway_start.h"
#include "support/processes.h"
#include "support/temp_home.h"
#include "velmor/base/paths.h"
#include "velmor/gateway/runtime_files.h"
#include "velmor/gateway/spawn.h"
#include "velmor/process/child_process.h"
#include "velmor/provision/agent_workspace.h"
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
class KilledStart : public ::testing::TestWithParam<bool> {
 protected:
  static constexpr const char* kUser = "u1:e1";

  void SetUp() override {
    velmor_test::make_runtime(runtime_, "{}", "2026.10.1");
    place_file(user_root() / ".openclaw" / "state" / "agents" / "main" / "sessions" / "sessions.json", "{}");
    place_file(session_.path() / "korvex-session.json",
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
  Starter start(const std::string& name, std::optional<std::chrono::milliseconds> earlier_migration_limit = {}) {
    Starter starter;
    starter.out = logs_.path() / (name + ".out");
    starter.err = logs_.path() / (name + ".err");
    UniqueFd out(::open(starter.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    UniqueFd err(::open(starter.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    SpawnOptions options;
    options.program = test_program("gateway_starter");
    options.args = {runtime_.string(), "2026.10.1", kUser, std::to_string(velmor_test::free_port())};
    if (earlier_migration_limit) options.args.push_back(std::to_string(earlier_migration_limit->count()));
    options.environment = Environment::current();
    options.environment.set("HOME", home_.path().string());
    options.environment.set("KORVEX_SESSION_RUNTIME_DIR", session_.path().string());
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
  std::string run(const std::string& name, std::optional<std::chrono::milliseconds> earlier_migration_limit = {}) {
    Starter starter = start(name, earlier_migration_limit);
    EXPECT_TRUE(starter.process.wait());
    return read_file(starter.out);
  }
  void keep_track_of(pid_t pid) { started_.push_back(pid); }

  velmor_test::TempDir home_;
  velmor_test::TempDir session_;
  velmor_test::TempDir runtime_parent_;
  velmor_test::TempDir logs_;
  fs::path runtime_ = runtime_parent_.path() / "rt";
  std::vector<pid_t> started_;
};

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
    EXPECT_EQ(run("refused", std::chrono::milliseconds(0)), "failed: " + std::string(kEarlierMigrationRunning) + "\n");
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

}  // namespace
}  // namespace velmor
