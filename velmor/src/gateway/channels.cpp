#include "velmor/gateway/channels.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "velmor/base/file_io.h"
#include "velmor/base/private_files.h"
#include "velmor/base/log.h"
#include "velmor/base/text.h"
#include "velmor/gateway/version_gate.h"
#include "velmor/process/child_process.h"
#include "velmor/process/process_table.h"
#include "velmor/process/search_path.h"
#include "velmor/provision/provision.h"

namespace velmor {

using nlohmann::json;

namespace {

// A signed 64-bit decimal integer: one optional sign, one or more ASCII digits, nothing else.
std::optional<std::int64_t> parse_i64(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const std::string number = (negative ? "-" : "") + std::string(digits);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

bool present(const std::optional<std::string>& text) { return text && !text->empty(); }

json account_object(const MeChannel& channel) {
  json account = json::object();
  if (channel.platform == "wecom") {
    account["corpId"] = channel.account_id;
    account["corpSecret"] = channel.app_secret;
    if (present(channel.agent_id)) {
      if (const auto number = parse_i64(*channel.agent_id)) {
        account["agentId"] = *number;
      } else {
        account["agentId"] = *channel.agent_id;
      }
    }
  } else if (channel.platform == "feishu") {
    account["appId"] = channel.account_id;
    account["appSecret"] = channel.app_secret;
  } else if (channel.platform == "dingtalk") {
    account["appKey"] = channel.account_id;
    account["appSecret"] = channel.app_secret;
    if (present(channel.agent_id)) account["robotCode"] = *channel.agent_id;
  } else {
    log_line(kChannelsTag, "unknown platform '" + channel.platform + "',透传 raw account_id/app_secret");
    account["accountId"] = channel.account_id;
    account["appSecret"] = channel.app_secret;
  }
  if (present(channel.verification_token)) account["verificationToken"] = *channel.verification_token;
  if (present(channel.encrypt_key)) account["encryptKey"] = *channel.encrypt_key;
  return account;
}

json platform_object(const std::string& platform, const std::vector<const MeChannel*>& group) {
  std::string connection_mode = "websocket";
  for (const MeChannel* channel : group) {
    if (!channel->connection_mode.empty()) {
      connection_mode = channel->connection_mode;
      break;
    }
  }
  json accounts = json::object();
  std::optional<std::string> default_account;
  for (const MeChannel* channel : group) {
    accounts[channel->account_id] = account_object(*channel);
    if (channel->is_default && !default_account) default_account = channel->account_id;
  }
  if (!default_account) default_account = group.front()->account_id;

  std::string policy = "whitelist";
  for (const MeChannel* channel : group) {
    if (!channel->access_policy.empty()) {
      policy = channel->access_policy;
      break;
    }
  }
  std::set<std::string> allowed;
  for (const MeChannel* channel : group) allowed.insert(channel->allow_list.begin(), channel->allow_list.end());

  json object = {{"enabled", policy != "closed"},
                 {"domain", platform},
                 {"connectionMode", connection_mode},
                 {"defaultAccount", *default_account},
                 {"accounts", std::move(accounts)}};
  if (policy == "whitelist" && !allowed.empty()) {
    object["allowFrom"] = json(std::vector<std::string>(allowed.begin(), allowed.end()));
  } else if (policy == "all-enterprise") {
    object["allowFrom"] = json::array({"*"});
  }
  return object;
}

// The runtime brings a verified copy of the plug-in: names, versions and id all match
// and its index.js is a file.
bool supplied_by_runtime(const std::filesystem::path& runtime_dir, std::string_view package, std::string_view folder) {
  const auto runtime_version = runtime_package_version(runtime_dir);
  if (!runtime_version) return false;
  const std::filesystem::path plugin_dir = runtime_dir / "dist" / "extensions" / folder;
  const auto plugin_package = read_json_file(plugin_dir / "package.json");
  if (!plugin_package) return false;
  const auto manifest = read_json_file(plugin_dir / "openclaw.plugin.json");
  if (!manifest) return false;

  const auto text_member = [](const json& value, const char* key) -> const std::string* {
    if (!value.is_object()) return nullptr;
    const auto it = value.find(key);
    return it != value.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
  };
  const std::string* name = text_member(*plugin_package, "name");
  if (!name || *name != package) return false;
  const std::string* version = text_member(*plugin_package, "version");
  if (!version || *version != *runtime_version) return false;
  const std::string* id = text_member(*manifest, "id");
  if (!id || *id != folder) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(plugin_dir / "index.js", ec);
}

// ---- The record of an installer at work ------------------------------------------------

struct InstallerRecord {
  pid_t guard = 0;
  std::uint64_t start_time = 0;
  std::string boot;
};

std::optional<InstallerRecord> read_installer_record(const std::filesystem::path& file) {
  auto text = read_regular_file(file, /*follow_links=*/false);
  if (!text) return std::nullopt;
  const json record = json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!record.is_object()) return std::nullopt;
  const auto pid = record.find("pid");
  const auto start = record.find("startTime");
  const auto boot = record.find("bootId");
  if (pid == record.end() || !pid->is_number_integer() || start == record.end() || !start->is_number_unsigned() ||
      boot == record.end() || !boot->is_string())
    return std::nullopt;
  const auto id = pid->get<std::int64_t>();
  if (id <= 1 || id > std::numeric_limits<pid_t>::max()) return std::nullopt;
  return InstallerRecord{static_cast<pid_t>(id), start->get<std::uint64_t>(), boot->get<std::string>()};
}

// Writes the record of the guard `guard` (just started): a start killed from here on leaves
// it for the next one.
void record_installer(const std::filesystem::path& file, pid_t guard) {
  const auto stat = read_process_stat(guard);
  if (!stat) return;
  const json record{{"pid", guard}, {"startTime", stat->start_time}, {"bootId", boot_id()}};
  (void)write_private_file(file, record.dump());
}

// The record's file, in the folder of the configuration the installer works on.
std::filesystem::path installer_record_file(const std::filesystem::path& config_path) {
  const std::filesystem::path home = config_path.has_parent_path() ? config_path.parent_path() : ".";
  return home / std::string(kPluginInstallRecordName);
}

// The runtime's own plug-in installer, `<node> <entry> plugins install <package> --force`.
// Its trouble (no program, a failed start or wait, a time-out, a non-zero exit) is only
// reported on stderr: a channel without its plug-in must not stop the gateway's start.
struct PluginInstaller {
  const std::filesystem::path& node;
  const std::filesystem::path& entry_script;
  const std::filesystem::path& config_path;
  std::string_view path_value;
  const CancelToken& start;
  std::chrono::steady_clock::duration max_wait;

