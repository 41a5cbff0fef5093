// The plug-in router as the page reaches it: permission check, plug-in lookup, the plug-ins'
// own rules, on a temporary home with a recording opener and scripted dialogs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <functional>
#include <optional>

#include "host/config/context_data.h"
#include "host/plugins/router.h"
#include "host_test_support.h"
#include "recording_opener.h"
#include "writer_processes.h"

namespace {

namespace fs = std::filesystem;
using korvex::host::bridge::CommandReply;
using korvex::host::permissions::Authority;
using korvex::host::permissions::FsScope;
using namespace korvex::host::plugins;
using json = nlohmann::json;

using korvex::testing::RecordingOpener;

// A dialog presenter that answers every request at once: choose records the request, takes the
// front of picks as the answer (an empty list once picks runs out) and calls done; message records
// the request and always confirms with true. Because done runs before either method returns, the
// router's reply also arrives inside router->handle, which call() relies on.
class ScriptedDialogs : public DialogPresenter {
 public:
  void choose(const FileDialogRequest& request, std::function<void(std::vector<std::string>)> done) override {
    requests.push_back(request);
    // The answer is copied out before pop_front, which destroys the front entry.
    std::vector<std::string> answer = picks.empty() ? std::vector<std::string>{} : picks.front();
    if (!picks.empty()) picks.pop_front();
    done(answer);
  }
  void message(const MessageRequest& request, std::function<void(bool)> done) override {
    messages.push_back(request);
    done(true);
  }
  // One queued answer per expected choose call, used in order. Any later call gets an empty list,
  // which the router answers as null, as a cancelled dialog.
  std::deque<std::vector<std::string>> picks;
  std::vector<FileDialogRequest> requests;
  std::vector<MessageRequest> messages;
};

// What a CommandReply delivered. On success text is the reply's JSON text; on failure it is the
// plain error message.
struct Outcome {
  bool ok = false;
  std::string text;  // JSON text or error message
  // Parses text as JSON. Use it only on replies expected to succeed: an error message is usually
  // not JSON, and json::parse throws on it.
  [[nodiscard]] json value() const { return json::parse(text); }
};

// Each test gets a fresh temporary root with home inside it. The router reaches authority, scope,
// opener and dialogs through raw pointers, so these members must outlive router. start_router can
// rebuild the router from the current field values at any time.
class RouterTest : public ::testing::Test {
 protected:
  // Read only when start_router runs, because the environment takes a copy. Tests set it and then
  // rebuild the router.
  std::optional<std::string> web_data_refused;

  // Builds the trees the scope tests walk: runtime/agents, and projects/site/src/deep for the
  // one-level widening. It writes a six-byte file that stat is later expected to report. The
  // capability's Authority is dereferenced without a check, so kMainCapability must parse.
  void SetUp() override {
    home = root.path() / "home";
    fs::create_directories(home / ".korvex/runtime/agents");
    fs::create_directories(home / "projects/site/src/deep");
    korvex::testing::write_file(home / ".korvex/runtime/user-jwt", "secret");
    authority = *Authority::from_capability(json::parse(korvex::host::config::kMainCapability));
    // scope is an optional so that a test can emplace a fresh FsScope to act as a new process that
    // remembers no folder picks.
    scope.emplace(authority, home.string());
    start_router();
  }

  // Wires the router to the fixture's fakes. emit and current_deep_links capture this, so later
  // changes to deep_links are seen without a rebuild. A second call replaces the router, and any
  // state the old one held (open store resources) goes with it.
  void start_router() {
    PluginEnvironment env;
    env.authority = &authority;
    env.fs_scope = &*scope;
    env.opener = &opener;
    env.dialogs = &dialogs;
    env.identity = {"KorVEX Site", "0.1.1", "com.korvex.site"};
    env.web_data_refused = web_data_refused;
    env.folders.identifier = "com.korvex.site";
    env.folders.home = home.string();
    // Store files land under data joined with the identifier, for example
    // home/.local/share/<identifier>/auth.json. This is the folder the store tests inspect.
    env.folders.data = (home / ".local/share").string();
    env.folders.config = (home / ".config").string();
    env.folders.cache = (home / ".cache").string();
    env.folders.temp = root.str();
    // Records every event the router passes to the page, in order, with its payload. Tests check
    // both which events arrived and their count.
    env.emit = [this](const std::string& event, const json& payload) { emitted.emplace_back(event, payload); };
    env.current_deep_links = [this] { return deep_links; };
    router = std::make_unique<PluginRouter>(std::move(env));
  }

  // Splits a full name such as plugin:fs|read_dir into plugin and command and hands both to the
  // router. The reply lambda writes to the local out, so the router must answer before handle
  // returns. A missing answer fails the test and comes back as a failed Outcome with the text <no
  // answer>, so the test can go on.
  Outcome call(const std::string& name, const json& args = json::object()) {
    std::optional<Outcome> out;
    CommandReply reply([&](bool ok, std::string text) { out = Outcome{ok, std::move(text)}; });
    std::string_view plugin, command;
    EXPECT_TRUE(korvex::host::bridge::split_plugin_call(name, plugin, command)) << name;
    router->handle(plugin, command, args, reply);
    EXPECT_TRUE(out.has_value()) << name << " got no answer";
    return out.value_or(Outcome{false, "<no answer>"});
  }

