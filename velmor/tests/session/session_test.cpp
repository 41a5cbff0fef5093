#include "velmor/session/session.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <cstdio>
#include <ctime>
#include <fcntl.h>

#include "support/files.h"
#include "support/processes.h"
#include "support/temp_home.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using velmor_test::place_file;
using velmor_test::ScopedEnv;
using velmor_test::TempDir;
using velmor_test::TempHome;

// A session file's text: the required fields with plain values, then `extra` members
// (raw JSON text) appended as given.
std::string session_text(const std::string& extra, const std::string& expires = "1767225600") {
  return R"({"version":1,"accessToken":"at-secret","refreshToken":"rt-secret","expiresAt":)" + expires +
         R"(,"updatedAt":1767225600,"updatedBy":"launcher")" + (extra.empty() ? "" : "," + extra) + "}";
}

class SessionTest : public ::testing::Test {
 protected:
  TempHome home_;
  TempDir session_dir_;
  ScopedEnv env_{"KORVEX_SESSION_RUNTIME_DIR", session_dir_.path().string()};

  void write_session(const std::string& text) { place_file(session_dir_.path() / "korvex-session.json", text); }
};

TEST_F(SessionTest, IdentityTable) {
  struct Case {
    std::string name;
    std::string file;
    std::string user_key;
    bool passes;
  };
  const Case cases[] = {
      {"matching user key", session_text(R"("userKey":"org:Ana")"), "org:Ana", true},
      {"user key differs in case", session_text(R"("userKey":"org:Ana")"), "org:ana", false},
      {"org id only", session_text(R"("orgId":"E1")"), ":E1", true},
      {"org id only, bare id", session_text(R"("orgId":"E1")"), "E1", false},
      {"empty user key falls to org", session_text(R"("userKey":"","orgId":"E1")"), ":E1", true},
      {"neither gives legacy", session_text(R"("userKey":"","orgId":"")"), "__legacy__", true},
      {"null user key and org", session_text(R"("userKey":null,"orgId":null)"), "__legacy__", true},
      {"empty start key always fails", session_text(R"("userKey":"")"), "", false},
      {"empty start key against org", session_text(R"("orgId":"E1")"), "", false},
      {"fractional timestamp", session_text(R"("userKey":"k")", "1767225600.0"), "k", false},
      {"exponent timestamp", session_text(R"("userKey":"k")", "1.7672256e9"), "k", false},
      {"negative timestamp", session_text(R"("userKey":"k")", "-5"), "k", true},
      {"smallest timestamp", session_text(R"("userKey":"k")", "-9223372036854775808"), "k", true},
      {"timestamp past 64 bits", session_text(R"("userKey":"k")", "9223372036854775808"), "k", false},
      {"minus zero timestamp", session_text(R"("userKey":"k")", "-0"), "k", false},
      {"timestamp as text", session_text(R"("userKey":"k")", "\"1767225600\""), "k", false},
      {"null timestamp", session_text(R"("userKey":"k")", "null"), "k", false},
      {"extra key", session_text(R"("userKey":"k","extra":{"a":[1,null]})"), "k", true},
      {"repeated extra key", session_text(R"("userKey":"k","x":1,"x":2)"), "k", true},
      {"repeated declared key", session_text(R"("userKey":"k","userKey":"k")"), "k", false},
      {"scopes given", session_text(R"("userKey":"k","scopes":["a","b"])"), "k", true},
      {"scopes null", session_text(R"("userKey":"k","scopes":null)"), "k", false},
      {"scopes not strings", session_text(R"("userKey":"k","scopes":[1])"), "k", false},
      {"trailing white space", session_text(R"("userKey":"k")") + " \n\t", "k", true},
      {"trailing text", session_text(R"("userKey":"k")") + " x", "k", false},
      {"second value", session_text(R"("userKey":"k")") + "{}", "k", false},
      {"byte-order mark", "\xEF\xBB\xBF" + session_text(R"("userKey":"k")"), "k", false},
      {"invalid UTF-8", session_text(R"("userKey":"k","x":")" "\xff" R"(")"), "k", false},
      {"invalid escape", session_text(R"("userKey":"k","x":"\xff")"), "k", false},
      {"largest version", R"({"version":4294967295,"accessToken":"a","refreshToken":"r","expiresAt":0,"updatedAt":0,"updatedBy":"u","userKey":"k"})", "k", true},
      {"version too large", R"({"version":4294967296,"accessToken":"a","refreshToken":"r","expiresAt":0,"updatedAt":0,"updatedBy":"u","userKey":"k"})", "k", false},
      {"negative version", R"({"version":-1,"accessToken":"a","refreshToken":"r","expiresAt":0,"updatedAt":0,"updatedBy":"u","userKey":"k"})", "k", false},
      {"missing updatedBy", R"({"version":1,"accessToken":"a","refreshToken":"r","expiresAt":0,"updatedAt":0,"userKey":"k"})", "k", false},
      {"array form", R"([1,"a","r",null,0,null,"k",[],0,"u"])", "k", true},
      {"not JSON", "userKey=k", "k", false},
      {"empty file", "", "k", false},
  };
  // A file that does not decode names no user: the check says the file could not be read, and
  // why, in words that never quote it (its tokens); a file that decodes names a user.
  const std::map<std::string, std::string> unreadable = {
      {"fractional timestamp", "it holds no session record"},
      {"exponent timestamp", "it holds no session record"},
      {"timestamp past 64 bits", "it holds no session record"},
      {"minus zero timestamp", "it holds no session record"},
      {"timestamp as text", "it holds no session record"},
      {"null timestamp", "it holds no session record"},
      {"repeated declared key", "it holds no session record"},
      {"scopes null", "it holds no session record"},
      {"scopes not strings", "it holds no session record"},
      {"trailing text", "it holds no session record"},
      {"second value", "it holds no session record"},
      {"byte-order mark", "it begins with a byte-order mark"},
      {"invalid UTF-8", "it is not UTF-8 text"},
      {"invalid escape", "it holds no session record"},
      {"version too large", "it holds no session record"},
      {"negative version", "it holds no session record"},
      {"missing updatedBy", "it holds no session record"},
      {"not JSON", "it holds no session record"},
      {"empty file", "it holds no session record"},
  };
  const std::string file = (session_dir_.path() / "korvex-session.json").string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_session(c.file);
    auto verified = verify_session_identity(c.user_key);
    EXPECT_EQ(verified.has_value(), c.passes);
    EXPECT_EQ(read_session_state().has_value(), !unreadable.contains(c.name)) << "a file that does not decode is no session";
    if (!verified) {
      EXPECT_EQ(verified.error().kind(), RuntimeErrorKind::Other);
      const auto why = unreadable.find(c.name);
      EXPECT_EQ(runtime_error_display(verified.error()),
                why == unreadable.end() ? "OpenClaw session identity changed"
                                        : "the launcher's session file is not read: " + file + ": " + why->second);
      EXPECT_EQ(runtime_error_display(verified.error()).find("secret"), std::string::npos);
    }
  }
}