  void install(const std::string& package, const std::string& platform) const {
    log_line(kPluginInstallTag,
             "ensure " + package + " (channels." + platform + ", config=" + config_path.string() + ")");
    const auto program = resolve_program(node, path_value);
    if (!program) {
      log_line(kPluginInstallTag,
               package + " spawn failed: spawn " + node.string() + ": " + os_error_text(ENOENT) + " — skip");
      return;
    }
    auto child = ChildProcess::spawn(spawn_options(*program, package));
    if (!child) {
      log_line(kPluginInstallTag, package + " spawn failed: " + child.error().joined() + " — skip");
      return;
    }
    const auto record = installer_record_file(config_path);
    record_installer(record, child->pid());
    struct Forget {
      const std::filesystem::path& file;
      ~Forget() { remove_quietly(file); }
    } forget{record};
    std::chrono::steady_clock::duration limit = max_wait;
    if (const auto remaining = start.remaining()) limit = std::min(limit, *remaining);
    auto waited = child->wait_with_output(&start, limit);
    if (waited) relay_output(*waited);
    if (!waited || !waited->status) {
      child->kill_group();
      (void)child->wait();
      const std::string why = waited ? "timed out" : "spawn failed: " + waited.error().joined();
      log_line(kPluginInstallTag, package + " " + why + " — skip");
      return;
    }
    const auto code = waited->status->code();
    if (code == 0) {
      log_line(kPluginInstallTag, package + " ok");
    } else {
      const std::string shown = code ? "Some(" + std::to_string(*code) + ")" : "None";
      log_line(kPluginInstallTag, package + " exit=" + shown + " — channels." + platform + " 可能不工作");
    }
  }

  // What the installer printed, each line as a line of this program's log: the installer's
  // output may quote anything a package or registry said, and the log helper keeps it to its
  // line.
  static void relay_output(const ChildOutputs& outputs) {
    for (const std::string* stream : {&outputs.out, &outputs.err}) {
      std::string_view rest = *stream;
      while (!rest.empty()) {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) log_line(kPluginInstallTag, line);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      }
    }
  }

  // The installer's process: the configuration and state it works on, no proxy, and its output
  // read by this program (relay_output).
  SpawnOptions spawn_options(const std::filesystem::path& program, const std::string& package) const {
    SpawnOptions options;
    options.program = program;
    options.args = {entry_script.string(), "plugins", "install", package, "--force"};
    options.environment = Environment::current();
    options.environment.set("PATH", path_value);
    options.environment.set("OPENCLAW_CONFIG_PATH", config_path.string());
    const std::filesystem::path config_dir =
        config_path.has_parent_path() ? config_path.parent_path() : std::filesystem::path("/");
    options.environment.set("OPENCLAW_STATE_DIR", (config_dir / "state").string());
    for (std::string_view proxy : kProxyVariables) options.environment.remove(proxy);
    options.stdout_to = ChildOutput::pipe();
    options.stderr_to = ChildOutput::pipe();
    // It writes the user's configuration: neither it nor anything it starts (npm and its
    // children) works on after this program was killed, beside the next start's own writes.
    // This thread waits for it.
    options.end_descendants_with_parent = true;
    return options;
  }
};

}  // namespace

