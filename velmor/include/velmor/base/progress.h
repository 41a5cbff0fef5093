// Progress of a runtime install, reported to the shell while a start runs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmor {

struct DownloadProgress {
  std::string phase;                   // "manifest", "downloading", "verifying", "extracting", "done"
  std::uint64_t downloaded = 0;        // bytes while downloading, else a step count
  std::uint64_t total = 0;             // same unit; 0 when unknown
  std::optional<std::string> message;  // null on the wire when absent
};

// Called from the start's worker thread; must not block.
using ProgressCallback = std::function<void(DownloadProgress)>;

// Calls `progress` once with a fresh report; does nothing when it is empty. A callback that
// throws is ignored: it must not stop the install or unwind through a transfer.
void invoke_progress_callback(const ProgressCallback& progress, std::string_view phase,
                              std::uint64_t downloaded, std::uint64_t total,
                              std::optional<std::string_view> message = std::nullopt);

}  // namespace velmor