  korvex::testing::TempDir root;
  fs::path home;
  Authority authority;
  std::optional<FsScope> scope;
  RecordingOpener opener;
  ScriptedDialogs dialogs;
  std::vector<std::pair<std::string, json>> emitted;
  std::vector<std::string> deep_links;
  std::unique_ptr<PluginRouter> router;
};

// Each row must fail with exactly the page's text. There are three layers. The ACL refuses
// commands the capability does not grant, even an unknown plug-in such as nonsense. Plug-ins that
// pass the ACL but are not in the router are "not found". Argument errors and an unknown resource
// id come after both.
TEST_F(RouterTest, RefusalsCarryThePagesTexts) {
  struct Row {
    const char* name;
    json args;
    const char* error;
  };
  // The user-jwt file sits in a folder that read_dir may list (see FsListsInsideTheScopeOnly). So
  // the refusals of read_text_file and write_text_file come from the command's permission, not
  // from the path scope.
  const std::string listing = (home / ".korvex/runtime/user-jwt").string();
  const Row rows[] = {
      {"plugin:window|set_title", {{"value", "x"}}, "Command plugin:window|set_title not allowed by ACL"},
      {"plugin:fs|read_text_file", {{"path", listing}}, "Command plugin:fs|read_text_file not allowed by ACL"},
      {"plugin:fs|write_text_file", {{"path", listing}}, "Command plugin:fs|write_text_file not allowed by ACL"},
      {"plugin:deep-link|register", {{"protocol", "x"}}, "Command plugin:deep-link|register not allowed by ACL"},
      {"plugin:shell|execute", json::object(), "Command plugin:shell|execute not allowed by ACL"},
      {"plugin:nonsense|x", json::object(), "Command plugin:nonsense|x not allowed by ACL"},
      {"plugin:menu|new", json::object(), "plugin menu not found"},
      {"plugin:tray|new", json::object(), "plugin tray not found"},
      {"plugin:image|new", json::object(), "plugin image not found"},
      {"plugin:fs|read_dir", json::object(),
       "invalid args `path` for command `read_dir`: command read_dir missing required key path"},
      {"plugin:fs|read_dir", {{"path", 5}},
       "invalid args `path` for command `read_dir`: invalid type: integer `5`, expected a string"},
      {"plugin:store|set", {{"rid", 99}, {"key", "a"}, {"value", 1}}, "resource id 99 is invalid"},
  };
  // A wrong text is reported with the row's command name, so one failing row does not hide the
  // others.
  for (const Row& r : rows) {
    Outcome out = call(r.name, r.args);
    EXPECT_FALSE(out.ok) << r.name;
    EXPECT_EQ(out.text, r.error) << r.name;
  }
  // No refused row may reach the system opener.
  EXPECT_TRUE(opener.opened.empty());
}

// Each malformed argument gets an error reply rather than ending the host. Absent or null options
// count as defaults: the dialog opens, picks is empty, and the answer is null. All other rows fail
// while their arguments are parsed, before any dialog or event.
TEST_F(RouterTest, MalformedArgumentsAreAnsweredNotFatal) {
  struct Row {
    const char* name;
    json args;
    bool ok;
    // A successful reply's text is compared as raw JSON text, so null here is the four characters
    // null.
    const char* text;  // the reply's JSON text, or the error message
  };
  const Row rows[] = {
      {"plugin:dialog|open", json::object(), true, "null"},
      {"plugin:dialog|save", {{"options", nullptr}}, true, "null"},
      {"plugin:dialog|open", {{"options", {{"directory", true}, {"recursive", "yes"}}}}, false,
       "invalid args `options` for command `open`: invalid type: string \"yes\", expected a boolean"},
      {"plugin:dialog|open", {{"options", {{"filters", {{{"name", 5}, {"extensions", {"png"}}}}}}}}, false,
       "invalid args `options` for command `open`: invalid type: map, expected a filter {name, extensions}"},
      {"plugin:dialog|open", {{"options", {{"filters", {{{"name", "Images"}}}}}}}, false,
       "invalid args `options` for command `open`: invalid type: map, expected a filter {name, extensions}"},
      {"plugin:dialog|open", {{"options", 3}}, false,
       "invalid args `options` for command `open`: invalid type: integer `3`, expected a map"},
      {"plugin:event|emit_to", {{"target", {{"kind", "Window"}, {"label", 5}}}, {"event", "x"}}, false,
       "invalid args `target` for command `emit_to`: invalid type: map, expected an event target"},
      {"plugin:event|emit_to", {{"target", 7}, {"event", "x"}}, false,
       "invalid args `target` for command `emit_to`: invalid type: integer `7`, expected an event target"},
      {"plugin:event|emit", {{"event", "caf\xc3\xa9"}}, false,
       "invalid event name \"caf\xc3\xa9\": only letters, digits, \"-\", \"/\", \":\" and \"_\" are allowed"},
  };
  for (const Row& r : rows) {
    Outcome out = call(r.name, r.args);
    EXPECT_EQ(out.ok, r.ok) << r.name << " " << r.args.dump();
    EXPECT_EQ(out.text, r.text) << r.name << " " << r.args.dump();
  }
  EXPECT_TRUE(emitted.empty());
  // Only the two rows with default options reached the presenter, so parsing must finish before a
  // dialog is shown.
  EXPECT_EQ(dialogs.requests.size(), 2u);
}

TEST_F(RouterTest, AppAnswersItsIdentity) {
  // These values are the env.identity triple given in start_router. host_version is not set by the
  // fixture, so only its type is checked.
  EXPECT_EQ(call("plugin:app|version").value(), "0.1.1");
  EXPECT_EQ(call("plugin:app|name").value(), "KorVEX Site");
  EXPECT_EQ(call("plugin:app|identifier").value(), "com.korvex.site");
  EXPECT_TRUE(call("plugin:app|host_version").value().is_string());
}

// Whether the web view keeps the page's data on disk: null, or why it keeps it in memory only.
TEST_F(RouterTest, AppTellsWhyThePagesDataIsKeptInMemory) {
  // With web_data_refused unset, the router reports null.
  EXPECT_TRUE(call("plugin:app|web_data_in_memory").value().is_null());
  // The reason is passed through word for word. The router must be rebuilt to see it, since the
  // environment holds a copy.
  web_data_refused = "/h/.cache/com.korvex.site is a folder of another user (uid 65534)";
  start_router();
  EXPECT_EQ(call("plugin:app|web_data_in_memory").value(), *web_data_refused);
}

TEST_F(RouterTest, FsListsInsideTheScopeOnly) {
  // Listing a folder inside the scope succeeds. The JSON array comparison depends on order, so
  // agents must come before user-jwt.
  Outcome listed = call("plugin:fs|read_dir", {{"path", (home / ".korvex/runtime").string()}});
  ASSERT_TRUE(listed.ok) << listed.text;
  EXPECT_EQ(listed.value(), json::parse(R"([
    {"name": "agents", "isDirectory": true, "isFile": false, "isSymlink": false},
    {"name": "user-jwt", "isDirectory": false, "isFile": true, "isSymlink": false}])"));

  // home itself is outside the scope even though folders below it are inside. The refusal names
  // the requested path.
  Outcome home_listing = call("plugin:fs|read_dir", {{"path", home.string()}});
  EXPECT_FALSE(home_listing.ok);
  EXPECT_EQ(home_listing.text, "forbidden path: " + home.string());

  // exists answers false for a missing path inside the scope instead of failing. Only paths
  // outside the scope are refused.
  EXPECT_EQ(call("plugin:fs|exists", {{"path", (home / ".korvex/runtime/user-jwt").string()}}).value(), true);
  EXPECT_EQ(call("plugin:fs|exists", {{"path", (home / ".korvex/none").string()}}).value(), false);
  Outcome stat = call("plugin:fs|stat", {{"path", (home / ".korvex/runtime/user-jwt").string()}});
  ASSERT_TRUE(stat.ok) << stat.text;
  // Six is the length of the content SetUp wrote to user-jwt.
  EXPECT_EQ(stat.value()["size"], 6);
  EXPECT_EQ(stat.value()["isFile"], true);
  // A path relative to a base folder is resolved before the scope check.
  Outcome based = call("plugin:fs|exists", {{"path", ".korvex/runtime"}, {"options", {{"baseDir", "Home"}}}});
  // This is true because home/.korvex/runtime exists and is inside the scope once resolved.
  EXPECT_EQ(based.value(), true);
}

// The picked folder and its direct children join the scope, but deeper levels do not. With site
// picked, site and site/src list, and site/src/deep is refused.
TEST_F(RouterTest, AFolderPickWidensTheScopeByOneLevel) {
  const fs::path picked = home / "projects/site";
  // A single queued answer: the second open call later finds the queue empty and acts as a cancel.
  dialogs.picks.push_back({picked.string()});
  Outcome chosen = call("plugin:dialog|open", {{"options", {{"directory", true}, {"multiple", false}}}});
  ASSERT_TRUE(chosen.ok) << chosen.text;
  EXPECT_EQ(chosen.value(), picked.string());
  ASSERT_EQ(dialogs.requests.size(), 1u);
  // The directory flag from the page's options reaches the presenter's request.
  EXPECT_TRUE(dialogs.requests[0].directory);

  EXPECT_TRUE(call("plugin:fs|read_dir", {{"path", picked.string()}}).ok);
  EXPECT_TRUE(call("plugin:fs|read_dir", {{"path", (picked / "src").string()}}).ok);
  EXPECT_FALSE(call("plugin:fs|read_dir", {{"path", (picked / "src/deep").string()}}).ok);

  // A cancelled dialog answers null and adds nothing.
  Outcome cancelled = call("plugin:dialog|open", {{"options", {{"directory", true}}}});
  EXPECT_TRUE(cancelled.ok);
  EXPECT_TRUE(cancelled.value().is_null());

  // A new process has forgotten the pick.
  scope.emplace(authority, home.string());
  start_router();
  EXPECT_FALSE(call("plugin:fs|read_dir", {{"path", picked.string()}}).ok);
}

// The refusal quotes the rule's regular expression. The rows show that the whole target must
// match, and that . matches no \r or \n. So tel:1 fails (\w+ takes the 1 and .+ has nothing left),
// tel:12 passes, and a target with a line break fails. Matching is case-sensitive, and the leading
// ^ refuses a leading space.
TEST_F(RouterTest, ShellOpensOnlyWebMailAndTelephoneAddresses) {
  const std::string refusal =
      "Scoped command argument at position 0 was found, but failed regex validation "
      "^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+";
  struct Row {
    std::string target;
    bool opens;
    std::string reason = "";  // the refusal when it is not the rule's
  };
  // Long addresses are checked in one pass; the longest allowed one opens.
  const std::string longest = "https://example.com/" + std::string(kMaxOpenTargetBytes - 20, 'a');
  // This is 20 + 61440 = 61460 bytes. The length check runs before the pattern, so the length
  // reason is given even though the pattern would match.
  const std::string too_long = "https://example.com/" + std::string(60 * 1024, 'a');
  // Targets that open must reach the opener byte for byte. Refused ones get the rule's text unless
  // reason names another. The 39-byte row keeps its embedded NUL, so the check sees the whole
  // string and not just the part before the NUL.
  const Row rows[] = {
      {"https://example.com/docs", true},
      {longest, true},
      {too_long, false, "address too long to open: " + std::to_string(too_long.size()) + " bytes, at most 32768"},
      {"tel:12", true},
      {"tel:1", false},
      {"mailto:_x", true},
      {"http://-example.com", false},
      {"https://example.com/\r", false},
      {"http://localhost:8080/", true},
      {"mailto:someone@example.com", true},
      {"tel:12345", true},
      {(home / "projects/site/readme.md").string(), false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"https://", false},
      {"https:///x", false},
      {"korvex-launcher://product/site?action=upgrade", false},
      {"https://example.com/\nfile:///etc/passwd", false},
      {" https://example.com", false},
      {"HTTPS://EXAMPLE.COM", false},
      {std::string("https://example.com/\0file:///etc/passwd", 39), false},
  };
  for (const Row& r : rows) {
    // Cleared for each row so that every opening or refusal is checked on its own.
    opener.opened.clear();
    Outcome out = call("plugin:shell|open", {{"path", r.target}});
    // Only the first 40 bytes are printed, since some targets are tens of kilobytes long.
    EXPECT_EQ(out.ok, r.opens) << r.target.substr(0, 40);
    if (r.opens) {
      EXPECT_EQ(opener.opened, std::vector<std::string>{r.target});
    } else {
      EXPECT_EQ(out.text, r.reason.empty() ? refusal : r.reason) << r.target.substr(0, 40);
      EXPECT_TRUE(opener.opened.empty()) << r.target.substr(0, 40);
    }
  }
  // Naming a program to open with is refused outright, even for a target the rule allows.
  Outcome with = call("plugin:shell|open", {{"path", "https://example.com"}, {"with", "firefox"}});
  EXPECT_FALSE(with.ok);
  EXPECT_EQ(with.text, "opening with a named program is not allowed");
  EXPECT_TRUE(opener.opened.empty());
}

// load answers a resource id, and get_store answers the same id for the same name while it is
// loaded. delete answers whether the key was there. get answers a pair of the value and whether it
// was found. After drop is deleted, length counts only user, which makes 1.
TEST_F(RouterTest, StoreKeepsValuesAndConfinesNames) {
  Outcome loaded = call("plugin:store|load", {{"path", "auth.json"}});
  ASSERT_TRUE(loaded.ok) << loaded.text;
  const json rid = loaded.value();
  EXPECT_EQ(call("plugin:store|get_store", {{"path", "auth.json"}}).value(), rid);
  EXPECT_TRUE(call("plugin:store|set", {{"rid", rid}, {"key", "user"}, {"value", {{"name", "li"}}}}).ok);
  EXPECT_TRUE(call("plugin:store|set", {{"rid", rid}, {"key", "drop"}, {"value", 1}}).ok);
  EXPECT_EQ(call("plugin:store|delete", {{"rid", rid}, {"key", "drop"}}).value(), true);
  EXPECT_EQ(call("plugin:store|delete", {{"rid", rid}, {"key", "drop"}}).value(), false);
  EXPECT_EQ(call("plugin:store|get", {{"rid", rid}, {"key", "user"}}).value(), json::parse(R"([{"name":"li"},true])"));
  EXPECT_EQ(call("plugin:store|get", {{"rid", rid}, {"key", "none"}}).value(), json::parse("[null,false]"));
  EXPECT_EQ(call("plugin:store|length", {{"rid", rid}}).value(), 1);
  const fs::path file = home / ".local/share/com.korvex.site/auth.json";
  fs::create_directories(file.parent_path());
  // The folder starts at 0755. The save must tighten it to 0700 and write the file as 0600,
  // leaving it as the folder's only entry, so no temporary copy remains.
  fs::permissions(file.parent_path(), fs::perms(0755));  // as an older version left it
  ASSERT_TRUE(call("plugin:store|save", {{"rid", rid}}).ok);
  EXPECT_EQ(json::parse(korvex::testing::read_file(file)), json::parse(R"({"user":{"name":"li"}})"));
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);

