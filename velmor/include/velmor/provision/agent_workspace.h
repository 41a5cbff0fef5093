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

// An agent id this program takes: one plain folder name (is_plain_folder_name) that is also
// plain text (is_plain_text: well-formed UTF-8 without control, line-break or bidirectional
// characters), so that it names its folder, its log lines and its entry as the platform
// meant. Other agents are refused: no workspace, no entry in openclaw.json.
bool is_acceptable_agent_id(std::string_view id);

// Writes `content` to `path` unless the file already holds exactly these bytes. The new
// file is written beside it and renamed into place, so a symlink there is replaced, not
// followed; a regular file there keeps its mode, and one that could not be written in place
// (read-only) is not replaced. Failure: "write <path>" over the system error.
Status write_if_changed(const std::filesystem::path& path, std::string_view content);

// Creates <agents root>/<agent id> and writes the agent's workspace files, in the order
// SOUL, AGENTS, IDENTITY (generated when not sent), USER, TOOLS (with the local device
// block), BOOTSTRAP, HEARTBEAT. Files whose text is not sent are left as they are.
// The agents root and the agent's folder follow the private-folder rule (make_private_dir): a
// folder of another user, or a link that leads to one, is refused and nothing is written
// through it; a link in the agent's own place is refused too.
// Failure: "非法 agent id: <id as quoted_name shows it>", or "mkdir <folder>" / "write <file>"
// over the system error.
Status write_agent_workspace(const std::filesystem::path& agents_root, const MeAgent& agent);

// Clears what a killed program left in the agents' folders under `agents_root`: the temporary
// files of workspace files cut short between their write and their rename, and the skill
// installs cut short in each agent's "skills" folder (clear_interrupted_skill_installs). Only
// agent folders that are real folders of plain names (never through a link), and only what no
// other live process is writing; the caller makes sure this one is not (the start's lock).
void clear_interrupted_agent_writes(const std::filesystem::path& agents_root);

}  // namespace velmor