TEST_F(SessionTest, OwnerKeyAndSnapshot) {
  write_session(session_text(R"("orgId":"E1","idToken":"id","scopes":["s"])"));
  auto state = read_session_state();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->owner_key, ":E1");
  EXPECT_FALSE(state->logged_out);
  EXPECT_EQ(state->access_token, "at-secret");
  EXPECT_EQ(state->scopes, std::vector<std::string>{"s"});
  EXPECT_EQ(state->updated_by, "launcher");
  EXPECT_EQ(state->expires_at, 1767225600);
  EXPECT_EQ(state->id_token, "id");
}

TEST_F(SessionTest, LogoutMarkerCountsOnlyWithoutASession) {
  EXPECT_FALSE(read_session_state());
  for (bool as_folder : {false, true}) {
    fs::remove_all(session_dir_.path() / "korvex-session.logout");
    if (as_folder) fs::create_directory(session_dir_.path() / "korvex-session.logout");
    else place_file(session_dir_.path() / "korvex-session.logout", "");
    fs::remove(session_dir_.path() / "korvex-session.json");
    auto state = read_session_state();
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->logged_out);
    EXPECT_EQ(state->updated_by, "logout");
    EXPECT_EQ(state->owner_key, "");
    EXPECT_FALSE(verify_session_identity("__legacy__"));
    EXPECT_FALSE(verify_session_identity(""));

    // A damaged session beside the marker still counts as the logout.
    write_session("{");
    EXPECT_TRUE(read_session_state()->logged_out);
    write_session(session_text(R"("userKey":"k")"));
    EXPECT_TRUE(verify_session_identity("k")) << "a decodable session wins over the marker";
  }
}