  // Closing the resource and loading again reads the saved file.
  EXPECT_TRUE(call("plugin:resources|close", {{"rid", rid}}).ok);
  Outcome again = call("plugin:store|load", {{"path", "auth.json"}});
  EXPECT_EQ(call("plugin:store|keys", {{"rid", again.value()}}).value(), json::parse(R"(["user"])"));

  // Any separator, parent reference, absolute path, empty name or "." is refused. x..json shows
  // that ".." anywhere in the name is refused. The error repeats the name as given.
  for (const char* name : {"../auth.json", "a/b.json", "..", "/etc/passwd", "", "x..json", "."}) {
    Outcome refused = call("plugin:store|load", {{"path", name}});
    EXPECT_FALSE(refused.ok) << name;
    EXPECT_EQ(refused.text, std::string("store name not allowed: ") + name);
  }
  // The refused ../auth.json must not have been written one level above the app's folder.
  EXPECT_FALSE(fs::exists(home / ".local/share/auth.json"));
}

// A save replaces its store file through a copy named after this program; the copies of that
// file that a program killed (SIGKILL) between its write and its rename left go with the next
// save, while a running program's copy, another store's, a copy whose writer cannot be told
// (the older form) and a link stay.
TEST_F(RouterTest, AStoreSaveClearsTheCopiesKilledSavesLeftOfItsFile) {
  // Copies are named <store>.<pid>.<n>.tmp. Three settings.json copies go: two from the killed
  // process and one from this process. The running process's copy stays, as do the other store's
  // copy, the older tmp- form and the link.
  const fs::path folder = home / ".local/share/com.korvex.site";
  fs::create_directories(folder);
  const std::string dead = std::to_string(korvex::shell_testing::killed_process());
  korvex::shell_testing::RunningProcess running;
  const std::string self = std::to_string(::getpid());
  const std::pair<std::string, bool> copies[] = {
      {"settings.json." + dead + ".0.tmp", true},
      {"settings.json." + dead + ".3.tmp", true},
      {"settings.json." + self + ".7.tmp", true},
      {"settings.json." + std::to_string(running.pid()) + ".0.tmp", false},
      {"auth.json." + dead + ".0.tmp", false},
      {"settings.json.tmp-0123456789ab", false},
  };
  for (const auto& [name, goes] : copies) korvex::testing::write_file(folder / name, R"({"theme":"dark"})");
  // A link named like a dead process's copy must stay, and so must the folder it points to.
  fs::create_symlink(home / "projects", folder / ("settings.json." + dead + ".1.tmp"));

  Outcome loaded = call("plugin:store|load", {{"path", "settings.json"}});
  ASSERT_TRUE(loaded.ok) << loaded.text;
  ASSERT_TRUE(call("plugin:store|set", {{"rid", loaded.value()}, {"key", "theme"}, {"value", "light"}}).ok);
  Outcome saved = call("plugin:store|save", {{"rid", loaded.value()}});
  ASSERT_TRUE(saved.ok) << saved.text;
  EXPECT_EQ(json::parse(korvex::testing::read_file(folder / "settings.json")), json::parse(R"({"theme":"light"})"));
  for (const auto& [name, goes] : copies) EXPECT_EQ(fs::exists(folder / name), !goes) << name;
  EXPECT_TRUE(fs::is_symlink(folder / ("settings.json." + dead + ".1.tmp")));
  EXPECT_TRUE(fs::is_directory(home / "projects"));
  // Five entries: settings.json, the three copies that stay, and the link.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 5) << "no copy of this save stays";
}

