/*
 * Exercises how build_gateway_command turns one GatewayCommandInputs into the gateway child's
 * SpawnOptions, meaning its program, arguments, output descriptors and environment, and how it
 * reports diagnostic lines through a callback. The helper build collects those lines in order
 * beside the options. inputs_for supplies one fixed set of inputs rooted in a temporary runtime
 * folder. Each test then changes a field or places files in that folder, and reads variables back
 * through Built::var. Beside these run checks of the token and key generators, the PATH builder,
 * Node version parsing and the system Node check. The Node check runs shell scripts named node
 * from temporary folders as real child processes.
 */
#include "velmor/gateway/gateway_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "support/files.h"
#include "support/processes.h"
#include "support/temp_home.h"

using velmor::GatewayCommandInputs;
using velmor_test::place_executable;
using velmor_test::place_file;
using velmor_test::TempDir;

namespace {

// Keeps the built options together with the diagnostic lines in the order the builder emitted
// them, so a test can compare both.
struct Built {
  velmor::SpawnOptions options;
  std::vector<std::string> lines;
  // An empty optional means the variable is absent from the child's environment, which the
  // proxy-removal and browser-entry checks rely on.
  std::optional<std::string> var(std::string_view name) const { return options.environment.get(name); }
};

// Every expected string below that names the user root, port 18790 or parent pid 4242 comes from
// these values. Descriptors 1 and 2 let the stream test see them pass through unchanged.
GatewayCommandInputs inputs_for(const std::filesystem::path& runtime) {
  GatewayCommandInputs in;
  in.node_program = runtime / "node";
  in.entry_script = runtime / "openclaw.mjs";
  in.runtime_dir = runtime;
  in.jwt = "jwt-value";
  in.core_base_url = "https://core.example";
  in.port = 18790;
  in.gateway_token = velmor::generate_gateway_token();
  in.user_root = "/home/u/.korvex/users/0123456789abcdef";
  in.agents_root = "/home/u/.korvex/users/0123456789abcdef/openclaw-agents";
  in.search_path = "/home/u/.local/bin:/usr/bin";
  in.parent_pid = 4242;
  in.stdout_fd = 1;
  in.stderr_fd = 2;
  velmor::Environment base;
  // Each proxy variable is set in the base so that the tests can show the builder removes every
  // one of them.
  for (auto name : velmor::kProxyVariables) base.set(name, "http://proxy.invalid:3128");
  // A NO_PROXY the builder must replace rather than extend: the expected value holds only the
  // loopback list, without "corp".
  base.set("NO_PROXY", "corp");
  base.set("KEEP_ME", "yes");
  // A key the desktop environment already holds; only the provider row that maps to this variable
  // may overwrite it.
  base.set("DEEPSEEK_API_KEY", "the desktop's own");
  in.base_environment = base;
  return in;
}

// Runs the builder once with a collecting callback and returns what it produced.
Built build(const GatewayCommandInputs& in) {
  Built built;
  // The callback copies each line, because the string_view is only known to be valid during the
  // call.
  built.options = velmor::build_gateway_command(in, [&](std::string_view line) { built.lines.emplace_back(line); });
  return built;
}

}  // namespace

// Fifty draws must each be 64 characters from the gateway alphabet and pairwise distinct. The
// placeholder is 47 characters: the fixed prefix takes 31, leaving 16 that differ between two
// calls.
TEST(GatewayToken, IsSixtyFourLettersAndDigitsAndFreshEachTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    auto token = velmor::generate_gateway_token();
    ASSERT_EQ(token.size(), 64u);
    EXPECT_EQ(token.find_first_not_of(velmor::kGatewayTokenAlphabet), std::string::npos);
    seen.insert(token);
  }
  // Fifty entries in the set means no token repeated across the draws.
  EXPECT_EQ(seen.size(), 50u);
  auto placeholder = velmor::provider_key_placeholder();
  EXPECT_EQ(placeholder.size(), 47u);
  EXPECT_TRUE(placeholder.starts_with("KORVEX_NO_LOCAL_KEY_NEVER_SENT_"));
  EXPECT_NE(placeholder, velmor::provider_key_placeholder());
}

