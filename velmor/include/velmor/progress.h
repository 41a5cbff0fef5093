// Progress of a runtime install, reported to the shell while a start runs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace velmor {

struct DownloadProgress {
  std::string phase;                   // "manifest", "downloading", "verifying", "extracting", "done"
  std::uint64_t downloaded = 0;        // bytes while downloading, else a step count
  std::uint64_t total = 0;             // same unit; 0 when unknown
  std::optional<std::string> message;  // null on the wire when absent
};

// Called from the start's worker thread; must not block.
using ProgressCallback = std::function<void(DownloadProgress)>;

}  // namespace velmor
