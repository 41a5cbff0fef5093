// Agent workspace folders and their Markdown files.
#pragma once

#include <filesystem>
#include <string_view>

#include "velmor/base/result.h"
#include "velmor/provision/records.h"

namespace velmor {

// The agents root: <user root>/openclaw-agents. Only joins paths; creates nothing.
inline std::filesystem::path agents_workspace_root(const std::filesystem::path& user_root) {
  return user_root / "openclaw-agents";
}

// True for one plain folder name: not empty, not "." or "..", no "/", "\\" or NUL.
// Agent ids that are not are refused: they would place files outside the agents root.
bool is_plain_folder_name(std::string_view name);

// Writes `content` to `path` unless the file already holds exactly these bytes. The new
// file is written beside it and renamed into place, so a symlink there is replaced, not
// followed; a regular file there keeps its mode, and one that could not be written in place
// (read-only) is not replaced. Failure: "write <path>" over the system error.
Status write_if_changed(const std::filesystem::path& path, std::string_view content);

// Creates <agents root>/<agent id> and writes the agent's workspace files, in the order
// SOUL, AGENTS, IDENTITY (generated when not sent), USER, TOOLS (with the local device
// block), BOOTSTRAP, HEARTBEAT. Files whose text is not sent are left as they are.
// Failure: "非法 agent id: <id>", or "mkdir <folder>" / "write <file>" over the system error.
Status write_agent_workspace(const std::filesystem::path& agents_root, const MeAgent& agent);

// Clears what a killed program left in the agents' folders under `agents_root`: the temporary
// files of workspace files cut short between their write and their rename, and the skill
// installs cut short in each agent's "skills" folder (clear_interrupted_skill_installs). Only
// agent folders that are real folders of plain names (never through a link), and only what no
// other live process is writing; the caller makes sure this one is not (the start's lock).
void clear_interrupted_agent_writes(const std::filesystem::path& agents_root);

}  // namespace velmor