// runtime_path_env puts HOME/.local/bin in front and copies the inherited PATH verbatim, so the
// empty entry between "::" survives.
TEST(RuntimePathEnv, PutsTheUserBinFirstAndKeepsEveryEntry) {
  EXPECT_EQ(velmor::runtime_path_env("/home/u", std::string("/usr/bin::/bin")), "/home/u/.local/bin:/usr/bin::/bin");
  EXPECT_EQ(velmor::runtime_path_env("/home/u", std::nullopt), "/home/u/.local/bin");
  // An empty PATH still gets the separator, leaving one trailing empty entry. An absent PATH (the
  // line above) gives the home bin alone.
  EXPECT_EQ(velmor::runtime_path_env("/home/u", std::string("")), "/home/u/.local/bin:");
  // A home containing a colon would split into two PATH entries, so the function returns no value
  // rather than a wrong PATH.
  EXPECT_EQ(velmor::runtime_path_env("/home/a:b", std::string("/usr/bin")), std::nullopt);
}

// Without a skills folder, default LLM or browser entry, the options show only the fixed part of
// the environment and the fallback diagnostics.
TEST(GatewayCommand, ProgramArgumentsStreamsAndFixedEnvironment) {
  TempDir runtime;
  auto in = inputs_for(runtime.path());
  auto built = build(in);
  EXPECT_EQ(built.options.program, runtime.path() / "node");
  EXPECT_EQ(built.options.args, (std::vector<std::string>{(runtime.path() / "openclaw.mjs").string(), "gateway"}));
  EXPECT_EQ(built.options.stdout_to.fd, 1);
  EXPECT_EQ(built.options.stderr_to.fd, 2);
  // Each proxy variable set in inputs_for is gone from the child's environment.
  for (auto name : velmor::kProxyVariables) EXPECT_FALSE(built.var(name)) << name;
  // Derived entries: the config path is user_root plus /.openclaw/openclaw.json, the state dir is
  // user_root plus /.openclaw/state, and the port is its decimal text. KEEP_ME passes through
  // untouched.
  const std::pair<const char*, std::string> expected[] = {
      {"PATH", "/home/u/.local/bin:/usr/bin"},
      {"NO_PROXY", "localhost,127.0.0.1,::1"},
      {"no_proxy", "localhost,127.0.0.1,::1"},
      {"KORVEX_USER_JWT", "jwt-value"},
      {"OPENCLAW_GATEWAY_PORT", "18790"},
      {"OPENCLAW_GATEWAY_TOKEN", in.gateway_token},
      {"OPENCLAW_GATEWAY_BIND_HOST", "127.0.0.1"},
      {"OPENCLAW_CONFIG_PATH", "/home/u/.korvex/users/0123456789abcdef/.openclaw/openclaw.json"},
      {"OPENCLAW_STATE_DIR", "/home/u/.korvex/users/0123456789abcdef/.openclaw/state"},
      {"OPENCLAW_HOME", "/home/u/.korvex/users/0123456789abcdef"},
      {"OPENCLAW_CHANNELS_ENABLED", "internal,menubar"},
      {"KORVEX_OPENCLAW_HOME", "/home/u/.korvex/users/0123456789abcdef"},
      {"KORVEX_AGENT_HOME", "/home/u/.korvex/users/0123456789abcdef/openclaw-agents"},
      {"KORVEX_PARENT_PID", "4242"},
      {"KORVEX_LLM_PROXY_ENABLED", "1"},
      {"KEEP_ME", "yes"},
  };
  for (const auto& [name, value] : expected) EXPECT_EQ(built.var(name), value) << name;
  // The temporary runtime folder is empty, so neither the bundled skills variable nor the browser
  // entry is set.
  EXPECT_FALSE(built.var("OPENCLAW_BUNDLED_SKILLS_DIR"));
  EXPECT_FALSE(built.var("KORVEX_PLAYWRIGHT_CLI"));
  // At least the skills warning, the default-LLM line and the proxy line are expected.
  ASSERT_GE(built.lines.size(), 3u);
  // With no skills folder, the first line warns about runtime/skills; the second reports that no
  // default LLM was given.
  EXPECT_EQ(built.lines[0], "[openclaw spawn] warn: " + (runtime.path() / "skills").string() +
                                " 不存在,fallback 到 openclaw walk-up 算法");
  EXPECT_EQ(built.lines[1], "[openclaw spawn] no enterprise default LLM (用上游硬编码 openai/gpt-5.5 fallback)");
  // The final line reports the proxy flag and the OpenAI base URL derived from core_base_url.
  EXPECT_EQ(built.lines.back(), "[openclaw spawn] KORVEX_LLM_PROXY_ENABLED=1 "
                                "KORVEX_LLM_OPENAI_BASE_URL=https://core.example/api/v1/platform/llm/openai/v1");
}

