#include "velmor/provision/agent_workspace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "velmor/base/file_io.h"
#include "velmor/base/private_files.h"
#include "velmor/base/text.h"
#include "velmor/process/child_process.h"
#include "velmor/provision/skill_archive.h"

namespace fs = std::filesystem;

namespace velmor {
namespace {

#if defined(__x86_64__)
constexpr std::string_view kArch = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view kArch = "aarch64";
#elif defined(__i386__)
constexpr std::string_view kArch = "x86";
#elif defined(__riscv) && __riscv_xlen == 64
constexpr std::string_view kArch = "riscv64";
#else
constexpr std::string_view kArch = "unknown";
#endif
constexpr std::string_view kOs = "linux";

// The files of a workspace, in the order they are written.
constexpr std::string_view kWorkspaceFiles[] = {"SOUL.md",  "AGENTS.md",    "IDENTITY.md", "USER.md",
                                                "TOOLS.md", "BOOTSTRAP.md", "HEARTBEAT.md"};
constexpr std::string_view kTempInfix = ".tmp-";

// ".<file name>.tmp-<pid>-<n>": where a workspace file is written before its rename.
std::string temp_name(const fs::path& path, unsigned number) {
  return "." + path.filename().string() + std::string(kTempInfix) + std::to_string(::getpid()) + "-" +
         std::to_string(number);
}

// The writer's pid of such a name of one of the workspace files, when it is one.
std::optional<pid_t> temp_name_writer(std::string_view name) {
  if (!name.starts_with('.')) return std::nullopt;
  name.remove_prefix(1);
  for (std::string_view file : kWorkspaceFiles) {
    if (!name.starts_with(file) || !name.substr(file.size()).starts_with(kTempInfix)) continue;
    std::string_view rest = name.substr(file.size() + kTempInfix.size());
    const auto dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 9 || dash + 1 == rest.size()) return std::nullopt;
    pid_t pid = 0;
    for (std::size_t i = 0; i < rest.size(); ++i) {
      if (i == dash) continue;
      if (rest[i] < '0' || rest[i] > '9') return std::nullopt;
      if (i < dash) pid = pid * 10 + (rest[i] - '0');
    }
    if (pid <= 0) return std::nullopt;
    return pid;
  }
  return std::nullopt;
}

// The names in a folder (none when it cannot be listed).
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  if (DIR* listing = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(listing)) names.emplace_back(entry->d_name);
    ::closedir(listing);
  }
  return names;
}

bool is_real_folder(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Writes a sibling temporary file and renames it over `path`: readers never see half a
// file, and a symlink at `path` is replaced rather than followed. A regular file already
// there is replaced only when it could be written in place (a read-only file stays as it
// is and the write fails with the system's error), and the new file keeps its owner's bits
// of the old mode; a new file is 0600. Nobody else reads an agent's files.
Status replace_file(const fs::path& path, std::string_view content) {
  struct stat existing {};
  const bool replaces_file = ::lstat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  if (replaces_file) {
    const int probe = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (probe < 0) return fail(os_error(errno));
    ::close(probe);
  }
  static std::atomic<unsigned> counter{0};
  ReplaceOptions how;
  how.temp = path.parent_path() / temp_name(path, counter.fetch_add(1));
  how.mode = replaces_file ? (existing.st_mode & 0700) : 0600;
  auto replaced = replace_file_whole(path, content, how);
  if (!replaced) return fail(os_error(replaced.error().code));
  return {};
}

std::string generated_identity(const MeAgent& agent) {
  std::string text = "# IDENTITY\n";
  text += "Name: " + agent.name + "\n";
  if (agent.emoji) text += "Emoji: " + *agent.emoji + "\n";
  if (agent.vibe) text += "Tagline: " + *agent.vibe + "\n";
  if (agent.description) text += "\n" + *agent.description + "\n";
  return text;
}

std::string tools_text(const std::optional<std::string>& tools_md) {
  std::string text = tools_md.value_or("");
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += "\n## Local Device (auto)\n\n";
  text += "- OS: " + std::string(kOs) + " / " + std::string(kArch) + "\n";
  if (auto tz = unicode_env("TZ"); tz && !tz->empty()) text += "- Timezone: " + *tz + "\n";
  std::string user;
  if (auto value = unicode_env("USER")) user = *value;
  else if (auto fallback = unicode_env("USERNAME")) user = *fallback;
  if (!user.empty()) text += "- User: " + user + "\n";
  return text;
}

}  // namespace

