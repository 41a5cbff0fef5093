#include "velmor/gateway/runtime_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "velmor/base/file_io.h"
#include "velmor/base/paths.h"
#include "velmor/base/private_files.h"
#include "velmor/base/text.h"
#include "velmor/base/unique_fd.h"
#include "velmor/process/process_table.h"
#include "velmor/process/process_tree.h"
#include "velmor/provision/install.h"

namespace velmor {
namespace {

constexpr std::string_view kGatewayEntryName = "openclaw.mjs";

// ---- Linux process tree ------------------------------------------------------------------

bool gone(pid_t pid) { return process_gone(pid); }

bool safe_target(pid_t pid) { return pid > 1 && pid != ::getpid(); }

constexpr auto kTreeGoneWait = std::chrono::seconds(5);

void kill_tree(pid_t pid) {
  if (!safe_target(pid)) return;
  std::set<pid_t> victims = descendants_of(pid);
  victims.erase(::getpid());
  victims.erase(1);
  const pid_t own_group = ::getpgrp();
  if (::getpgid(pid) == pid && pid != own_group) ::kill(-pid, SIGKILL);
  for (pid_t victim : victims) ::kill(victim, SIGKILL);
  ::kill(pid, SIGKILL);
  // Children forked while the tree was being killed.
  for (pid_t late : descendants_of(pid)) {
    if (safe_target(late) && victims.insert(late).second) ::kill(late, SIGKILL);
  }
  victims.insert(pid);
  // Wait a bounded time until the tree is gone, so that the next gateway does not race it.
  const auto until = std::chrono::steady_clock::now() + kTreeGoneWait;
  for (pid_t victim : victims) {
    while (!gone(victim) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The pid file's id, checked before any kill: never 0, 1, negative, this process or its
// group, and only a process that still looks like a gateway.
void kill_tree_from_pid_file(std::int32_t pid) {
  if (pid <= 1 || pid == ::getpid() || pid == ::getpgrp()) return;
  if (!looks_like_gateway(pid)) return;
  kill_tree(pid);
}

std::optional<std::string> read_proc_file(pid_t pid, const char* name) {
  auto content = read_regular_file("/proc/" + std::to_string(pid) + "/" + name);
  if (!content) return std::nullopt;
  return std::move(*content);
}

// ---- The gateway a start has not yet published -------------------------------------------

// When a process started, in clock ticks since boot (the 22nd field of /proc/<pid>/stat): with
// the pid and the boot, it names one process for good, whatever gets its pid later.
std::optional<std::uint64_t> process_start_time(pid_t pid) {
  auto stat = read_process_stat(pid);
  if (!stat) return std::nullopt;
  return stat->start_time;
}

struct StartingRecord {
  pid_t pid = 0;
  std::uint64_t start_time = 0;
  std::string boot_id;
};

std::optional<StartingRecord> parse_starting_record(std::string_view text) {
  auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return std::nullopt;
  const auto pid = json.find("pid");
  const auto start = json.find("startTime");
  const auto boot = json.find("bootId");
  if (pid == json.end() || !pid->is_number_integer() || start == json.end() || !start->is_number_unsigned() ||
      boot == json.end() || !boot->is_string())
    return std::nullopt;
  const auto id = pid->get<std::int64_t>();
  if (id <= 1 || id > std::numeric_limits<pid_t>::max()) return std::nullopt;
  return StartingRecord{static_cast<pid_t>(id), start->get<std::uint64_t>(), boot->get<std::string>()};
}

// Ends the recorded gateway with its group and descendants, only while its pid still names that
// very process. A pidfd taken before the checks names the process they looked at; it is stopped
// through that pidfd, so that it can neither end nor give its pid (and group) to another before
// its group and tree are killed.
void end_recorded_gateway(const StartingRecord& record) {
  if (!safe_target(record.pid) || record.pid == ::getpgrp()) return;
  UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, record.pid, 0)));
  if (!pidfd && errno == ESRCH) return;  // ended
  if (record.boot_id != boot_id() || process_start_time(record.pid) != record.start_time ||
      !runs_as_this_user(record.pid))
    return;
  if (pidfd) (void)::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGSTOP, nullptr, 0);
  kill_tree(record.pid);
}

}  // namespace

Result<std::filesystem::path> readable_runtime_dir() {
  VELMOR_TRY(auto dir, openclaw_runtime_dir());
  if (auto opened = open_private_dir_to_read(dir, dir.parent_path()); !opened) return std::unexpected(std::move(opened.error()));
  return dir;
}