TEST_F(RouterTest, RefusalsQuoteOnlyAShortMarkedPrefixOfLongInput) {
  const std::string long_path = "/" + std::string(1'000'000, 'a');
  // This is 300 + 5 = 305 bytes, and its quote keeps the first 200 n's.
  const std::string long_name = std::string(300, 'n') + ".json";  // fine but for its length
  // The first five bytes are "caf" plus a two-byte character, so the 200-byte quote holds them
  // plus 195 e's. The full length is 5,000,005.
  const std::string long_event = "caf\xc3\xa9" + std::string(5'000'000, 'e');
  struct Row {
    std::string command;
    json args;
    std::string text;
  };
  const Row rows[] = {
      {"plugin:fs|read_dir", {{"path", long_path}}, "forbidden path: /" + std::string(199, 'a') + "... (1000001 bytes)"},
      {"plugin:fs|exists", {{"path", "file://" + long_path}},
       "forbidden path: file:///" + std::string(192, 'a') + "... (1000008 bytes)"},
      {"plugin:store|load", {{"path", long_name}}, "store name not allowed: " + std::string(200, 'n') + "... (305 bytes)"},
      {"plugin:store|load", {{"path", std::string(2'000'000, '/')}},
       "store name not allowed: " + std::string(200, '/') + "... (2000000 bytes)"},
      {"plugin:fs|" + std::string(1'000'000, 'c'), json::object(),
       "Command plugin:fs|" + std::string(190, 'c') + "... (1000010 bytes) not allowed by ACL"},
      {"plugin:event|emit", {{"event", long_event}},
       "invalid event name \"caf\xc3\xa9" + std::string(195, 'e') +
           "... (5000005 bytes)\": only letters, digits, \"-\", \"/\", \":\" and \"_\" are allowed"},
      {"plugin:fs|exists", {{"path", "x"}, {"options", long_event}},
       "invalid args `options` for command `exists`: invalid type: string \"caf\xc3\xa9" + std::string(195, 'e') +
           "... (5000005 bytes)\", expected a map"},
      {"plugin:store|load", {{"path", "auth.json"}, {"options", long_event}},
       "invalid args `options` for command `load`: invalid type: string \"caf\xc3\xa9" + std::string(195, 'e') +
           "... (5000005 bytes)\", expected a map"},
      {"plugin:dialog|open", {{"options", {{"directory", long_event}}}},
       "invalid args `options` for command `open`: invalid type: string \"caf\xc3\xa9" + std::string(195, 'e') +
           "... (5000005 bytes)\", expected a boolean"},
  };
  // Failing rows print only 40 bytes of the command, which for the long command is its prefix.
  for (const Row& r : rows) {
    Outcome out = call(r.command, r.args);
    EXPECT_FALSE(out.ok) << r.command.substr(0, 40);
    EXPECT_EQ(out.text, r.text) << r.command.substr(0, 40);
  }
  // The over-long name is refused before any file is created.
  EXPECT_FALSE(fs::exists(home / ".local/share/com.korvex.site" / long_name));
}