bool is_plain_folder_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool is_acceptable_agent_id(std::string_view id) { return is_plain_folder_name(id) && is_plain_text(id); }

Status write_if_changed(const fs::path& path, std::string_view content) {
  // A FIFO in the file's place is opened without waiting for a writer and then refused.
  if (auto current = read_regular_file(path, /*follow_links=*/false); current && *current == content) return {};
  auto written = replace_file(path, content);
  if (!written) return fail(std::move(written.error()).context("write " + path.string()));
  return {};
}

void clear_interrupted_agent_writes(const fs::path& agents_root) {
  const pid_t self = ::getpid();
  for (const auto& id : names_in(agents_root)) {
    const fs::path folder = agents_root / id;
    if (!is_plain_folder_name(id) || !is_real_folder(folder)) continue;
    for (const auto& name : names_in(folder)) {
      const auto writer = temp_name_writer(name);
      if (!writer || (*writer != self && process_exists(*writer))) continue;
      struct stat info {};
      if (::lstat((folder / name).c_str(), &info) == 0 && S_ISREG(info.st_mode)) remove_quietly(folder / name);
    }
    if (is_real_folder(folder / "skills")) clear_interrupted_skill_installs(folder / "skills");
  }
}

Status write_agent_workspace(const fs::path& agents_root, const MeAgent& agent) {
  if (!is_acceptable_agent_id(agent.id)) return fail("非法 agent id: " + quoted_name(agent.id));
  const fs::path folder = agents_root / agent.id;
  // The agents root is a private folder of this user (the one rule: never a folder of another
  // user, nor reached through a link of one). A symlink in the agent's own place would lead
  // the files elsewhere: it is refused, whoever made it.
  if (auto root = make_private_dir(agents_root); !root)
    return fail(std::move(root.error()).context("mkdir " + folder.string()));
  struct stat place {};
  if (::lstat(folder.c_str(), &place) == 0 && !S_ISDIR(place.st_mode))
    return fail(os_error(ENOTDIR).context("mkdir " + folder.string()));
  if (auto created = make_private_dir(folder); !created)
    return fail(std::move(created.error()).context("mkdir " + folder.string()));

  const AgentWorkspace& ws = agent.workspace;
  if (ws.soul_md) VELMOR_TRY_STATUS(write_if_changed(folder / "SOUL.md", *ws.soul_md));
  if (ws.agents_md) VELMOR_TRY_STATUS(write_if_changed(folder / "AGENTS.md", *ws.agents_md));
  VELMOR_TRY_STATUS(write_if_changed(folder / "IDENTITY.md", ws.identity_md ? *ws.identity_md : generated_identity(agent)));
  if (ws.user_md) VELMOR_TRY_STATUS(write_if_changed(folder / "USER.md", *ws.user_md));
  VELMOR_TRY_STATUS(write_if_changed(folder / "TOOLS.md", tools_text(ws.tools_md)));
  if (ws.bootstrap_md) VELMOR_TRY_STATUS(write_if_changed(folder / "BOOTSTRAP.md", *ws.bootstrap_md));
  if (ws.heartbeat_md) VELMOR_TRY_STATUS(write_if_changed(folder / "HEARTBEAT.md", *ws.heartbeat_md));
  return {};
}

}  // namespace velmor