std::optional<std::string> read_runtime_text(const std::filesystem::path& file) {
  auto text = read_regular_file(file);
  if (!text || !text_is_utf8(*text)) return std::nullopt;
  return std::move(*text);
}

std::optional<std::int32_t> parse_pid_text(std::string_view text) {
  text = trim_white(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > 2147483648LL) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > 2147483647LL || value < -2147483648LL) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::optional<std::uint16_t> parse_port_text(std::string_view text) {
  text = trim_white(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

Status publish_runtime_files(const std::filesystem::path& runtime_dir, std::uint16_t port, std::string_view token,
                             std::uint32_t pid, std::string_view user_key,
                             const std::function<void(std::string_view file)>& written_hook) {
  const std::pair<std::string_view, std::string> files[] = {
      {kPortFileName, std::to_string(port)},
      {kTokenFileName, std::string(token)},
      {kPidFileName, std::to_string(pid)},
      {kUserKeyFileName, std::string(user_key)},
  };
  Status written = create_private_dirs(runtime_dir);
  for (const auto& [name, content] : files) {
    if (!written) break;
    written = write_private_file(runtime_dir / std::string(name), content);
    if (!written) written = fail(std::move(written.error()).context("write " + std::string(name)));
    else if (written_hook) written_hook(name);
  }
  if (written) return {};
  // Half a set of files would name a gateway that is not there (or not the one named).
  for (const auto& [name, content] : files) remove_quietly(runtime_dir / std::string(name));
  return fail(std::move(written.error()).context("publish runtime files"));
}

std::optional<std::string> read_runtime_userkey() {
  auto dir = readable_runtime_dir();
  if (!dir) return std::nullopt;
  auto text = read_runtime_text(*dir / kUserKeyFileName);
  if (!text) return std::nullopt;
  std::string_view trimmed = trim_white(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

Status record_starting_gateway(const std::filesystem::path& runtime_dir, pid_t pid) {
  const std::string context = "record the starting gateway";
  auto start_time = process_start_time(pid);
  if (!start_time) return fail(context + ": process " + std::to_string(pid) + " not found");
  const nlohmann::json record{{"pid", pid}, {"startTime", *start_time}, {"bootId", boot_id()}};
  if (auto written = write_private_file(runtime_dir / std::string(kStartingFileName), record.dump()); !written)
    return fail(std::move(written.error()).context(context + ": write " + std::string(kStartingFileName)));
  return {};
}

void forget_starting_gateway(const std::filesystem::path& runtime_dir) {
  remove_quietly(runtime_dir / std::string(kStartingFileName));
}

bool unpublished_gateway_of_another_start(const std::filesystem::path& runtime_dir) {
  auto text = read_regular_file(runtime_dir / std::string(kStartingFileName), /*follow_links=*/false);
  if (!text) return false;
  auto record = parse_starting_record(*text);
  if (!record) return false;
  auto stat = read_process_stat(record->pid);
  if (!stat || stat->state == 'Z' || stat->start_time != record->start_time || record->boot_id != boot_id() ||
      !runs_as_this_user(record->pid))
    return false;
  // This process's own start (the gateway may run below a guard of its own): one of its ancestors.
  const pid_t self = ::getpid();
  for (int hops = 0; hops < 64 && stat && stat->parent > 1; ++hops) {
    if (stat->parent == self) return false;
    stat = read_process_stat(stat->parent);
  }
  return true;
}

void stop_unpublished_gateway(const std::filesystem::path& runtime_dir) {
  const auto file = runtime_dir / std::string(kStartingFileName);
  auto text = read_regular_file(file, /*follow_links=*/false);
  if (text) {
    if (auto record = parse_starting_record(*text)) end_recorded_gateway(*record);
  }
  remove_quietly(file);
}

void stop_runtime_in(const std::filesystem::path& runtime_dir) {
  auto text = read_runtime_text(runtime_dir / kPidFileName);
  if (!text) return;
  auto pid = parse_pid_text(*text);
  if (!pid) {
    remove_quietly(runtime_dir / kPidFileName);
    return;
  }
  kill_tree_from_pid_file(*pid);
  remove_quietly(runtime_dir / kPidFileName);
  remove_quietly(runtime_dir / kPortFileName);
  remove_quietly(runtime_dir / kTokenFileName);
  remove_quietly(runtime_dir / kUserKeyFileName);
}

RuntimeStatus stop_runtime_files() {
  auto runtime_dir = readable_runtime_dir();
  if (!runtime_dir) return std::unexpected(RuntimeError::io(std::move(runtime_dir.error())));
  const auto& dir = *runtime_dir;
  if (auto text = read_runtime_text(dir / kPidFileName)) {
    if (auto pid = parse_pid_text(*text)) kill_tree_from_pid_file(*pid);
  }
  remove_quietly(dir / kPidFileName);
  remove_quietly(dir / kPortFileName);
  remove_quietly(dir / kTokenFileName);
  return {};
}

void kill_process_tree(std::uint32_t pid) {
  if (pid > static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max())) return;
  kill_tree(static_cast<pid_t>(pid));
}

void stop_spawned_runtime(ChildProcess& child, std::optional<std::uint16_t> only_if_port) {
  if (child.valid()) {
    child.kill_group(SIGKILL);
    (void)child.wait();
  }
  // Files in a refused folder are not this program's to remove.
  auto dir = readable_runtime_dir();
  if (!dir) return;
  if (only_if_port) {
    auto text = read_runtime_text(*dir / kPortFileName);
    if (!text || parse_port_text(*text) != only_if_port) return;
  }
  remove_quietly(*dir / kPortFileName);
  remove_quietly(*dir / kTokenFileName);
}

namespace {

// The process's arguments, split at their NULs.
std::vector<std::string> proc_arguments(pid_t pid) {
  std::vector<std::string> args;
  auto cmdline = read_proc_file(pid, "cmdline");
  if (!cmdline) return args;
  for (std::string_view rest(*cmdline); !rest.empty();) {
    auto end = rest.find('\0');
    args.emplace_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return args;
}

// A variable of the environment the process was started with (/proc/<pid>/environ: a
// process's title, which the gateway changes, never reaches it).
std::optional<std::string> proc_environment_value(pid_t pid, std::string_view name) {
  auto environ_text = read_proc_file(pid, "environ");
  if (!environ_text) return std::nullopt;
  const std::string prefix = std::string(name) + "=";
  for (std::string_view rest(*environ_text); !rest.empty();) {
    auto end = rest.find('\0');
    std::string_view entry = rest.substr(0, end);
    if (entry.starts_with(prefix)) return std::string(entry.substr(prefix.size()));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return std::nullopt;
}

}  // namespace

bool looks_like_gateway(pid_t pid) {
  if (pid <= 0) return false;
  // Only a process of this user.
  struct stat owner {};
  if (::stat(("/proc/" + std::to_string(pid)).c_str(), &owner) != 0 || owner.st_uid != ::geteuid()) return false;
  std::error_code ec;
  const auto program = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  if (ec) return false;
  // An installed runtime's gateway is that runtime's own node: <korvex home>/openclaw/<version>/node.
  // The program the kernel runs is what tells it; its arguments do not, since the gateway gives
  // its process a title of its own (process.title), which overwrites them.
  if (auto root = install_root_dir()) {
    const auto canonical_root = std::filesystem::weakly_canonical(*root, ec);
    if (!ec && program.filename() == "node" && program.parent_path().parent_path() == canonical_root) return true;
  }
  // The developer runtime's gateway: a node running that runtime's entry script, told by its
  // arguments while they stand, or by the configuration this program gave it in its
  // environment (a file under this user's korvex home) once its title replaced them.
  if (!program.filename().string().starts_with("node")) return false;
  const auto args = proc_arguments(pid);
  if (args.size() == 3 && args[2] == "gateway") {
    const std::filesystem::path entry = std::filesystem::path(args[1]).lexically_normal();
    for (const auto& dir : dev_runtime_override()) {
      if (entry == (std::filesystem::path(dir) / "upstream" / "openclaw" / kGatewayEntryName).lexically_normal())
        return true;
    }
  }
  if (dev_runtime_override().empty()) return false;
  const auto config = proc_environment_value(pid, "OPENCLAW_CONFIG_PATH");
  const auto home = korvex_home();
  if (!config || !home) return false;
  const auto users = (*home / "users").lexically_normal();
  const auto config_path = std::filesystem::path(*config).lexically_normal();
  const auto relative = config_path.lexically_relative(users);
  return !relative.empty() && *relative.begin() != ".." && config_path.filename() == "openclaw.json";
}

}  // namespace velmor