TEST(GatewayCommand, TrailingSlashesOnlyLeaveTheDerivedUrls) {
  TempDir runtime;
  // Zero, one and three trailing slashes must all give the same derived URLs.
  for (const char* base : {"https://core.example", "https://core.example/", "https://core.example///"}) {
    auto in = inputs_for(runtime.path());
    in.core_base_url = base;
    auto built = build(in);
    // KORVEX_CORE_BASE keeps the URL exactly as given, slashes included.
    EXPECT_EQ(built.var("KORVEX_CORE_BASE"), base);
    EXPECT_EQ(built.var("KORVEX_CORE_BASE_URL"), "https://core.example/api/v1");
    EXPECT_EQ(built.var("KORVEX_LLM_OPENAI_BASE_URL"), "https://core.example/api/v1/platform/llm/openai/v1");
  }
}

TEST(GatewayCommand, DefaultProviderGetsThePlaceholderOnlyOnExactMatch) {
  TempDir runtime;
  struct Case {
    std::string provider;
    std::optional<std::string> variable;
  };
  // Most providers' variable is the name in capitals with "_API_KEY"; two of the pattern stand
  // for them (deepseek: a key the desktop already had is replaced). The rows that break the
  // pattern are all here, and the names that must not match.
  const Case cases[] = {{"openai", "OPENAI_API_KEY"},
                        {"deepseek", "DEEPSEEK_API_KEY"},
                        {"qwen", "DASHSCOPE_API_KEY"},
                        {"moonshotai", "MOONSHOT_API_KEY"},
                        {"moonshotai-cn", "MOONSHOT_API_KEY"},
                        {"OpenAI", std::nullopt},
                        {"openai ", std::nullopt},
                        {"", std::nullopt},
                        {"unknown", std::nullopt}};
  for (const auto& c : cases) {
    auto in = inputs_for(runtime.path());
    // The provider must match a row exactly: "OpenAI" and "openai " show there is no case folding
    // or trimming.
    in.default_llm = velmor::DefaultLlm{c.provider, "model-x"};
    auto built = build(in);
    // The provider name is copied through even when it matches no row, including the empty string.
    EXPECT_EQ(built.var("KORVEX_DEFAULT_PROVIDER"), c.provider);
    EXPECT_EQ(built.var("KORVEX_DEFAULT_MODEL"), "model-x");
    std::vector<std::string> lines{
        "[openclaw spawn] warn: " + (runtime.path() / "skills").string() + " 不存在,fallback 到 openclaw walk-up 算法",
        "[openclaw spawn] KORVEX_DEFAULT_PROVIDER=" + c.provider + " KORVEX_DEFAULT_MODEL=model-x"};
    // The sentinel line sits between the default-provider line and the proxy line, and appears
    // only for rows that map to a variable.
    if (c.variable) lines.push_back("[openclaw spawn] " + *c.variable + " sentinel injected");
    lines.push_back("[openclaw spawn] KORVEX_LLM_PROXY_ENABLED=1 "
                    "KORVEX_LLM_OPENAI_BASE_URL=https://core.example/api/v1/platform/llm/openai/v1");
    EXPECT_EQ(built.lines, lines) << c.provider;
    // An optional compared with a string is unequal when empty, so rows without a variable also
    // take this branch.
    if (c.variable != "DEEPSEEK_API_KEY") {
      EXPECT_EQ(built.var("DEEPSEEK_API_KEY"), "the desktop's own") << c.provider;  // other rows stay as they were
    }
    if (c.variable) {
      auto value = built.var(*c.variable);
      ASSERT_TRUE(value) << c.provider;
      EXPECT_EQ(value->size(), 47u);
      EXPECT_TRUE(value->starts_with("KORVEX_NO_LOCAL_KEY_NEVER_SENT_")) << *value;
      // Only the mapped variable receives the placeholder; OPENAI_API_KEY exists only on its own
      // row, since the base environment never sets it.
      EXPECT_EQ(built.var("OPENAI_API_KEY").has_value(), *c.variable == "OPENAI_API_KEY");
    } else {
      EXPECT_FALSE(built.var("OPENAI_API_KEY"));
    }
  }
}

