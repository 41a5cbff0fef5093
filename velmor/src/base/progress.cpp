#include "velmor/base/progress.h"

#include <utility>

namespace velmor {

void invoke_progress_callback(const ProgressCallback& progress, std::string_view phase,
                              std::uint64_t downloaded, std::uint64_t total,
                              std::optional<std::string_view> message) {
  if (!progress) return;
  DownloadProgress report;
  report.phase = std::string(phase);
  report.downloaded = downloaded;
  report.total = total;
  if (message) report.message = std::string(*message);
  // A failing callback does not stop the install (and must not unwind through libcurl).
  try {
    progress(std::move(report));
  } catch (...) {
  }
}

}  // namespace velmor