// A FIFO in the session file's place is never opened: it counts as a missing file, so the
// logout marker beside it is looked at.
TEST_F(SessionTest, FifoInPlaceOfTheSessionFile) {
  ASSERT_EQ(::mkfifo((session_dir_.path() / "korvex-session.json").c_str(), 0600), 0);
  EXPECT_FALSE(parse_session_file(session_dir_.path() / "korvex-session.json"));
  EXPECT_FALSE(read_session_state());
  EXPECT_FALSE(verify_session_identity("k"));
  place_file(session_dir_.path() / "korvex-session.logout", "");
  auto state = read_session_state();
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->logged_out);
}

TEST_F(SessionTest, EveryCallReadsAfresh) {
  write_session(session_text(R"("userKey":"k")"));
  EXPECT_TRUE(verify_session_identity("k"));
  write_session(session_text(R"("userKey":"someone-else")"));
  EXPECT_FALSE(verify_session_identity("k"));
  fs::remove(session_dir_.path() / "korvex-session.json");
  EXPECT_FALSE(verify_session_identity("k"));
}

TEST(SessionFolderTest, VariableWinsOverTheDefaultFolder) {
  TempHome home;
  TempDir elsewhere;
  place_file(home.runtime_dir() / "korvex-session.json", session_text(R"("userKey":"k")"));
  {
    ScopedEnv unset("KORVEX_SESSION_RUNTIME_DIR", std::nullopt);
    EXPECT_EQ(session_runtime_dir(), home.runtime_dir());
    EXPECT_TRUE(verify_session_identity("k"));
  }
  {
    ScopedEnv pointed("KORVEX_SESSION_RUNTIME_DIR", elsewhere.path().string());
    EXPECT_EQ(session_runtime_dir(), elsewhere.path());
    EXPECT_FALSE(verify_session_identity("k")) << "the default folder is not consulted";
  }
  {
    ScopedEnv empty("KORVEX_SESSION_RUNTIME_DIR", std::string());
    EXPECT_EQ(session_runtime_dir(), fs::path());
  }
}