TEST(GatewayCommand, BundledSkillsAndBrowserEntry) {
  TempDir runtime;
  std::filesystem::create_directories(runtime.path() / "skills");
  place_file(runtime.path() / "playwright-cli" / "cli.js", "");
  struct Case {
    const char* entry_text;
    bool set;
  };
  // "cli.js\n" trims to an existing file; "   " trims to nothing; "missing.js" names a file that
  // is not there.
  for (const Case& c : {Case{"cli.js\n", true}, Case{"   ", false}, Case{"missing.js", false}}) {
    // place_file rewrites .entry each round, while the skills folder and cli.js stay in place.
    place_file(runtime.path() / "playwright-cli" / ".entry", c.entry_text);
    auto built = build(inputs_for(runtime.path()));
    // The skills variable and its line do not depend on the .entry text.
    EXPECT_EQ(built.var("OPENCLAW_BUNDLED_SKILLS_DIR"), (runtime.path() / "skills").string());
    EXPECT_EQ(built.lines[0], "[openclaw spawn] OPENCLAW_BUNDLED_SKILLS_DIR=" + (runtime.path() / "skills").string());
    EXPECT_EQ(built.var("KORVEX_PLAYWRIGHT_CLI").has_value(), c.set) << c.entry_text;
    if (c.set) {
      EXPECT_EQ(built.var("KORVEX_PLAYWRIGHT_CLI"), (runtime.path() / "playwright-cli" / "cli.js").string());
      // The browser entry also gets the runtime's own node program.
      EXPECT_EQ(built.var("KORVEX_PLAYWRIGHT_NODE"), (runtime.path() / "node").string());
      EXPECT_EQ(built.lines[1], "[openclaw spawn] KORVEX_PLAYWRIGHT_CLI=" + (runtime.path() / "playwright-cli/cli.js").string());
    } else {
      // The warning names the trimmed text, so the whitespace row ends with ".../playwright-cli/"
      // and nothing after it.
      const std::string trimmed = std::string(c.entry_text) == "   " ? "" : "missing.js";
      EXPECT_EQ(built.lines[1], "[openclaw spawn] warn: playwright-cli .entry 指向不存在的 " +
                                    runtime.path().string() + "/playwright-cli/" + trimmed);
    }
  }
}