// A file that does not parse fails the load with the store's name. It is left unchanged so nothing
// already kept is lost.
TEST_F(RouterTest, ABrokenStoreFileIsReportedAndKept) {
  const fs::path file = home / ".local/share/com.korvex.site/auth.json";
  korvex::testing::write_file(file, "{not json");
  Outcome out = call("plugin:store|load", {{"path", "auth.json"}});
  EXPECT_FALSE(out.ok);
  // A parse failure is reported as the file not being a JSON object.
  EXPECT_EQ(out.text, "failed to read store auth.json: the file is not a JSON object");
  EXPECT_EQ(korvex::testing::read_file(file), "{not json");
}

// A failed system call is told in the one system-error form, after the plug-in's own words.
TEST_F(RouterTest, SystemFailuresCarryTheSystemsText) {
  // Each row expects the plug-in's words, the path or store name, then the system text with "(os
  // error N)": 2 for a missing path, 20 for listing a file, and 21 for saving onto a folder.
  const fs::path runtime = home / ".korvex/runtime";
  const fs::path store_folder = home / ".local/share/com.korvex.site";
  // Setting a key first gives the save something to write.
  const json rid = call("plugin:store|load", {{"path", "auth.json"}}).value();
  ASSERT_TRUE(call("plugin:store|set", {{"rid", rid}, {"key", "user"}, {"value", 1}}).ok);
  fs::create_directories(store_folder / "auth.json" / "kept");  // a folder where the saved file goes
  struct Row {
    std::string name;
    json args;
    std::string error;
  };
  const Row rows[] = {
      {"plugin:fs|stat", {{"path", (runtime / "none").string()}},
       "failed to get metadata of " + (runtime / "none").string() + ": No such file or directory (os error 2)"},
      {"plugin:fs|read_dir", {{"path", (runtime / "user-jwt").string()}},
       "failed to read directory " + (runtime / "user-jwt").string() + ": Not a directory (os error 20)"},
      {"plugin:store|save", {{"rid", rid}}, "failed to save store auth.json: Is a directory (os error 21)"},
  };
  for (const Row& r : rows) {
    Outcome out = call(r.name, r.args);
    EXPECT_FALSE(out.ok) << r.name;
    EXPECT_EQ(out.text, r.error) << r.name;
  }
  // A failed save writes nothing and leaves no temporary file.
  EXPECT_TRUE(fs::is_directory(store_folder / "auth.json" / "kept"));
  // The only entry left is the auth.json folder, so the failed save created no copy beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(store_folder), fs::directory_iterator()), 1);
}

