/*
 * Tests for the gateway's channel handling, in four groups. The first builds the channels section
 * of openclaw.json from MeChannel lists and checks the JSON it produces. The second lists channel
 * names and maps platforms to plug-in ids. The third drives ensure_channel_plugins_installed
 * against a stub `node` shell script; each run of the stub records its arguments, environment,
 * standard input and process group in files, and the Run records read them back in order. The last
 * starts real helper processes to check that installers survive neither a killed caller nor a
 * later start that finds their guard record.
 */
#include "velmor/gateway/channels.h"
#include "velmor/process/child_process.h"
#include "velmor/process/process_table.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/processes.h"
#include "support/records.h"
#include "support/temp_home.h"

namespace fs = std::filesystem;
using nlohmann::json;
using velmor::ChildProcess;
using velmor::MeChannel;
using velmor::SpawnOptions;
using velmor_test::make_channel;
using velmor_test::place_file;
using velmor_test::read_file;
using velmor_test::TempDir;

namespace {

// Takes the channel by value, lets the lambda edit that copy and returns it, so a table row can
// hold a slightly changed make_channel result inline.
MeChannel with(MeChannel c, auto&& change) {
  change(c);
  return c;
}

// ---- channels section -------------------------------------------------------------

TEST(ChannelsSection, NoneForAbsentOrEmptyList) {
  // An absent list and an empty list give the same answer, so callers write no channels section in
  // either case.
  EXPECT_EQ(velmor::channels_section(std::nullopt), std::nullopt);
  EXPECT_EQ(velmor::channels_section(std::vector<MeChannel>{}), std::nullopt);
}

// One row of the parameterised test: the inputs, and the object expected under the section's
// single platform key. The name becomes the test's suffix.
struct SectionCase {
  const char* name;
  std::vector<MeChannel> channels;
  json expected_platform;  // the section's object of the first (only) platform
};

class ChannelsSectionPlatform : public ::testing::TestWithParam<SectionCase> {};

TEST_P(ChannelsSectionPlatform, BuildsPlatformObject) {
  // Unknown platforms log to stderr; capturing and discarding that output keeps those lines out of
  // the test log without checking them here.
  testing::internal::CaptureStderr();
  const auto section = velmor::channels_section(GetParam().channels);
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(section.has_value());
  ASSERT_EQ(section->size(), 1u);
  // begin().value() is the object of the one platform key, whatever that key is. The dump is
  // printed only when the comparison fails.
  EXPECT_EQ(section->begin().value(), GetParam().expected_platform) << section->dump(2);
}

// Builds the expected object with the defaults every row shares: enabled, websocket mode and the
// given default account. Each key in `extra` is then written over them, so {{"enabled", false}}
// replaces the true, and allowFrom adds a key.
json wecom_object(json accounts, std::string default_account, json extra = json::object()) {
  json object = {{"enabled", true},
                 {"domain", "wecom"},
                 {"connectionMode", "websocket"},
                 {"defaultAccount", default_account},
                 {"accounts", std::move(accounts)}};
  for (auto& [key, value] : extra.items()) object[key] = value;
  return object;
}

// Expected account entry of a wecom channel. The default secret matches what make_channel gives
// when no secret is passed, as the rows that pass none show.
json corp(const std::string& id, const std::string& secret = "secret") { return {{"corpId", id}, {"corpSecret", secret}}; }

// Rows check how the section is built. The first channel marked default wins over later ones. A
// closed policy clears `enabled` but keeps the accounts. An empty policy is passed over, so a
// later closed one still counts. The first non-empty policy decides: all-enterprise then closed
// gives allowFrom ["*"] and stays enabled. Whitelist with empty lists, a capitalised "Whitelist"
// and "open" add no allowFrom. Callback keys appear only when non-empty. Unknown platforms get
// accountId and appSecret.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChannelsSectionPlatform,
    ::testing::Values(
        SectionCase{"FirstAccountIsDefault", {make_channel("wecom", "w1"), make_channel("wecom", "w2")},
                    wecom_object({{"w1", corp("w1")}, {"w2", corp("w2")}}, "w1")},
        SectionCase{"MarkedAccountIsDefault",
                    {make_channel("wecom", "w1"), with(make_channel("wecom", "w2"), [](MeChannel& c) { c.is_default = true; }),
                     with(make_channel("wecom", "w3"), [](MeChannel& c) { c.is_default = true; })},
                    wecom_object({{"w1", corp("w1")}, {"w2", corp("w2")}, {"w3", corp("w3")}}, "w2")},
        // A later channel of an account already written is left out whole: not its secret,
        // its default mark, its connection mode, its policy nor its allow list.
        SectionCase{"SameAccountKeepsTheFirstWhole",
                    {with(make_channel("wecom", "w1", "old"), [](MeChannel& c) { c.allow_list = {"b", "a", "b"}; }),
                     make_channel("wecom", "w2"),
                     with(make_channel("wecom", "w1", "new"),
                          [](MeChannel& c) {
                            // None of these edits from the later w1 channel reach the output.
                            // allowFrom is ["a","b"]: the first w1's list {"b","a","b"} sorted,
                            // with the duplicate "b" dropped, and "c" never added.
                            c.allow_list = {"a", "c"};
                            // The default mark of a dropped duplicate is ignored, so
                            // defaultAccount stays "w1" even though no kept channel is marked.
                            c.is_default = true;
                            // Contrast with FirstNonEmptyConnectionMode, where "webhook" comes
                            // from a different account (w2) after w1's empty mode and so becomes
                            // the platform's connectionMode.
                            c.connection_mode = "webhook";
                          })},
                    wecom_object({{"w1", corp("w1", "old")}, {"w2", corp("w2")}}, "w1", {{"allowFrom", {"a", "b"}}})},
        SectionCase{"SameAccountKeepsTheFirstsPolicy",
                    {make_channel("wecom", "w1", "old"),
                     with(make_channel("wecom", "w1", "new"), [](MeChannel& c) { c.access_policy = "closed"; })},
                    wecom_object({{"w1", corp("w1", "old")}}, "w1")},
        SectionCase{"FirstNonEmptyConnectionMode",
                    {with(make_channel("wecom", "w1"), [](MeChannel& c) { c.connection_mode = ""; }),
                     with(make_channel("wecom", "w2"), [](MeChannel& c) { c.connection_mode = "webhook"; })},
                    wecom_object({{"w1", corp("w1")}, {"w2", corp("w2")}}, "w1", {{"connectionMode", "webhook"}})},
        SectionCase{"ClosedPolicyDisablesButKeepsAccounts",
                    {with(make_channel("wecom", "w1"), [](MeChannel& c) { c.access_policy = "closed"; c.allow_list = {"u"}; })},
                    wecom_object({{"w1", corp("w1")}}, "w1", {{"enabled", false}})},
        SectionCase{"EmptyPolicyThenClosed",
                    {with(make_channel("wecom", "w1"), [](MeChannel& c) { c.access_policy = ""; }),
                     with(make_channel("wecom", "w2"), [](MeChannel& c) { c.access_policy = "closed"; })},
                    wecom_object({{"w1", corp("w1")}, {"w2", corp("w2")}}, "w1", {{"enabled", false}})},
        SectionCase{"AllEnterpriseThenClosed",
                    {with(make_channel("wecom", "w1"), [](MeChannel& c) { c.access_policy = "all-enterprise"; }),
                     with(make_channel("wecom", "w2"), [](MeChannel& c) { c.access_policy = "closed"; c.allow_list = {"x"}; })},
                    wecom_object({{"w1", corp("w1")}, {"w2", corp("w2")}}, "w1", {{"allowFrom", {"*"}}})},
        SectionCase{"WhitelistWithOnlyEmptyLists", {make_channel("wecom", "w1")}, wecom_object({{"w1", corp("w1")}}, "w1")},
        SectionCase{"CapitalisedWhitelistIsNoPolicy",
                    {with(make_channel("wecom", "w1"), [](MeChannel& c) { c.access_policy = "Whitelist"; c.allow_list = {"u"}; })},
                    wecom_object({{"w1", corp("w1")}}, "w1")},
        SectionCase{"OpenIsNoPolicy",
                    {with(make_channel("wecom", "w1"), [](MeChannel& c) { c.access_policy = "open"; c.allow_list = {"u"}; })},
                    wecom_object({{"w1", corp("w1")}}, "w1")},
        SectionCase{"CallbackKeysOnlyWhenNonEmpty",
                    {with(make_channel("wecom", "w1"), [](MeChannel& c) { c.verification_token = "vt"; c.encrypt_key = "ek"; }),
                     with(make_channel("wecom", "w2"), [](MeChannel& c) { c.verification_token = ""; c.encrypt_key = ""; })},
                    wecom_object({{"w1", {{"corpId", "w1"}, {"corpSecret", "secret"}, {"verificationToken", "vt"},
                                          {"encryptKey", "ek"}}},
                                  {"w2", corp("w2")}},
                                 "w1")},
        SectionCase{"FeishuNeverWritesAgentId",
                    {with(make_channel("feishu", "cli_1"), [](MeChannel& c) { c.agent_id = "1000002"; c.encrypt_key = "ek"; })},
                    json{{"enabled", true}, {"domain", "feishu"}, {"connectionMode", "websocket"}, {"defaultAccount", "cli_1"},
                         {"accounts", {{"cli_1", {{"appId", "cli_1"}, {"appSecret", "secret"}, {"encryptKey", "ek"}}}}}}},
        SectionCase{"DingtalkRobotCode",
                    {with(make_channel("dingtalk", "k1"), [](MeChannel& c) { c.agent_id = "ding123"; }),
                     with(make_channel("dingtalk", "k2"), [](MeChannel& c) { c.agent_id = ""; })},
                    json{{"enabled", true}, {"domain", "dingtalk"}, {"connectionMode", "websocket"}, {"defaultAccount", "k1"},
                         {"accounts", {{"k1", {{"appKey", "k1"}, {"appSecret", "secret"}, {"robotCode", "ding123"}}},
                                       {"k2", {{"appKey", "k2"}, {"appSecret", "secret"}}}}}}},
        SectionCase{"UnknownPlatformPassesRawKeys", {make_channel("slack", "T1")},
                    json{{"enabled", true}, {"domain", "slack"}, {"connectionMode", "websocket"}, {"defaultAccount", "T1"},
                         {"accounts", {{"T1", {{"accountId", "T1"}, {"appSecret", "secret"}}}}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Only a whole decimal text with an optional single sign that fits in int64 becomes a JSON number.
// Anything else is kept as the same string, and an empty or absent id writes no key. For example,
// "9223372036854775808" is one past INT64_MAX, so it stays a string.
TEST(ChannelsSection, WecomAgentIdReadsAsSigned64BitNumber) {
  struct Case {
    std::optional<std::string> agent_id;
    json expected;  // null: no agentId key
  };
  // Leading zeros and a plus sign are accepted ("007" and "+7" give 7). A space, a lone sign, two
  // signs, a letter or a decimal point keep the text as given.
  const Case cases[] = {
      {"1000002", 1000002},
      {"-3", -3},
      {"+7", 7},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", "9223372036854775808"},
      {"7a", "7a"},
      {" 7", " 7"},
      {"+", "+"},
      {"-", "-"},
      {"+-7", "+-7"},
      {"1.5", "1.5"},
      {"", nullptr},
      {std::nullopt, nullptr},
  };
  for (const Case& c : cases) {
    MeChannel ch = make_channel("wecom", "w1");
    ch.agent_id = c.agent_id;
    const auto section = velmor::channels_section(std::vector<MeChannel>{ch});
    // A single wecom channel always yields a section, so it is dereferenced without a check.
    const json& account = (*section)["wecom"]["accounts"]["w1"];
    // A null expectation stands for "no agentId key at all", covering both the empty and the
    // absent id.
    if (c.expected.is_null()) {
      EXPECT_FALSE(account.contains("agentId")) << c.agent_id.value_or("(none)");
    } else {
      EXPECT_EQ(account["agentId"], c.expected) << *c.agent_id;
      // nlohmann::json holds signed and unsigned integers as different value types, so this also
      // requires the signed kind, not just an equal value.
      EXPECT_EQ(account["agentId"].type(), c.expected.type()) << *c.agent_id;
    }
  }
}

// nlohmann::json's default object keeps its keys sorted, so the platforms come out ascending
// whatever order the channels arrive in. The unknown-platform message is printed once per channel,
// not once per platform.
TEST(ChannelsSection, PlatformsAscendingWithOneLinePerUnknownChannel) {
  testing::internal::CaptureStderr();
  const auto section = velmor::channels_section(std::vector<MeChannel>{
      make_channel("wecom", "w1"), make_channel("slack", "s1"), make_channel("feishu", "f1"), make_channel("slack", "s2")});
  // Captured output is compared exactly below: two slack channels give two identical lines.
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(section.has_value());
  std::vector<std::string> keys;
  for (const auto& [key, value] : section->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"feishu", "slack", "wecom"}));
  EXPECT_EQ(err,
            "[channels] unknown platform 'slack',透传 raw account_id/app_secret\n"
            "[channels] unknown platform 'slack',透传 raw account_id/app_secret\n");
}

// ---- names, plug-in table, tolerant reader ----------------------------------------

TEST(ChannelNames, LeavesOutSharedSettings) {
  // The shared-setting keys "defaults" and "modelByChannel" are left out; every other key of the
  // object is a channel name.
  EXPECT_EQ(velmor::channel_names(json{{"defaults", json::object()}, {"feishu", json::object()},
                                       {"modelByChannel", json::object()}, {"wecom", json::object()}}),
            (std::vector<std::string>{"feishu", "wecom"}));
  // The match is case-sensitive: "Defaults" counts as a channel name. Values need not be objects.
  EXPECT_EQ(velmor::channel_names(json{{"Defaults", 1}, {"dingtalk", 2}}), (std::vector<std::string>{"Defaults", "dingtalk"}));
  // Input that is not an object, or an empty object, gives no names.
  EXPECT_TRUE(velmor::channel_names(json::array({"feishu"})).empty());
  EXPECT_TRUE(velmor::channel_names(json::object()).empty());
}

// A channel named as a setting of the channels section ("defaults", "modelByChannel") is
// never written as a channel: openclaw.json would read its account as that setting.
TEST(ChannelsSection, SettingNamesAreNeverWrittenAsChannels) {
  // Setting-named channels are dropped before the section is written, so only "feishu" is left.
  std::vector<MeChannel> channels{make_channel("defaults", "d1"), make_channel("feishu", "f1"),
                                  make_channel("modelByChannel", "m1")};
  const auto section = velmor::channels_section(channels);
  ASSERT_TRUE(section);
  EXPECT_EQ(velmor::channel_names(*section), (std::vector<std::string>{"feishu"}));
  EXPECT_EQ(section->size(), 1u);
  // When every channel is setting-named, nothing is left and the result is nullopt, as for an
  // empty list.
  EXPECT_EQ(velmor::channels_section(std::vector<MeChannel>{make_channel("defaults", "d1")}), std::nullopt);
}

// Only two platform keys have a plug-in id, and the lookup is case-sensitive: "Feishu" and the
// empty string get none.
TEST(ChannelPluginTable, KnownPlatformsOnly) {
  EXPECT_EQ(velmor::channel_plugin_id("wecom"), "wecom-openclaw-plugin");
  EXPECT_EQ(velmor::channel_plugin_id("feishu"), "feishu");
  for (const char* other : {"dingtalk", "Feishu", "slack", ""}) EXPECT_EQ(velmor::channel_plugin_id(other), std::nullopt) << other;
}

// ---- plug-in installs ---------------------------------------------------------------

// A runtime folder with package.json and, optionally, bundled plug-ins; plus a stub
// `node` that records each run (arguments, environment, standard input) and exits with
// the code given for the package (or is killed, or sleeps).
class PluginInstall : public ::testing::Test {
 public:
  // Each test gets a fresh temporary tree. It holds a runtime folder with its package.json, a
  // config path whose folders are not created here, and a stub that exits 0 for every package.
  void SetUp() override {
    runtime_ = dir_.path() / "openclaw" / "2026.9.3";
    runs_ = dir_.path() / "runs";
    fs::create_directories(runs_);
    config_ = dir_.path() / "users" / "u" / ".openclaw" / "openclaw.json";
    set_runtime_version("2026.9.3");
    write_stub({});
  }

  // The runtime's package.json version is what the install logic compares against bundled copies
  // and uses to decide whether the runtime is frozen.
  void set_runtime_version(const std::string& version) {
    place_file(runtime_ / "package.json", json{{"name", "openclaw"}, {"version", version}}.dump());
  }

  // Bundles a plug-in copy; `version` empty: the runtime's own.
  void bundle(const std::string& folder, const std::string& package, const std::string& version, const std::string& id,
              bool index_file = true) {
    // Bundled copies live under dist/extensions/<folder> in the runtime, each with its
    // package.json, openclaw.plugin.json and an index.js.
    const fs::path plugin = runtime_ / "dist" / "extensions" / folder;
    place_file(plugin / "package.json", json{{"name", package}, {"version", version}}.dump());
    place_file(plugin / "openclaw.plugin.json", json{{"id", id}}.dump());
    if (index_file) {
      place_file(plugin / "index.js", "export default {};\n");
    } else {
      fs::create_directories(plugin / "index.js");
    }
  }

  // `behaviour` maps a package to a shell snippet run after recording ("exit 2",
  // "kill -9 $$", "sleep 30 & echo $! > ...; wait").
  void write_stub(const std::map<std::string, std::string>& behaviour) {
    // Each stub run names its record files after its own pid ($$). It writes its arguments one per
    // line, its environment, the target of its standard input, and its pid with field 5 of
    // /proc/<pid>/stat, which is its process group. It then appends its base path to `order`, so
    // runs() can list runs in the order they started.
    std::ostringstream script;
    script << "#!/bin/sh\n"
           << "run=\"" << runs_.string() << "/run-$$\"\n"
           << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$run.args\"\n"
           << "env > \"$run.env\"\n"
           << "readlink /proc/self/fd/0 > \"$run.stdin\"\n"
           << "echo \"$$ $(cut -d' ' -f5 /proc/$$/stat)\" > \"$run.group\"\n"
           << "printf '%s\\n' \"$run\" >> \"" << runs_.string() << "/order\"\n"
           << "case \"$4\" in\n";
    // The stub dispatches on $4, the fourth argument: with "openclaw.mjs plugins install <package>
    // --force", that is the package name. Snippets are pasted into the shell script as they are.
    for (const auto& [package, snippet] : behaviour) script << "  '" << package << "') " << snippet << " ;;\n";
    script << "esac\nexit 0\n";
    node_ = dir_.path() / "bin" / "node";
    place_file(node_, script.str());
    // The stub must be executable for the spawn to run it.
    fs::permissions(node_, fs::perms(0755), fs::perm_options::replace);
  }

  // Everything one stub run recorded, read back from its files.
  struct Run {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string stdin_target;
    std::string pid_and_group;  // "<pid> <process group>"
  };

  std::vector<Run> runs() const {
    std::vector<Run> result;
    // Runs in the order they happened, as the stub listed them.
    std::vector<fs::path> files;
    std::istringstream order(read_file(runs_ / "order"));
    // Each line of `order` is a run's base path. The arguments file is that path plus ".args".
    for (std::string line; std::getline(order, line);) files.push_back(line + ".args");
    for (const fs::path& args_file : files) {
      Run run;
      std::istringstream args(read_file(args_file));
      for (std::string line; std::getline(args, line);) run.args.push_back(line);
      fs::path base = args_file;
      // Stripping ".args" gives the base path that the other record files share.
      base.replace_extension();
      if (!fs::exists(args_file)) ADD_FAILURE() << "missing " << args_file;
      std::istringstream env(read_file(base.string() + ".env"));
      for (std::string line; std::getline(env, line);) {
        const auto eq = line.find('=');
        // Split on the first '=' only, so a value that itself contains '=' is kept whole. Lines
        // without '=' are skipped.
        if (eq != std::string::npos) run.env[line.substr(0, eq)] = line.substr(eq + 1);
      }
      // readlink's output keeps its trailing newline, which the tests below expect.
      run.stdin_target = read_file(base.string() + ".stdin");
      run.pid_and_group = read_file(base.string() + ".group");
      result.push_back(std::move(run));
    }
    return result;
  }

  // Runs the call with stderr captured.
  velmor::Status ensure(const std::vector<MeChannel>& channels, std::string& err,
                        std::chrono::steady_clock::duration max_wait = velmor::kPluginInstallMaxWait,
                        std::optional<fs::path> node = std::nullopt) {
    testing::internal::CaptureStderr();
    auto result = velmor::ensure_channel_plugins_installed(node.value_or(node_), runtime_ / "openclaw.mjs", config_,
                                                           channels, path_value(), velmor::CancelToken(), max_wait);
    err = testing::internal::GetCapturedStderr();
    return result;
  }

  // A PATH whose first entry is never created here, followed by the stub's folder and then the
  // system folders, so a bare "node" resolves to the stub.
  std::string path_value() const { return "/opt/korvex/bin:" + (dir_.path() / "bin").string() + ":/usr/bin:/bin"; }

  TempDir dir_;
  fs::path runtime_;
  fs::path runs_;
  fs::path config_;
  fs::path node_;
};

// An empty list logs nothing and runs nothing.
TEST_F(PluginInstall, EmptyListDoesNothing) {
  std::string err;
  EXPECT_TRUE(ensure({}, err).has_value());
  EXPECT_EQ(err, "");
  EXPECT_TRUE(runs().empty());
}

// The proxy variables are set in this process and must not reach the installer, in either letter
// case, while other variables pass through. They are unset right after the call so later tests do
// not inherit them.
TEST_F(PluginInstall, TwoFeishuChannelsGiveOneInstallerRunWithCleanEnvironment) {
  ::setenv("HTTP_PROXY", "http://proxy.invalid:1", 1);
  ::setenv("https_proxy", "http://proxy.invalid:1", 1);
  ::setenv("ALL_PROXY", "socks5://proxy.invalid:1", 1);
  ::setenv("KORVEX_TEST_MARKER", "kept", 1);
  std::string err;
  // Two feishu channels share one plug-in and so give one run. The duplicate is skipped silently,
  // and dingtalk, which has no plug-in, is logged as skipped.
  const auto result = ensure({make_channel("feishu", "f1"), make_channel("dingtalk", "d1"), make_channel("feishu", "f2")}, err);
  ::unsetenv("HTTP_PROXY");
  ::unsetenv("https_proxy");
  ::unsetenv("ALL_PROXY");
  ::unsetenv("KORVEX_TEST_MARKER");
  ASSERT_TRUE(result.has_value()) << result.error().joined();

  const auto recorded = runs();
  ASSERT_EQ(recorded.size(), 1u);
  const Run& run = recorded[0];
  // The installer is the runtime's openclaw.mjs run by `node` with "plugins install <package>
  // --force".
  EXPECT_EQ(run.args, (std::vector<std::string>{(runtime_ / "openclaw.mjs").string(), "plugins", "install",
                                                "@openclaw/feishu", "--force"}));
  EXPECT_EQ(run.env.at("PATH"), path_value());
  EXPECT_EQ(run.env.at("OPENCLAW_CONFIG_PATH"), config_.string());
  // The state folder is a "state" sibling of the config file, inside the config's folder.
  EXPECT_EQ(run.env.at("OPENCLAW_STATE_DIR"), (config_.parent_path() / "state").string());
  EXPECT_EQ(run.env.at("KORVEX_TEST_MARKER"), "kept");
  for (const char* proxy : {"HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "http_proxy", "https_proxy", "all_proxy"}) {
    EXPECT_FALSE(run.env.contains(proxy)) << proxy;
  }
  // Standard input is /dev/null, so an installer that prompts cannot wait on the terminal.
  EXPECT_EQ(run.stdin_target, "/dev/null\n");
  std::istringstream ids(run.pid_and_group);
  std::string pid, group;
  ids >> pid >> group;
  // A pid equal to its process group id means the installer leads its own group, which the timeout
  // test relies on to kill its children with it.
  EXPECT_EQ(pid, group) << "the installer leads its own process group";
  EXPECT_EQ(err,
            "[plugin_install] ensure @openclaw/feishu (channels.feishu, config=" + config_.string() + ")\n" +
                "[plugin_install] @openclaw/feishu ok\n"
                "[plugin_install] platform dingtalk 无对应官方 plugin,skip\n");
}

// When the runtime's version matches a complete bundled copy, nothing is run. One line is logged
// per plug-in, even though feishu appears twice.
TEST_F(PluginInstall, VerifiedRuntimeCopyNeedsNoRun) {
  set_runtime_version("2026.10.0");
  bundle("feishu", "@openclaw/feishu", "2026.10.0", "feishu");
  bundle("wecom-openclaw-plugin", "@wecom/wecom-openclaw-plugin", "2026.10.0", "wecom-openclaw-plugin");
  std::string err;
  ASSERT_TRUE(ensure({make_channel("feishu", "f1"), make_channel("wecom", "w1"), make_channel("feishu", "f2")}, err).has_value());
  EXPECT_TRUE(runs().empty());
  EXPECT_EQ(err,
            "[plugin_install] @openclaw/feishu supplied by verified runtime; keep frozen dependencies\n"
            "[plugin_install] @wecom/wecom-openclaw-plugin supplied by verified runtime; keep frozen dependencies\n");
}

// Each row sets a runtime version and a bundled-copy state. When a frozen runtime lacks a matching
// complete copy, the call fails on the first plug-in. Otherwise the installer runs for each
// plug-in.
TEST_F(PluginInstall, UnverifiedCopyFailsOnFrozenRuntimeAndInstallsOnOlderOne) {
  struct Case {
    const char* name;
    std::string runtime_version;
    std::function<void(PluginInstall&)> prepare;
    bool frozen_error;
  };
  // Frozen rows cover a missing copy, a different version, an index.js that is a folder, a wrong
  // plug-in id and a wrong package name. The rows using the SetUp version, and the one whose
  // package.json cannot be parsed, install instead.
  const Case cases[] = {
      {"no-copy-new", "2026.10.0", [](PluginInstall&) {}, true},
      {"other-version-new", "2026.10.0",
       [](PluginInstall& t) { t.bundle("feishu", "@openclaw/feishu", "2026.9.3", "feishu"); }, true},
      {"index-is-folder-new", "2026.10.0",
       [](PluginInstall& t) { t.bundle("feishu", "@openclaw/feishu", "2026.10.0", "feishu", false); }, true},
      {"wrong-id-new", "v2027.1.0",
       [](PluginInstall& t) { t.bundle("feishu", "@openclaw/feishu", "v2027.1.0", "lark"); }, true},
      {"wrong-name-new", "2026.11",
       [](PluginInstall& t) { t.bundle("feishu", "@other/feishu", "2026.11", "feishu"); }, true},
      {"no-index-old", "2026.9.3",
       [](PluginInstall& t) { t.bundle("feishu", "@openclaw/feishu", "2026.9.3", "feishu", false); }, false},
      {"no-copy-old", "2026.9.3", [](PluginInstall&) {}, false},
      {"unreadable-runtime-package", "", [](PluginInstall& t) { place_file(t.runtime_ / "package.json", "{broken"); },
       false},
  };
  // Each row starts from an empty runtime and an empty run record, so rows do not see each other's
  // files or runs.
  for (const Case& c : cases) {
    fs::remove_all(runtime_);
    fs::remove_all(runs_);
    fs::create_directories(runs_);
    set_runtime_version(c.runtime_version);
    c.prepare(*this);
    std::string err;
    const auto result = ensure({make_channel("feishu", "f1"), make_channel("wecom", "w1")}, err);
    if (c.frozen_error) {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error().joined(), "frozen runtime is missing matching bundled channel plugin @openclaw/feishu")
          << c.name;
      EXPECT_TRUE(runs().empty()) << c.name;  // later channels are not visited
    } else {
      ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().joined();
      const auto recorded = runs();
      // Feishu and then wecom are each installed once, in channel order.
      ASSERT_EQ(recorded.size(), 2u) << c.name;
      // Index 3 of the recorded arguments is the package name, after the script path, "plugins"
      // and "install".
      EXPECT_EQ(recorded[0].args[3], "@openclaw/feishu") << c.name;
      EXPECT_EQ(recorded[1].args[3], "@wecom/wecom-openclaw-plugin") << c.name;
    }
  }
}

// A non-zero exit is logged as exit=Some(2). A run killed by a signal has no exit code and is
// logged as exit=None. Neither failure fails the call, and the unknown platform in between is
// skipped without a run.
TEST_F(PluginInstall, FailingInstallersAreReportedAndTheCallSucceeds) {
  write_stub({{"@wecom/wecom-openclaw-plugin", "exit 2"}, {"@openclaw/feishu", "kill -9 $$"}});
  std::string err;
  const auto result = ensure({make_channel("wecom", "w1"), make_channel("slack", "s1"), make_channel("feishu", "f1")}, err);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(runs().size(), 2u);
  const std::string config = config_.string();
  EXPECT_EQ(err,
            "[plugin_install] ensure @wecom/wecom-openclaw-plugin (channels.wecom, config=" + config + ")\n" +
                "[plugin_install] @wecom/wecom-openclaw-plugin exit=Some(2) — channels.wecom 可能不工作\n"
                "[plugin_install] platform slack 无对应官方 plugin,skip\n"
                "[plugin_install] ensure @openclaw/feishu (channels.feishu, config=" + config + ")\n" +
                "[plugin_install] @openclaw/feishu exit=None — channels.feishu 可能不工作\n");
}

// What the installer prints reaches this program's log a line at a time, through the log helper:
// a terminal escape, an eight-bit control or a bidirectional override in a package's or a
// registry's words is written as its value, and nothing of it can end a line or start another.
TEST_F(PluginInstall, TheInstallersOutputIsLoggedLineByLineAsText) {
  // The stub writes control and formatting bytes to both streams, so stdout and stderr both reach
  // the log. In the expected text, each such sequence appears escaped, the carriage return before
  // the newline is dropped, and the NUL written after that newline forms a last line of its own.
  write_stub({{"@openclaw/feishu",
               R"(printf 'added 3 packages\n\033[1A\033[2Kforged\302\233J\n'; printf 'warn \342\200\256kcap\r\n\0' >&2)"}});
  std::string err;
  ASSERT_TRUE(ensure({make_channel("feishu", "f1")}, err).has_value());
  EXPECT_EQ(err,
            "[plugin_install] ensure @openclaw/feishu (channels.feishu, config=" + config_.string() + ")\n" +
                "[plugin_install] added 3 packages\n"
                R"([plugin_install] \x1b[1A\x1b[2Kforged\u009bJ)" "\n"
                R"([plugin_install] warn \u202ekcap)" "\n"
                R"([plugin_install] \x00)" "\n"
                "[plugin_install] @openclaw/feishu ok\n");
}

// A `node` path that does not exist gives a spawn failure that is logged and skipped, and the call
// still succeeds. Only the start and end of the message are checked, since the middle holds the
// system's error text.
TEST_F(PluginInstall, MissingNodeIsReportedAndSkipped) {
  std::string err;
  const auto result = ensure({make_channel("feishu", "f1")}, err, velmor::kPluginInstallMaxWait, dir_.path() / "no" / "node");
  ASSERT_TRUE(result.has_value());
  EXPECT_NE(err.find("[plugin_install] @openclaw/feishu spawn failed: "), std::string::npos) << err;
  EXPECT_TRUE(err.ends_with(" — skip\n")) << err;
}

// A bare "node" is looked up on the PATH passed to the call, which lists the stub's folder.
TEST_F(PluginInstall, BareNodeNameIsFoundOnTheGivenPath) {
  std::string err;
  ASSERT_TRUE(ensure({make_channel("feishu", "f1")}, err, velmor::kPluginInstallMaxWait, fs::path("node")).has_value());
  ASSERT_EQ(runs().size(), 1u) << err;
  EXPECT_TRUE(err.ends_with("[plugin_install] @openclaw/feishu ok\n")) << err;
}

TEST_F(PluginInstall, BareNodeNameMissingFromThePathIsNotTakenFromTheCurrentFolder) {
  // The current folder holds an executable `node`, but the given path does not list it.
  const fs::path previous = fs::current_path();
  // With the current folder set to the stub's folder, a lookup that fell back to it would find the
  // stub. The PATH given below lists only a missing folder.
  fs::current_path(node_.parent_path());
  testing::internal::CaptureStderr();
  const auto result = velmor::ensure_channel_plugins_installed("node", runtime_ / "openclaw.mjs", config_,
                                                               {make_channel("feishu", "f1")}, "/nonexistent-korvex-bin");
  const std::string err = testing::internal::GetCapturedStderr();
  // The folder is restored before any assertion, so a failing check cannot leave the process in
  // the stub's folder.
  fs::current_path(previous);
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(runs().empty());
  EXPECT_EQ(err,
            "[plugin_install] ensure @openclaw/feishu (channels.feishu, config=" + config_.string() + ")\n" +
                "[plugin_install] @openclaw/feishu spawn failed: spawn node: No such file or directory (os error 2) — skip\n");
}

// The stub starts a background sleep in its own process group, records its pid and waits. With a
// two-second limit the install times out, is skipped, and the next plug-in still installs.
TEST_F(PluginInstall, HangingInstallerIsKilledWithItsGroupAndTheLoopGoesOn) {
  const fs::path grandchild = dir_.path() / "grandchild.pid";
  write_stub({{"@openclaw/feishu", "sleep 60 & echo $! > '" + grandchild.string() + "'; wait"}});
  std::string err;
  // Long enough for the stub to record its run and start its child on a loaded machine.
  const auto result = ensure({make_channel("feishu", "f1"), make_channel("wecom", "w1")}, err, std::chrono::seconds(2));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(runs().size(), 2u);
  EXPECT_NE(err.find("[plugin_install] @openclaw/feishu timed out — skip\n"), std::string::npos) << err;
  EXPECT_TRUE(err.ends_with("[plugin_install] @wecom/wecom-openclaw-plugin ok\n")) << err;

  // The installer's own child went down with the group.
  const std::string sleeper_text = read_file(grandchild);
  ASSERT_FALSE(sleeper_text.empty()) << "the stub did not start its child";
  const pid_t sleeper = std::stoi(sleeper_text);
  // The sleeper shares the installer's group, so killing the group must end it as well. It is
  // polled because its exit may lag the kill.
  EXPECT_TRUE(velmor_test::eventually([&] { return !velmor_test::process_alive(sleeper); }, std::chrono::seconds(2)));
}

// A program killed outright (SIGKILL) while its installer runs leaves nothing of the installer
// at work: the installer, its child in its group and a child that led a session of its own all
// end with it; and its record of the installer is left for the next start.
TEST_F(PluginInstall, AKilledProgramLeavesNoInstallerAtWork) {
  // Runs the install inside a separate helper program, so this test can kill that program alone.
  // The stub leaves a sleeper in its group and a setsid sleeper in a new session, then records its
  // own pid.
  const fs::path in_group = dir_.path() / "in-group.pid";
  const fs::path own_session = dir_.path() / "own-session.pid";
  // They sleep longer than the test waits for them to go.
  write_stub({{"@openclaw/feishu", "sleep 900 & echo $! > '" + in_group.string() + "'; setsid sleep 900 & echo $! > '" +
                                       own_session.string() + "'; echo $$ > '" + dir_.path().string() +
                                       "/installer.pid'; wait"}});
  // The guard record is written into the config file's folder, which must already exist.
  fs::create_directories(config_.parent_path());  // the gateway home, as a start makes it
  SpawnOptions options;
  options.program = velmor_test::test_program("plugin_install_runner");
  // Arguments of the helper: node, runtime script, config path, PATH value and the platform to
  // install.
  options.args = {node_.string(), (runtime_ / "openclaw.mjs").string(), config_.string(), path_value(), "feishu"};
  options.environment = velmor::Environment::current();
  auto runner = ChildProcess::spawn(options);
  ASSERT_TRUE(runner) << runner.error().joined();
  const fs::path installer_file = dir_.path() / "installer.pid";
  // Up to 30 seconds for the stub to start and record its pids on a slow machine.
  ASSERT_TRUE(velmor_test::eventually([&] { return !read_file(installer_file).empty(); }, std::chrono::seconds(30)));
  ASSERT_TRUE(velmor_test::eventually([&] { return !read_file(own_session).empty(); }, std::chrono::seconds(30)));
  const pid_t installer = std::stoi(read_file(installer_file));
  const pid_t sleeper = std::stoi(read_file(in_group));
  const pid_t daemon = std::stoi(read_file(own_session));
  // The program records the installer's guard once it has started it.
  EXPECT_TRUE(velmor_test::eventually([&] { return fs::exists(config_.parent_path() / "plugin-install.json"); }));

  // SIGKILL gives the program no chance to clean up, so only arrangements made beforehand can end
  // the installer tree.
  runner->kill(SIGKILL);  // the program alone, not its group
  ASSERT_EQ(runner->wait()->signal(), SIGKILL);
  // Each of the three processes must end. Each is also sent SIGKILL afterwards so none outlives
  // the test.
  for (pid_t pid : {installer, sleeper, daemon}) {
    EXPECT_TRUE(velmor_test::eventually([&] { return !velmor_test::process_alive(pid); })) << pid;
    ::kill(pid, SIGKILL);  // nothing stays behind the test, whatever it found
  }
}

// What an installer of an earlier run left at work (its guard gone, its session still holding
// processes) is ended before the next install, and by every start: each row makes such a
// leftover and a record of it, changes the record one way, and says whether the leftover ends.
TEST(PluginInstallLeftovers, AreEndedOnlyWhileTheRecordNamesTheirSession) {
  // Each row builds a record of a session leader that has died but still has a live child in its
  // session, edits it, and checks whether end_interrupted_plugin_installs ends that child. Rows
  // with a changed boot id, no pid, pid 1 or text that is not JSON leave the child alive.
  const struct {
    const char* name;
    std::function<void(json&)> change;
    bool ends;
  } cases[] = {
      {"true record", [](json&) {}, true},
      {"another start time", [](json& r) { r["startTime"] = r["startTime"].get<std::uint64_t>() + 1; }, true},
      {"another boot", [](json& r) { r["bootId"] = "00000000-0000-0000-0000-000000000000"; }, false},
      {"no pid", [](json& r) { r.erase("pid"); }, false},
      {"pid 1", [](json& r) { r["pid"] = 1; }, false},
      {"not JSON", [](json& r) { r = "{"; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh home per row, so each record and its processes stand alone.
    TempDir home;
    const fs::path pids = home.path() / "pids";
    // A session leader (the guard of an earlier run) with a child in its session.
    SpawnOptions options;
    // The helper in "tree" mode writes two pids to the file: its own as session leader, then its
    // child's.
    options.program = velmor_test::test_program("process_tree_helper");
    options.args = {"tree", pids.string()};
    options.environment = velmor::Environment::current();
    auto leader = ChildProcess::spawn(options);
    ASSERT_TRUE(leader) << leader.error().joined();
    ASSERT_TRUE(velmor_test::eventually([&] { return fs::exists(pids); }));
    pid_t guard = 0, leftover = 0;
    std::ifstream(pids) >> guard >> leftover;
    // The record is built from the live leader, with its real start time and the current boot id,
    // before any row changes it.
    json record{{"pid", guard},
                {"startTime", velmor::read_process_stat(guard)->start_time},
                {"bootId", velmor::boot_id()}};
    // The guard is gone; its session's pid stays reserved while the leftover lives. Another
    // start time then names a guard that ended: the session is still the installer's.
    leader->kill(SIGKILL);
    // Waiting reaps the leader, so only its child remains in the session.
    ASSERT_EQ(leader->wait()->signal(), SIGKILL);
    c.change(record);
    // In the "not JSON" row the record becomes the string "{", written raw, so the file holds
    // broken JSON rather than a quoted string.
    place_file(home.path() / "plugin-install.json", record.is_string() ? record.get<std::string>() : record.dump());

    velmor::end_interrupted_plugin_installs(home.path());
    // The record is removed in every row. symlink_status makes a link left in its place count as
    // present too.
    EXPECT_FALSE(fs::exists(fs::symlink_status(home.path() / "plugin-install.json")));
    if (c.ends) {
      EXPECT_TRUE(velmor_test::eventually([&] { return !velmor_test::process_alive(leftover); }));
    } else {
      // Where the record is not trusted, the child must still be alive. It is then killed by hand.
      EXPECT_TRUE(velmor_test::process_alive(leftover));
      ::kill(leftover, SIGKILL);
    }
  }

  // A live process at the recorded pid with another start time is not the guard: nothing is
  // signalled, neither it nor its session.
  TempDir home;
  const fs::path pids = home.path() / "pids";
  SpawnOptions options;
  options.program = velmor_test::test_program("process_tree_helper");
  options.args = {"tree", pids.string()};
  options.environment = velmor::Environment::current();
  auto other = ChildProcess::spawn(options);
  ASSERT_TRUE(other);
  ASSERT_TRUE(velmor_test::eventually([&] { return fs::exists(pids); }));
  pid_t leader = 0, child = 0;
  std::ifstream(pids) >> leader >> child;
  // The recorded leader is alive here but its start time is off by one, so the process at that pid
  // is not the guard and nothing may be signalled.
  place_file(home.path() / "plugin-install.json",
             json{{"pid", leader}, {"startTime", velmor::read_process_stat(leader)->start_time + 1}, {"bootId", velmor::boot_id()}}
                 .dump());
  velmor::end_interrupted_plugin_installs(home.path());
  EXPECT_TRUE(velmor_test::process_alive(leader));
  EXPECT_TRUE(velmor_test::process_alive(child));
  // Ends the helper's group, reaps it, and kills the child directly as well.
  other->kill_group();
  (void)other->wait();
  ::kill(child, SIGKILL);

  // A link in the record's place is not read: the link goes, what it leads to stays.
  place_file(home.path() / "elsewhere", "{}");
  // A symbolic link takes the record's place.
  fs::create_symlink(home.path() / "elsewhere", home.path() / "plugin-install.json");
  velmor::end_interrupted_plugin_installs(home.path());
  // The link itself is removed, while the file it points to is kept.
  EXPECT_FALSE(fs::exists(fs::symlink_status(home.path() / "plugin-install.json")));
  EXPECT_TRUE(fs::exists(home.path() / "elsewhere"));
}

}  // namespace