// Each component is parsed on its own, and a component that fails to parse becomes 0 without
// affecting the other.
TEST(ParseNodeVersion, MajorAndMinorOrZero) {
  struct Case {
    const char* text;
    std::uint32_t major, minor;
  };
  // Traced rules: surrounding whitespace and any number of leading 'v' are dropped. One '+' is
  // accepted, but "++22" and "-12" give 0. "x.12" gives 0,12. 4294967295 fits, while one more
  // overflows to 0.
  const Case cases[] = {{"v22.12.0", 22, 12},   {" vv23.1.5\r\n", 23, 1}, {"+22.+12", 22, 12}, {"22", 22, 0},
                        {"22.x.1", 22, 0},       {"x.12", 0, 12},          {"", 0, 0},          {"++22.12", 0, 12},
                        {"4294967295.1", 4294967295u, 1}, {"4294967296.1", 0, 1}, {"22.-12", 22, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(velmor::parse_node_version(c.text), std::make_pair(c.major, c.minor)) << c.text;
  }
}

// A node printing 22.12 or later passes; an older, empty or malformed version is refused with a
// message naming what it printed.
TEST(CheckSystemNode, AcceptsTwentyTwoTwelveAndLater) {
  struct Case {
    std::string printed;
    bool ok;
    std::string shown;  // the version as the refusal names it
  };
  // The refusal echoes the printed version without its newline, so empty output names an empty
  // version. A leading byte that is not valid UTF-8 appears in the message rewritten, not raw.
  const Case cases[] = {{"v22.11.0\n", false, "v22.11.0"},
                        {"22.11.0\n", false, "22.11.0"},
                        {"v22.12.0\n", true, ""},
                        {"22.12.0\n", true, ""},
                        {"v23.0.0\n", true, ""},
                        {"\n", false, ""},
                        {"", false, ""},
                        {"\xff" "v23.0.0\n", false, "\xEF\xBF\xBD" "v23.0.0"}};
  for (const auto& c : cases) {
    TempDir bin;
    place_file(bin.path() / "printed", c.printed);
    // The script cats the prepared file, so `node --version` prints exactly c.printed whatever
    // argument it gets.
    place_executable(bin.path() / "node", "#!/bin/sh\nexec cat '" + (bin.path() / "printed").string() + "'\n");
    // The temporary folder comes first in the search path, so its node shadows any node in
    // /usr/bin.
    auto result = velmor::check_system_node(bin.path().string() + ":/usr/bin:/bin");
    EXPECT_EQ(result.has_value(), c.ok) << c.printed;
    // The message is checked only on rows that expect a refusal and got one.
    if (!c.ok && !result) {
      EXPECT_EQ(result.error().joined(), "openclaw 需要 Node.js >= 22.12,当前 PATH 上 node 是 " + c.shown +
                                             "\n请升级:n install 22 && n use 22 && n alias default 22");
    }
  }
  // A search path with no node at all gives the separate not-found message instead of a version
  // refusal.
  TempDir empty;
  auto missing = velmor::check_system_node(empty.path().string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().joined(), "dev 模式:找不到系统 node,请确保 PATH 上有 node 22.12+\n");
}

TEST(CheckSystemNode, EndsWithTheStartsLimit) {
  TempDir bin;
  // This node never prints or exits, so only the token's 100 ms timeout can end the check.
  place_executable(bin.path() / "node", "#!/bin/sh\nexec sleep 60\n");
  auto result = velmor::check_system_node(bin.path().string() + ":/usr/bin:/bin",
                                          velmor::CancelToken::with_timeout(std::chrono::milliseconds(100)));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().joined(), "start cancelled");
}

// Cut short while its child runs, the check ends the child and has waited for it by the time
// it returns: no zombie, and no wait left to anyone else.
TEST(CheckSystemNode, ACutShortCheckHasReapedItsChildWhenItReturns) {
  TempDir bin;
  const auto pid_file = bin.path() / "pid";
  // The pid is written to a temporary name and then renamed, so the pid file appears complete.
  // exec keeps $$ as the pid of the check's own child.
  place_executable(bin.path() / "node", "#!/bin/sh\necho $$ > '" + pid_file.string() + ".tmp'\nmv '" +
                                            pid_file.string() + ".tmp' '" + pid_file.string() + "'\nexec sleep 60\n");
  velmor::CancelToken cancel;
  // The cancel waits until the pid file exists, so it arrives while the child surely runs.
  std::thread canceller([&] {
    EXPECT_TRUE(velmor_test::eventually([&] { return std::filesystem::exists(pid_file); }));
    cancel.cancel();
  });
  auto result = velmor::check_system_node(bin.path().string() + ":/usr/bin:/bin", cancel);
  canceller.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().joined(), "start cancelled");
  const pid_t child = std::stoi(velmor_test::read_file(pid_file));
  siginfo_t info{};
  // WNOHANG with WNOWAIT asks without reaping. ECHILD means no unwaited child with that pid
  // remains, so the check had already waited for it.
  EXPECT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT), -1);
  EXPECT_EQ(errno, ECHILD) << "reaped before the check returned";
}

TEST(GatewayCommand, DeveloperRuntimeFindsNodeOnTheChildsSearchPath) {
  TempDir runtime;
  TempDir bin;
  place_executable(bin.path() / "node", "#!/bin/sh\n");
  auto in = inputs_for(runtime.path());
  in.dev_runtime = true;
  // A bare program name: in developer mode the builder looks it up in search_path, which yields
  // bin/node.
  in.node_program = "node";
  in.search_path = bin.path().string() + ":/usr/bin";
  place_file(runtime.path() / "playwright-cli" / ".entry", "cli.js");
  auto built = build(in);
  EXPECT_EQ(built.options.program, bin.path() / "node");
  EXPECT_FALSE(built.var("KORVEX_PLAYWRIGHT_CLI"));  // only ordinary runtimes get the browser entry
}