// The app's data folder moved to another disk with a link keeps every save: the link is
// followed and the folder it leads to made private. A link or a folder of another user is
// refused: the save fails with a text that says so, written to the log as well as answered,
// and nothing lands in that folder.
TEST_F(RouterTest, StoreSavesThroughTheUsersLinkAndRefusesAnotherUsersFolder) {
  // Each case wipes and rebuilds both places. Cases that hand a link or folder to uid 65534 need
  // root and are skipped otherwise.
  const fs::path store_folder = home / ".local/share/com.korvex.site";
  const fs::path disk = root.path() / "other-disk" / "com.korvex.site";
  struct Case {
    const char* name;
    bool gives_away;              // needs root: the link or the folder goes to uid 65534
    bool folder_in_place;         // else a link to `disk`
    std::string error;            // empty: saved
  };
  const Case cases[] = {
      {"a link of the user", false, false, ""},
      {"a link of another user", true, false, "is a link of another user (uid 65534)"},
      {"a folder of another user", true, true, "is a folder of another user (uid 65534)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.gives_away && ::geteuid() != 0) continue;
    fs::remove_all(store_folder);
    fs::remove_all(disk);
    fs::create_directories(disk);
    // disk starts at 0755 so the test can see the save tighten the folder the link leads to, to
    // 0700.
    fs::permissions(disk, fs::perms(0755));
    fs::create_directories(store_folder.parent_path());
    if (c.folder_in_place) {
      fs::create_directories(store_folder);
      // A world-writable folder is set up in place, and the ownership check must refuse it even
      // so.
      fs::permissions(store_folder, fs::perms(0777));
    } else {
      fs::create_directory_symlink(disk, store_folder);
    }
    if (c.gives_away) {
      // lchown changes the owner of the link itself, not of its target. So in the link case only
      // the link is handed away.
      ASSERT_EQ(::lchown(store_folder.c_str(), 65534, 65534), 0);
    }
    // The router is rebuilt per case, so no store loaded in an earlier case is reused.
    start_router();
    const json rid = call("plugin:store|load", {{"path", "settings.json"}}).value();
    ASSERT_TRUE(call("plugin:store|set", {{"rid", rid}, {"key", "theme"}, {"value", "dark"}}).ok);
    ::testing::internal::CaptureStderr();
    Outcome saved = call("plugin:store|save", {{"rid", rid}});
    const std::string logged = ::testing::internal::GetCapturedStderr();
    if (c.error.empty()) {
      ASSERT_TRUE(saved.ok) << saved.text;
      EXPECT_EQ(json::parse(korvex::testing::read_file(disk / "settings.json")), json::parse(R"({"theme":"dark"})"));
      EXPECT_EQ(fs::status(disk).permissions() & fs::perms::all, fs::perms::owner_all);
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status(store_folder)));
      EXPECT_EQ(logged, "");
    } else {
      // The message joins the store name, the folder's path and the case's reason.
      const std::string text = "failed to save store settings.json: " + store_folder.string() + " " + c.error;
      EXPECT_FALSE(saved.ok);
      EXPECT_EQ(saved.text, text);
      // The same text goes to stderr with the [store] prefix and a newline.
      EXPECT_EQ(logged, "[store] " + text + "\n");
      // Nothing was written through a refused link into the folder it leads to.
      EXPECT_TRUE(fs::is_empty(disk));
      EXPECT_FALSE(fs::exists(store_folder / "settings.json"));
    }
  }
}

