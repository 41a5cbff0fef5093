/*
 * Builds the command line and environment that start the gateway under Node, along with the
 * helpers it relies on: random gateway tokens, placeholder provider keys, a PATH prefix, and a
 * check of the system Node version. build_gateway_command starts from a base environment and
 * replaces PATH and the proxy variables. It then exports the gateway, core and LLM proxy settings,
 * adds optional skills and Playwright paths, and returns SpawnOptions that run the entry script
 * with "gateway". check_system_node is separate: it spawns "node --version" and requires at least
 * 22.12.
 */
#include "velmor/gateway/gateway_command.h"

#include <openssl/rand.h>
#include <unistd.h>

#include <array>

#include "velmor/base/log.h"
#include "velmor/base/text.h"
#include "velmor/gateway/runtime_files.h"
#include "velmor/gateway/version_gate.h"
#include "velmor/process/search_path.h"

namespace velmor {
namespace {

// Links a provider id to the environment variable that receives its placeholder key; two providers
// may share a variable, as the two moonshotai rows do.
struct ProviderVariable {
  std::string_view provider;
  std::string_view variable;
};

// provider_key_variable scans these rows in order and returns the first whose provider matches
// exactly.
constexpr std::array<ProviderVariable, 14> kProviderVariables{{
    {"openai", "OPENAI_API_KEY"},
    {"anthropic", "ANTHROPIC_API_KEY"},
    {"deepseek", "DEEPSEEK_API_KEY"},
    {"groq", "GROQ_API_KEY"},
    {"xai", "XAI_API_KEY"},
    {"qwen", "DASHSCOPE_API_KEY"},
    {"moonshotai", "MOONSHOT_API_KEY"},
    {"moonshotai-cn", "MOONSHOT_API_KEY"},
    {"mistral", "MISTRAL_API_KEY"},
    {"openrouter", "OPENROUTER_API_KEY"},
    {"cerebras", "CEREBRAS_API_KEY"},
    {"fireworks", "FIREWORKS_API_KEY"},
    {"zai", "ZAI_API_KEY"},
    {"zhipu", "ZHIPU_API_KEY"},
}};

// One uniformly drawn byte from the system's CSPRNG.
unsigned char random_byte() {
  unsigned char byte = 0;
  // RAND_bytes is called again until it reports success, so this never returns a byte the
  // generator did not fill.
  while (RAND_bytes(&byte, 1) != 1) {
  }
  return byte;
}

}  // namespace

// Each character comes from the low 6 bits of a fresh byte, and draws past the alphabet are
// rejected rather than wrapped, so every alphabet character is equally likely. For example, byte
// 197 masks to 5 and appends alphabet[5].
std::string generate_gateway_token() {
  std::string token;
  token.reserve(kGatewayTokenLength);
  while (token.size() < kGatewayTokenLength) {
    const unsigned draw = random_byte() & 0x3f;  // 6 bits: 0..63
    if (draw >= kGatewayTokenAlphabet.size()) continue;  // 62 and 63 are drawn again
    token.push_back(kGatewayTokenAlphabet[draw]);
  }
  return token;
}

// The placeholder is the fixed prefix followed by the first 16 characters of a new token.
std::string provider_key_placeholder() {
  return std::string(kProviderKeyPlaceholderPrefix) + generate_gateway_token().substr(0, 16);
}

std::optional<std::string_view> provider_key_variable(std::string_view provider) {
  for (const auto& row : kProviderVariables) {
    if (row.provider == provider) return row.variable;
  }
  return std::nullopt;
}

// Puts base/.local/bin ahead of the current PATH, so "/home/u" with "/usr/bin" gives
// "/home/u/.local/bin:/usr/bin". A folder containing ':' cannot be a single PATH entry, so that
// case yields nothing.
std::optional<std::string> runtime_path_env(const std::filesystem::path& base,
                                            const std::optional<std::string>& current_path) {
  const std::string first = (base / ".local" / "bin").string();
  if (first.find(':') != std::string::npos) return std::nullopt;
  if (!current_path) return first;
  return first + ":" + *current_path;
}

// The same command, with spawn lines logged through log_line under no tag.
SpawnOptions build_gateway_command(const GatewayCommandInputs& in) {
  return build_gateway_command(in, [](std::string_view line) { log_line(kNoTag, line); });
}

SpawnOptions build_gateway_command(const GatewayCommandInputs& in,
                                   const std::function<void(std::string_view)>& log) {
  auto say = [&](std::string_view text) { log(tagged_line(kSpawnTag, text)); };
  // Uses the given base environment if one is present, otherwise this process's own.
  Environment env = in.base_environment ? *in.base_environment : Environment::current();
  const std::string user_root = in.user_root.string();
  const std::string gateway_home = (in.user_root / ".openclaw").string();
  const std::string trimmed_base = trim_trailing_slashes(in.core_base_url);

  env.set("PATH", in.search_path);
  // Every proxy variable is dropped and both spellings of NO_PROXY are set to the loopback value,
  // since tools may read either one.
  for (auto name : kProxyVariables) env.remove(name);
  env.set("NO_PROXY", kLoopbackNoProxy);
  env.set("no_proxy", kLoopbackNoProxy);
  env.set("KORVEX_USER_JWT", in.jwt);
  env.set("KORVEX_CORE_BASE", in.core_base_url);
  // Trailing slashes are trimmed first, so "base/" becomes "base/api/v1" and not "base//api/v1".
  env.set("KORVEX_CORE_BASE_URL", trimmed_base + "/api/v1");
  env.set("OPENCLAW_GATEWAY_PORT", std::to_string(in.port));
  env.set("OPENCLAW_GATEWAY_TOKEN", in.gateway_token);
  env.set("OPENCLAW_GATEWAY_BIND_HOST", "127.0.0.1");
  env.set("OPENCLAW_CONFIG_PATH", gateway_home + "/openclaw.json");
  env.set("OPENCLAW_STATE_DIR", gateway_home + "/state");
  env.set("OPENCLAW_HOME", user_root);
  env.set("OPENCLAW_CHANNELS_ENABLED", "internal,menubar");
  env.set("KORVEX_OPENCLAW_HOME", user_root);
  env.set("KORVEX_AGENT_HOME", in.agents_root.string());
  env.set("KORVEX_PARENT_PID", std::to_string(in.parent_pid));

  const auto skills_dir = in.runtime_dir / "skills";
  std::error_code ec;
  // A failed check counts as no folder, without throwing; the variable is then left unset and the
  // gateway's own lookup is logged as the fallback.
  if (std::filesystem::is_directory(skills_dir, ec)) {
    env.set("OPENCLAW_BUNDLED_SKILLS_DIR", skills_dir.string());
    say("OPENCLAW_BUNDLED_SKILLS_DIR=" + skills_dir.string());
  } else {
    say("warn: " + skills_dir.string() + " 不存在,fallback 到 openclaw walk-up 算法");
  }

  std::filesystem::path program = in.node_program;
  // In dev mode the Node program is resolved on the search path; if nothing is found, the given
  // path is kept.
  if (in.dev_runtime) {
    if (auto found = resolve_program(in.node_program, in.search_path)) program = *found;
  }

  if (!in.dev_runtime) {
    // The .entry file names the Playwright CLI script relative to playwright-cli. Both variables
    // are set only when the trimmed name is non-empty and the file exists; a missing .entry sets
    // nothing and logs nothing.
    if (auto entry_text = read_runtime_text(in.runtime_dir / "playwright-cli" / ".entry")) {
      const auto trimmed = std::string(trim_white(*entry_text));
      const auto entry = (in.runtime_dir / "playwright-cli" / trimmed).string();
      if (!trimmed.empty() && std::filesystem::exists(entry, ec)) {
        env.set("KORVEX_PLAYWRIGHT_NODE", program.string());
        env.set("KORVEX_PLAYWRIGHT_CLI", entry);
        say("KORVEX_PLAYWRIGHT_CLI=" + entry);
      } else {
        say("warn: playwright-cli .entry 指向不存在的 " + entry);
      }
    }
  }

  const std::string llm_base = trimmed_base + "/api/v1/platform/llm/openai/v1";
  env.set("KORVEX_LLM_PROXY_ENABLED", "1");
  env.set("KORVEX_LLM_OPENAI_BASE_URL", llm_base);
  if (in.default_llm) {
    env.set("KORVEX_DEFAULT_PROVIDER", in.default_llm->provider);
    env.set("KORVEX_DEFAULT_MODEL", in.default_llm->model);
    say("KORVEX_DEFAULT_PROVIDER=" + in.default_llm->provider + " KORVEX_DEFAULT_MODEL=" + in.default_llm->model);
    // Only providers listed in kProviderVariables get a variable, and it carries a placeholder
    // value, never a real key.
    if (auto variable = provider_key_variable(in.default_llm->provider)) {
      env.set(*variable, provider_key_placeholder());
      say(std::string(*variable) + " sentinel injected");
    }
  } else {
    say("no enterprise default LLM (用上游硬编码 openai/gpt-5.5 fallback)");
  }
  say("KORVEX_LLM_PROXY_ENABLED=1 KORVEX_LLM_OPENAI_BASE_URL=" + llm_base);

  SpawnOptions options;
  options.program = program;
  // The child runs the entry script with the "gateway" argument, and its stdout and stderr go to
  // the caller's descriptors.
  options.args = {in.entry_script.string(), "gateway"};
  options.environment = std::move(env);
  options.stdout_to = ChildOutput::to_fd(in.stdout_fd);
  options.stderr_to = ChildOutput::to_fd(in.stderr_fd);
  return options;
}

// Leading 'v' characters are stripped and the first two dot-separated pieces are read; a missing
// or unparsable piece counts as 0. For example, "v22.12.0" gives {22, 12} and "v23" gives {23, 0}.
std::pair<std::uint32_t, std::uint32_t> parse_node_version(std::string_view text) {
  std::string_view rest = trim_white(text);
  while (!rest.empty() && rest.front() == 'v') rest.remove_prefix(1);
  auto piece = [&](std::size_t index) -> std::uint32_t {
    std::size_t start = 0;
    for (std::size_t i = 0; i < index; ++i) {
      auto dot = rest.find('.', start);
      if (dot == std::string_view::npos) return 0;
      start = dot + 1;
    }
    auto end = rest.find('.', start);
    auto part = rest.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    std::uint32_t value = 0;
    return parse_version_piece(part, value) ? value : 0;
  };
  return {piece(0), piece(1)};
}

Status check_system_node(std::string_view search_path, const CancelToken& cancel) {
  static constexpr std::string_view kNotFound = "dev 模式:找不到系统 node,请确保 PATH 上有 node 22.12+\n";
  auto node = find_on_search_path("node", search_path);
  // A missing node and a failed spawn report the same not-found text.
  if (!node) return fail(std::string(kNotFound));
  SpawnOptions options;
  options.program = *node;
  options.args = {"--version"};
  options.environment = Environment::current();
  options.environment.set("PATH", search_path);
  options.stdout_to = ChildOutput::pipe();
  options.end_with_parent = true;  // waited for on this thread; never left behind by a killed program
  auto child = ChildProcess::spawn(options);
  if (!child) return fail(std::string(kNotFound));
  auto outputs = child->wait_with_output(&cancel, std::nullopt);
  if (!outputs || !outputs->status) {
    // Cut short by the start's limit, or its output unreadable: the child goes with it, and
    // this thread waits until it has ended.
    child->kill_group();
    (void)child->wait();
    return fail(std::string(outputs ? kStepCancelledText : kNotFound));
  }
  const std::string text = lossy_utf8(outputs->out);
  const std::string trimmed(trim_white(text));
  auto [major, minor] = parse_node_version(trimmed);
  // The version must be at least 22.12: 22.11 fails, while 22.12 and 23.0 pass.
  if (major < 22 || (major == 22 && minor < 12)) {
    return fail("openclaw 需要 Node.js >= 22.12,当前 PATH 上 node 是 " + trimmed +
                "\n请升级:n install 22 && n use 22 && n alias default 22");
  }
  return {};
}

}  // namespace velmor
