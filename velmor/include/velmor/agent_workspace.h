// Agent workspace folders and their Markdown files.
#pragma once

#include <filesystem>
#include <string_view>

#include "velmor/records.h"
#include "velmor/result.h"

namespace velmor {

// The agents root: <user root>/openclaw-agents. Only joins paths; creates nothing.
inline std::filesystem::path agents_workspace_root(const std::filesystem::path& user_root) {
  return user_root / "openclaw-agents";
}

// Writes `content` to `path` unless the file already holds exactly these bytes.
// Failure: "write <path>" over the system error.
Status write_if_changed(const std::filesystem::path& path, std::string_view content);

// Creates <agents root>/<agent id> and writes the agent's workspace files.
// Failure: "mkdir <folder>" or "write <file>" over the system error.
Status write_agent_workspace(const std::filesystem::path& agents_root, const MeAgent& agent);

}  // namespace velmor