// Loads hold to the same rule as saves. Through the user's link to the user's folder the kept
// values are read as always; from a folder of another user, or through a link of one anywhere
// on the way, nothing is read (such a file could carry anybody's settings or sign-in): the
// store starts empty, as on a first start, the log says why, and the file stays as it was.
TEST_F(RouterTest, StoreLoadsThroughTheUsersLinkAndReadsNothingOfAnotherUsersFolder) {
  const fs::path store_folder = home / ".local/share/com.korvex.site";
  const fs::path disk = root.path() / "other-disk" / "com.korvex.site";
  struct Case {
    const char* name;
    bool needs_root;
    std::function<void()> arrange;  // places store_folder, with `disk` holding the files
    std::string refusal;            // empty: read
  };
  // The link points at disk, where the files were written before arrange runs.
  const auto link_to_disk = [&] { fs::create_directory_symlink(disk, store_folder); };
  // This uses lchown, so given store_folder it changes the link, and given disk it changes the
  // folder.
  const auto give_away = [](const fs::path& path) { ASSERT_EQ(::lchown(path.c_str(), 65534, 65534), 0) << path; };
  const Case cases[] = {
      {"a link of the user to a folder of the user", false, link_to_disk, ""},
      {"a link of another user", true,
       [&] {
         link_to_disk();
         give_away(store_folder);
       },
       store_folder.string() + " is a link of another user (uid 65534)"},
      {"a link of the user to a folder of another user", true,
       [&] {
         link_to_disk();
         give_away(disk);
       },
       store_folder.string() + " links to " + disk.string() + ", a folder of another user (uid 65534)"},
      {"a folder of another user", true,
       [&] {
         // Moves the prepared files into place, so the store folder is itself the folder handed
         // away.
         fs::rename(disk, store_folder);
         give_away(store_folder);
       },
       store_folder.string() + " is a folder of another user (uid 65534)"},
  };
  const std::string kept_sign_in = R"({"refreshToken":"planted-session","user":{"id":"u9"}})";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && ::geteuid() != 0) continue;
    fs::remove_all(store_folder);
    fs::remove_all(disk);
    korvex::testing::write_file(disk / "auth.json", kept_sign_in);
    korvex::testing::write_file(disk / "settings.json", R"({"theme":"dark","signedIn":true})");
    fs::create_directories(store_folder.parent_path());
    c.arrange();
    // Only the "is a folder" case moved the files into store_folder. In all other cases they are
    // still in disk.
    const fs::path files = c.refusal.find("is a folder") != std::string::npos ? store_folder : disk;
    start_router();
    ::testing::internal::CaptureStderr();
    const json auth = call("plugin:store|load", {{"path", "auth.json"}}).value();
    // These defaults are what a refused load answers. theme reads "auto" with found true, while
    // auth, with no defaults, finds nothing.
    const json settings = call("plugin:store|load", {{"path", "settings.json"}, {"options", {{"defaults", {{"theme", "auto"}}}}}}).value();
    const Outcome token = call("plugin:store|get", {{"rid", auth}, {"key", "refreshToken"}});
    const Outcome theme = call("plugin:store|get", {{"rid", settings}, {"key", "theme"}});
    // The reload is refused too, which makes the third log line. length then checks that it left
    // auth.json empty.
    const Outcome reloaded = call("plugin:store|reload", {{"rid", auth}});
    const Outcome length = call("plugin:store|length", {{"rid", auth}});
    const std::string logged = ::testing::internal::GetCapturedStderr();
    // A refused folder still answers every call successfully, with an empty store.
    ASSERT_TRUE(token.ok && theme.ok && reloaded.ok && length.ok) << token.text << theme.text << reloaded.text;
    if (c.refusal.empty()) {
      EXPECT_EQ(token.value(), json::array({"planted-session", true}));
      EXPECT_EQ(theme.value(), json::array({"dark", true}));
      // auth.json holds two keys, refreshToken and user.
      EXPECT_EQ(length.value(), 2);
      EXPECT_EQ(logged, "");
    } else {
      EXPECT_EQ(token.value(), json::array({nullptr, false})) << "no stored sign-in";
      EXPECT_EQ(theme.value(), json::array({"auto", true})) << "the defaults alone";
      EXPECT_EQ(length.value(), 0) << "a reload reads nothing either";
      EXPECT_EQ(logged, "[store] store auth.json not read: " + c.refusal + "; the store starts empty\n"
                        "[store] store settings.json not read: " + c.refusal + "; the store starts empty\n"
                        "[store] store auth.json not read: " + c.refusal + "; the store starts empty\n");
    }
    // Refused or not, loading never rewrites the file.
    EXPECT_EQ(korvex::testing::read_file(files / "auth.json"), kept_sign_in) << "the file is left as it was";
  }
}

// A store's name is the page's: when its save fails, or its folder is not read, the log line that
// quotes it stays one line whatever the name holds, so that no page can forge a line of the host's
// log. The page's reply keeps the name as it was.
TEST_F(RouterTest, StoreLogLinesStayOneLineWhateverTheStoresName) {
  const fs::path store_folder = home / ".local/share/com.korvex.site";
  const std::pair<std::string, std::string> cases[] = {
      {"plain.json", "plain.json"},
      {"x\n[navigation] forged.json", R"(x\x0a[navigation] forged.json)"},
      {"x\r\n[store] forged\n", R"(x\x0d\x0a[store] forged\x0a)"},
      {"x\x1b[2K\x7f.json", R"(x\x1b[2K\x7f.json)"},
      {"x\xE2\x80\xA8[store] forged", R"(x\u2028[store] forged)"},
      // Eight-bit controls and bidirectional controls a terminal acts on; Chinese stays.
      {"x\xC2\x9B" "2K\xE2\x80\xAE" "nosj.json", R"(x\u009b2K\u202enosj.json)"},
      {"x\xC2\x9D" "0;title\x07.json", R"(x\u009d0;title\x07.json)"},
      {"\xE8\xAE\xBE\xE7\xBD\xAE.json", "\xE8\xAE\xBE\xE7\xBD\xAE.json"},
  };
  for (const auto& [name, logged_name] : cases) {
    SCOPED_TRACE(logged_name);
    const json rid = call("plugin:store|load", {{"path", name}}).value();
    ASSERT_TRUE(call("plugin:store|set", {{"rid", rid}, {"key", "k"}, {"value", 1}}).ok);
    // A folder where the file would go makes the save fail, so the log line that quotes the name
    // is written.
    fs::create_directories(store_folder / name / "kept");  // a folder where the saved file goes
    ::testing::internal::CaptureStderr();
    Outcome saved = call("plugin:store|save", {{"rid", rid}});
    const std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(saved.ok);
    // The page's reply quotes the raw name, with its line breaks and controls kept.
    EXPECT_EQ(saved.text, "failed to save store " + name + ": Is a directory (os error 21)");
    EXPECT_EQ(logged, "[store] failed to save store " + logged_name + ": Is a directory (os error 21)\n");
    EXPECT_TRUE(fs::is_directory(store_folder / name / "kept"));
  }
  // A folder of another user is not read (giving it away needs root).
  if (::geteuid() != 0) return;
  // The stores' shared folder is handed away. The rebuilt router then loads each name afresh and
  // must refuse to read it.
  ASSERT_EQ(::lchown(store_folder.c_str(), 65534, 65534), 0);
  start_router();
  for (const auto& [name, logged_name] : cases) {
    SCOPED_TRACE(logged_name);
    ::testing::internal::CaptureStderr();
    // A refused read is still a successful load of an empty store. The name shows up escaped only
    // in the log.
    EXPECT_TRUE(call("plugin:store|load", {{"path", name}}).ok);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[store] store " + logged_name + " not read: " + store_folder.string() +
                  " is a folder of another user (uid 65534); the store starts empty\n");
  }
}