// The default session folder is the runtime folder, read by the rule for private folders: a
// session (or a logout marker) through the user's link to the user's folder counts as always;
// in a folder of another user, or reached through a link of one, it names nobody, and the log
// says why.
TEST(SessionFolderTest, TheRuntimeFolderIsReadOnlyByTheRuleForPrivateFolders) {
  const auto give_away = [](const fs::path& path) { ASSERT_EQ(::lchown(path.c_str(), 65534, 65534), 0) << path; };
  struct Case {
    const char* name;
    bool needs_root;
    // Lays out ".korvex" in the home; returns the folder the session file goes in.
    std::function<fs::path(const TempHome&, const fs::path& disk)> arrange;
    std::string refusal;  // "<korvex>", "<runtime>", "<disk>" stand for the paths; empty: read
  };
  const Case cases[] = {
      {"a korvex home moved with a link of the user", false,
       [](const TempHome& home, const fs::path& disk) {
         fs::create_directories(disk / "runtime");
         fs::create_directory_symlink(disk, home.path() / ".korvex");
         return disk / "runtime";
       },
       ""},
      {"a runtime folder of another user", true,
       [&](const TempHome& home, const fs::path&) {
         fs::create_directories(home.runtime_dir());
         give_away(home.runtime_dir());
         return home.runtime_dir();
       },
       "<runtime> is a folder of another user (uid 65534)"},
      {"a korvex home that is a link of another user", true,
       [&](const TempHome& home, const fs::path& disk) {
         fs::create_directories(disk / "runtime");
         fs::create_directory_symlink(disk, home.path() / ".korvex");
         give_away(home.path() / ".korvex");
         return disk / "runtime";
       },
       "<korvex> is a link of another user (uid 65534)"},
      {"a runtime folder linked by the user to a folder of another user", true,
       [&](const TempHome& home, const fs::path& disk) {
         fs::create_directories(disk);
         give_away(disk);
         fs::create_directories(home.path() / ".korvex");
         fs::create_directory_symlink(disk, home.runtime_dir());
         return disk;
       },
       "<runtime> links to <disk>, a folder of another user (uid 65534)"},
      {"a file in the runtime folder's place", false,
       [](const TempHome& home, const fs::path&) {
         fs::create_directories(home.path() / ".korvex");
         place_file(home.runtime_dir(), "x");
         return fs::path();
       },
       "<runtime>: Not a directory (os error 20)"},
      {"a file in the korvex home's place", false,
       [](const TempHome& home, const fs::path&) {
         place_file(home.path() / ".korvex", "x");
         return fs::path();
       },
       "<korvex>: Not a directory (os error 20)"},
      {"a runtime folder moved with a link to a disk not mounted now", false,
       [](const TempHome& home, const fs::path& disk) {
         fs::create_directories(home.path() / ".korvex");
         fs::create_directory_symlink(disk / "runtime", home.runtime_dir());
         return fs::path();
       },
       "<runtime> links to <disk>/runtime: No such file or directory (os error 2)"},
  };
  ScopedEnv unset("KORVEX_SESSION_RUNTIME_DIR", std::nullopt);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && ::geteuid() != 0) continue;  // chown needs root
    TempHome home;
    TempDir disks;
    const fs::path disk = disks.path() / "korvex";
    const fs::path files = c.arrange(home, disk);
    std::string refusal = c.refusal;
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"<korvex>", (home.path() / ".korvex").string()},
                                      {"<runtime>", home.runtime_dir().string()},
                                      {"<disk>", disk.string()}}) {
      if (auto at = refusal.find(mark); at != std::string::npos) refusal.replace(at, mark.size(), value);
    }
    for (const bool logged_out : {false, true}) {
      if (!files.empty()) {
        fs::remove(files / "korvex-session.json");
        if (logged_out) place_file(files / "korvex-session.logout", "");
        else place_file(files / "korvex-session.json", session_text(R"("userKey":"k")"));
      }
      ::testing::internal::CaptureStderr();
      const bool verified = verify_session_identity("k").has_value();
      const auto state = read_session_state();
      const std::string logged = ::testing::internal::GetCapturedStderr();
      if (refusal.empty()) {
        EXPECT_EQ(verified, !logged_out);
        ASSERT_TRUE(state);
        EXPECT_EQ(state->logged_out, logged_out);
        EXPECT_EQ(logged, "");
      } else {
        EXPECT_FALSE(verified);
        ::testing::internal::CaptureStderr();
        const auto refused = verify_session_identity("k");
        ::testing::internal::GetCapturedStderr();
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind(), RuntimeErrorKind::Other);
        EXPECT_EQ(runtime_error_display(refused.error()), "the launcher's session is not read: " + refusal)
            << "the start says which folder is whose, not that the user changed";
        EXPECT_FALSE(state) << "neither a session nor a logout";
        const std::string line = "[openclaw] session not read: " + refusal + "\n";
        EXPECT_EQ(logged, line + line);
      }
    }
  }
}