void end_interrupted_plugin_installs(const std::filesystem::path& gateway_home) {
  const auto file = gateway_home / std::string(kPluginInstallRecordName);
  const auto record = read_installer_record(file);
  remove_quietly(file);
  if (!record || record->boot != boot_id()) return;
  // The session's id stays the guard's pid as long as any process of it lives: while the pid
  // names nobody, or still the guard itself, whoever is in that session is the installer's.
  if (const auto guard = read_process_stat(record->guard); guard && guard->start_time != record->start_time) return;
  for (pid_t pid : all_process_ids()) {
    if (pid <= 1 || pid == ::getpid()) continue;
    const auto stat = read_process_stat(pid);
    if (stat && stat->session == record->guard && runs_as_this_user(pid)) (void)::kill(pid, SIGKILL);
  }
}

std::optional<std::string_view> channel_plugin_id(std::string_view platform) {
  if (platform == "wecom") return "wecom-openclaw-plugin";
  if (platform == "feishu") return "feishu";
  return std::nullopt;
}

std::optional<std::string_view> channel_plugin_package(std::string_view platform) {
  if (platform == "wecom") return "@wecom/wecom-openclaw-plugin";
  if (platform == "feishu") return "@openclaw/feishu";
  return std::nullopt;
}

std::optional<std::string_view> channel_plugin_folder(std::string_view platform) {
  if (platform == "wecom") return "wecom-openclaw-plugin";
  if (platform == "feishu") return "feishu";
  return std::nullopt;
}

std::vector<std::string> channel_names(const nlohmann::json& channels) {
  std::vector<std::string> names;
  if (!channels.is_object()) return names;
  for (const auto& [key, value] : channels.items()) {
    if (key == "defaults" || key == "modelByChannel") continue;
    names.push_back(key);
  }
  return names;
}

std::vector<std::string> plugin_allow_list(const std::vector<MeChannel>& channels) {
  std::vector<std::string> allow{"korvex-llm-proxy"};
  for (const MeChannel& channel : channels) {
    const auto id = channel_plugin_id(channel.platform);
    if (id && std::find(allow.begin(), allow.end(), *id) == allow.end()) allow.emplace_back(*id);
  }
  return allow;
}

std::optional<nlohmann::json> channels_section(const std::optional<std::vector<MeChannel>>& channels) {
  if (!channels || channels->empty()) return std::nullopt;
  std::map<std::string, std::vector<const MeChannel*>> groups;  // ascending platform text
  std::set<std::pair<std::string, std::string>> accounts_taken;  // platform, accountId
  for (const MeChannel& channel : *channels) {
    // A setting's name is never a channel: written as one it would be read as that setting.
    if (std::find(std::begin(kReservedChannelNames), std::end(kReservedChannelNames), channel.platform) !=
        std::end(kReservedChannelNames))
      continue;
    // A later channel of an account already written would replace that account (its secrets):
    // the first stays as sent (channels_sync has refused and named the later one).
    if (!accounts_taken.emplace(channel.platform, channel.account_id).second) continue;
    groups[channel.platform].push_back(&channel);
  }
  if (groups.empty()) return std::nullopt;
  json section = json::object();
  for (const auto& [platform, group] : groups) section[platform] = platform_object(platform, group);
  return section;
}

Status ensure_channel_plugins_installed(const std::filesystem::path& node,
                                        const std::filesystem::path& entry_script,
                                        const std::filesystem::path& config_path,
                                        const std::vector<MeChannel>& channels,
                                        std::string_view path_value,
                                        const CancelToken& start,
                                        std::chrono::steady_clock::duration max_wait) {
  // What an installer of an earlier run left at work ends before another one starts.
  end_interrupted_plugin_installs(config_path.has_parent_path() ? config_path.parent_path() : ".");
  const PluginInstaller installer{node, entry_script, config_path, path_value, start, max_wait};
  const std::filesystem::path runtime_dir = entry_script.parent_path();
  std::set<std::string_view> handled;
  for (const MeChannel& channel : channels) {
    const auto package = channel_plugin_package(channel.platform);
    if (!package) {
      log_line(kPluginInstallTag, "platform " + channel.platform + " 无对应官方 plugin,skip");
      continue;
    }
    if (!handled.insert(*package).second) continue;
    const std::string package_text(*package);
    if (supplied_by_runtime(runtime_dir, *package, *channel_plugin_folder(channel.platform))) {
      log_line(kPluginInstallTag, package_text + " supplied by verified runtime; keep frozen dependencies");
      continue;
    }
    const auto runtime_version = runtime_package_version(runtime_dir);
    if (runtime_version && version_at_least_2026_10(*runtime_version)) {
      return fail("frozen runtime is missing matching bundled channel plugin " + package_text);
    }
    installer.install(package_text, channel.platform);
  }
  return {};
}

}  // namespace velmor