TEST_F(RouterTest, EventsReachThePageAndDeepLinksAnswer) {
  // listen answers a number for the listener.
  EXPECT_TRUE(call("plugin:event|listen", {{"event", "launcher-handoff"}, {"handler", 3}}).value().is_number());
  EXPECT_TRUE(call("plugin:event|emit", {{"event", "openclaw:agent-added"}, {"payload", {{"id", "a"}}}}).ok);
  // A plain string target names another window, so nothing reaches this page.
  EXPECT_TRUE(call("plugin:event|emit_to", {{"target", "elsewhere"}, {"event", "x"}, {"payload", 1}}).ok);
  // Of the emit_to calls, only kind Any, with label main or with no label, reaches this page. A
  // Window target labelled other does not. Together with the emit that makes three events.
  EXPECT_TRUE(call("plugin:event|emit_to", {{"target", {{"kind", "Any"}, {"label", "main"}}}, {"event", "y"}}).ok);
  EXPECT_TRUE(call("plugin:event|emit_to", {{"target", {{"kind", "Any"}}}, {"event", "z"}}).ok);
  EXPECT_TRUE(call("plugin:event|emit_to", {{"target", {{"kind", "Window"}, {"label", "other"}}}, {"event", "n"}}).ok);
  ASSERT_EQ(emitted.size(), 3u);
  EXPECT_EQ(emitted[0].first, "openclaw:agent-added");
  EXPECT_EQ(emitted[0].second, json::parse(R"({"id":"a"})"));
  EXPECT_EQ(emitted[1].first, "y");
  EXPECT_EQ(emitted[2].first, "z");
  // The space and "!" are outside the allowed characters.
  EXPECT_FALSE(call("plugin:event|emit", {{"event", "bad name!"}}).ok);

  // With no links, the answer is null rather than an empty list.
  EXPECT_TRUE(call("plugin:deep-link|get_current").value().is_null());
  // deep_links is read through the lambda at call time, so no rebuild is needed.
  deep_links = {"korvex-site://handoff?ticket=0123456789abcdef0123456789abcdef01234567"};
  EXPECT_EQ(call("plugin:deep-link|get_current").value(), json(deep_links));
}

TEST_F(RouterTest, PathResolvesFoldersAndPureHelpers) {
  // The numeric form 21 is accepted and resolves to home, while 99 is refused.
  EXPECT_EQ(call("plugin:path|resolve_directory", {{"directory", 21}}).value(), home.string());
  // AppData resolves to data joined with the identifier, and "x/../y" is normalized to y beneath
  // it.
  EXPECT_EQ(call("plugin:path|resolve_directory", {{"directory", "AppData"}, {"path", "x/../y"}}).value(),
            (home / ".local/share/com.korvex.site/y").string());
  EXPECT_FALSE(call("plugin:path|resolve_directory", {{"directory", 99}}).ok);
  // Joining resolves "..": /a/b + ../c gives /a/c, and d.txt is added after it.
  EXPECT_EQ(call("plugin:path|join", {{"paths", {"/a/b", "../c", "d.txt"}}}).value(), "/a/c/d.txt");
  EXPECT_EQ(call("plugin:path|normalize", {{"path", "/a/./b//c/.."}}).value(), "/a/b");
  EXPECT_EQ(call("plugin:path|dirname", {{"path", "/a/b/c.txt"}}).value(), "/a/b");
  // Only the last extension is returned, without its dot.
  EXPECT_EQ(call("plugin:path|extname", {{"path", "/a/b/c.tar.gz"}}).value(), "gz");
  EXPECT_EQ(call("plugin:path|basename", {{"path", "/a/b/c.txt"}, {"ext", ".txt"}}).value(), "c");
  EXPECT_EQ(call("plugin:path|is_absolute", {{"path", "a/b"}}).value(), false);
  // A later absolute part starts over: /x then y gives /x/y, then /z resets the path, and w gives
  // /z/w.
  EXPECT_EQ(call("plugin:path|resolve", {{"paths", {"/x", "y", "/z", "w"}}}).value(), "/z/w");
  // "/" has no parent, so dirname fails instead of answering.
  EXPECT_FALSE(call("plugin:path|dirname", {{"path", "/"}}).ok);
}

}  // namespace