// What the start's session check says, in a child process that runs as uid 65534 when `as_other`
// (needs root), else in this one: "verified", or the refusal's text.
std::string session_check_says(bool as_other) {
  const auto check = [] {
    ::testing::internal::CaptureStderr();
    const auto checked = verify_session_identity("k");
    ::testing::internal::GetCapturedStderr();
    return checked ? std::string("verified") : runtime_error_display(checked.error());
  };
  if (!as_other) return check();
  int ends[2];
  if (::pipe(ends) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child < 0) return "fork failed";
  if (child == 0) {
    ::close(ends[0]);
    const std::string said = ::setresgid(65534, 65534, 65534) == 0 && ::setresuid(65534, 65534, 65534) == 0
                                 ? check()
                                 : std::string("setresuid failed");
    (void)!::write(ends[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(ends[1]);
  std::string said;
  char buffer[512];
  for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
  ::close(ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return said;
}

// A session folder that is there but cannot be opened (a folder of another user closed to
// others, a file in its place, a link that leads where nothing is) is said as refused, naming
// the folder and its owner, whether KORVEX_SESSION_RUNTIME_DIR names it or it is the runtime
// folder; only nothing at the path is no session (the user changed).
TEST(SessionFolderTest, AFolderThatCannotBeOpenedIsSaidAsRefused) {
  struct Case {
    const char* name;
    bool by_variable;  // else the runtime folder of the home
    bool as_other;     // checked as uid 65534, in a home of its own (needs root)
    // Lays out the folder as root; returns the session folder's path.
    std::function<fs::path(const fs::path& home, const fs::path& place)> arrange;
    std::string said;  // "<folder>", "<place>", "<home>" stand for the paths
  };
  const auto of_root_closed = [](const fs::path& path) {
    fs::create_directories(path);
    ASSERT_EQ(::lchown(path.c_str(), 0, 0), 0);
    fs::permissions(path, fs::perms(0700));
  };
  const std::string refused = "the launcher's session is not read: ";
  const Case cases[] = {
      {"named: a folder of another user, mode 0700", true, true,
       [&](const fs::path&, const fs::path& place) { of_root_closed(place / "s"); return place / "s"; },
       refused + "<folder> is a folder of another user (uid 0)"},
      {"named: a file", true, false,
       [](const fs::path&, const fs::path& place) { place_file(place / "s", "x"); return place / "s"; },
       refused + "<folder>: Not a directory (os error 20)"},
      {"named: a link leading nowhere", true, false,
       [](const fs::path&, const fs::path& place) {
         fs::create_directory_symlink(place / "disk", place / "s");
         return place / "s";
       },
       refused + "<folder> links to <place>/disk: No such file or directory (os error 2)"},
      {"named: nothing there", true, false, [](const fs::path&, const fs::path& place) { return place / "s"; },
       "OpenClaw session identity changed"},
      {"runtime: a folder of another user, mode 0700", false, true,
       [&](const fs::path& home, const fs::path&) {
         fs::create_directories(home / ".korvex");
         EXPECT_EQ(::lchown((home / ".korvex").c_str(), 65534, 65534), 0);
         of_root_closed(home / ".korvex/runtime");
         return home / ".korvex/runtime";
       },
       refused + "<folder> is a folder of another user (uid 0)"},
      {"runtime: the korvex home of another user, mode 0700", false, true,
       [&](const fs::path& home, const fs::path&) {
         of_root_closed(home / ".korvex/runtime");
         return home / ".korvex/runtime";
       },
       refused + "<home>/.korvex is a folder of another user (uid 0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.as_other && ::geteuid() != 0) continue;  // chown and another uid need root
    TempHome home;
    TempDir places;
    for (const fs::path& open : {home.path(), places.path()}) fs::permissions(open, fs::perms(0755));
    if (c.as_other) ASSERT_EQ(::lchown(home.path().c_str(), 65534, 65534), 0);
    const fs::path folder = c.arrange(home.path(), places.path());
    std::optional<ScopedEnv> named;
    if (c.by_variable) named.emplace("KORVEX_SESSION_RUNTIME_DIR", folder.string());
    else named.emplace("KORVEX_SESSION_RUNTIME_DIR", std::nullopt);
    std::string said = c.said;
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"<folder>", folder.string()},
                                      {"<place>", places.path().string()},
                                      {"<home>", home.path().string()}}) {
      if (auto at = said.find(mark); at != std::string::npos) said.replace(at, mark.size(), value);
    }
    EXPECT_EQ(session_check_says(c.as_other), said);
  }
}

// The launcher as a real process that writes the session file in steps the test sets, holding
// it open between them (as a program that writes a file in place does).
class SessionWriter {
 public:
  SessionWriter() {
    int ends[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    const std::string program = velmor_test::test_program("session_writer").string();
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    EXPECT_EQ(::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    channel_ = ends[0];
  }
  ~SessionWriter() {
    ::close(channel_);  // the end of its input ends it
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

  // Runs one command and waits for the writer's answer.
  void run(const std::string& command) {
    const std::string line = command + "\n";
    ASSERT_EQ(::write(channel_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    std::string answer;
    char c;
    while (::read(channel_, &c, 1) == 1 && c != '\n') answer += c;
    ASSERT_EQ(answer, "ok") << command;
  }

 private:
  pid_t pid_ = -1;
  int channel_ = -1;
};

// Reports each time a process closes the file without having written it (a reader is done).
class ReadWatch {
 public:
  explicit ReadWatch(const fs::path& file) : fd_(::inotify_init1(IN_CLOEXEC)) {
    EXPECT_GE(::inotify_add_watch(fd_, file.c_str(), IN_CLOSE_NOWRITE), 0);
  }
  ~ReadWatch() { ::close(fd_); }
  // Waits for the next read's end.
  void next() {
    alignas(inotify_event) char events[1024];
    ASSERT_GT(::read(fd_, events, sizeof events), 0);
  }

 private:
  int fd_;
};

// The identity check against a launcher that is writing the session file in place at that
// moment: a text read while the launcher still has the file open is half written, and the check
// reads the file again once the launcher has closed it (or put another in its place), so the
// check sees what the launcher wrote, and never "changed" for a file cut short.
TEST_F(SessionTest, ACheckWhileTheLauncherWritesInPlaceReadsWhatItWrote) {
  const fs::path file = session_dir_.path() / "korvex-session.json";
  const std::string whole = session_text(R"("userKey":"org:Ana")");
  const std::string other = session_text(R"("userKey":"org:Bo")");
  struct Case {
    const char* what;
    // In flight when the check reads: the launcher has the file open with this much written.
    std::string written_first;
    // What it does then, once the check has read.
    std::vector<std::string> then;
    bool passes;
  };
  const fs::path staged = session_dir_.path() / "korvex-session.json.new";
  const Case cases[] = {
      {"cut to empty, not written yet", "", {"write " + whole, "close"}, true},
      {"half written", whole.substr(0, whole.size() / 2), {"write " + whole.substr(whole.size() / 2), "close"}, true},
      {"all but its last byte", whole.substr(0, whole.size() - 1), {"write }", "close"}, true},
      {"half written, finished for another user", other.substr(0, 40), {"write " + other.substr(40), "close"}, false},
      {"half written, then a whole file renamed over it", whole.substr(0, 10),
       {"rename " + staged.string() + " " + file.string(), "close"}, true},
      {"half written, then removed", whole.substr(0, 10), {"unlink " + file.string(), "close"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_session(session_text(R"("userKey":"org:Ana")"));
    place_file(staged, whole);
    SessionWriter launcher;
    launcher.run("open " + file.string());
    if (!c.written_first.empty()) launcher.run("write " + c.written_first);
    ReadWatch reads(file);
    auto checked = std::async(std::launch::async, [] { return verify_session_identity("org:Ana"); });
    reads.next();  // the check has read the file as it stood
    for (const std::string& command : c.then) launcher.run(command);
    const auto verified = checked.get();
    EXPECT_EQ(verified.has_value(), c.passes);
    if (!verified) {
      EXPECT_EQ(runtime_error_display(verified.error()), "OpenClaw session identity changed");
    }
  }
}

// A file that does not decode and that nobody writes is what the launcher left: the check does
// not wait for it. A launcher that keeps a half-written file open is waited for as long as it
// writes, until the start is cancelled: the check then ends at once.
TEST_F(SessionTest, AnUndecodableFileNobodyFinishesCountsAsNoSession) {
  const fs::path file = session_dir_.path() / "korvex-session.json";
  const std::string unreadable = "the launcher's session file is not read: " + file.string() + ": it holds no session record";
  write_session(session_text(R"("userKey":"k")").substr(0, 30));
  const auto left = verify_session_identity("k");
  ASSERT_FALSE(left);
  EXPECT_EQ(runtime_error_display(left.error()), unreadable);

  SessionWriter launcher;
  launcher.run("open " + file.string());
  launcher.run("write " + session_text(R"("userKey":"k")").substr(0, 30));
  CancelToken start;
  ReadWatch reads(file);
  auto checked = std::async(std::launch::async, [&] {
    SessionReadScope scope(start);
    return verify_session_identity("k");
  });
  reads.next();  // read as it stood, half written: the check waits for the launcher
  EXPECT_EQ(checked.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  start.cancel();
  const auto verified = checked.get();
  ASSERT_FALSE(verified) << "the launcher never finished the file";
  EXPECT_EQ(runtime_error_display(verified.error()), unreadable);
  launcher.run("close");
}

// Whether this process watches the folder with inode `folder` through inotify now.
bool watching(const fs::path& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return false;
  char inode[32];
  std::snprintf(inode, sizeof inode, " ino:%llx ", static_cast<unsigned long long>(info.st_ino));
  for (const auto& entry : fs::directory_iterator("/proc/self/fdinfo")) {
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("inotify ") && line.find(inode) != std::string::npos) return true;
    }
  }
  return false;
}

// A launcher that removes the old session file before it renames the new one in: a check that
// finds no file just after the folder changed looks again as names arrive, and reads the new file;
// a file simply not there (the folder unchanged for a while, or a logout beside it) is no session.
TEST_F(SessionTest, AFileMissingJustAfterItsFolderChangedIsLookedForAgain) {
  const fs::path file = session_dir_.path() / "korvex-session.json";
  const fs::path staged = session_dir_.path() / "korvex-session.json.tmp";
  write_session(session_text(R"("userKey":"k")"));
  fs::remove(file);  // the folder has just changed
  place_file(staged, session_text(R"("userKey":"k")"));
  auto checked = std::async(std::launch::async, [] { return verify_session_identity("k"); });
  // The check looks at the folder for names to come (or, without that, has already answered).
  while (!watching(session_dir_.path()) && checked.wait_for(std::chrono::milliseconds(5)) == std::future_status::timeout) {
  }
  fs::rename(staged, file);
  EXPECT_TRUE(checked.get()) << "the file renamed in just after the check looked was not read";

  struct Case {
    const char* what;
    bool logout;
  };
  for (const Case& c : {Case{"not changed for an hour", false}, Case{"changed, with a logout beside it", true}}) {
    SCOPED_TRACE(c.what);
    fs::remove(file);
    if (c.logout) place_file(session_dir_.path() / "korvex-session.logout", "");
    else {
      const timespec hour_ago[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, session_dir_.path().c_str(), hour_ago, 0), 0);
    }
    const auto verified = verify_session_identity("k");
    ASSERT_FALSE(verified);
    EXPECT_EQ(runtime_error_display(verified.error()), "OpenClaw session identity changed");
    fs::remove(session_dir_.path() / "korvex-session.logout");
  }
}

TEST(SessionFolderTest, ParseErrorsNameTheProblem) {
  TempDir dir;
  place_file(dir.path() / "s.json", session_text(R"("userKey":"k","scopes":null)"));
  auto parsed = parse_session_file(dir.path() / "s.json");
  ASSERT_FALSE(parsed);
  EXPECT_NE(parsed.error().joined().find("line 1"), std::string::npos) << parsed.error().joined();
  EXPECT_FALSE(parse_session_file(dir.path() / "missing.json"));
}

}  // namespace
}  // namespace velmor
