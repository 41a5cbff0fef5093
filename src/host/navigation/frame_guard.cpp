#include "host/navigation/frame_guard.h"

#include <algorithm>

#include "host/navigation/navigation_policy.h"

namespace korvex::host::navigation {

std::string_view reason_name(FrameRefusalReason reason) {
  return reason == FrameRefusalReason::kLocalFile ? "local-file" : "ended-twice";
}

FrameGuard::FrameGuard(std::vector<std::string> frame_origins) : frame_origins_(std::move(frame_origins)) {}

void FrameGuard::load_admitted(std::string_view uri) {
  std::string origin = web_origin(uri);
  if (origin.empty()) return;
  const auto counted = std::ranges::find(under_way_, origin, &std::pair<std::string, long>::first);
  if (counted != under_way_.end()) {
    ++counted->second;
  } else {
    // Few entries: only the frame origins' loads are let go.
    under_way_.emplace_back(std::move(origin), 1);
  }
}

void FrameGuard::document_arrived(std::string_view uri) {
  const std::string origin = web_origin(uri);
  if (origin.empty()) return;
  const auto counted = std::ranges::find(under_way_, origin, &std::pair<std::string, long>::first);
  if (counted != under_way_.end() && counted->second > 0) --counted->second;
}

void FrameGuard::page_replaced() { under_way_.clear(); }

void FrameGuard::local_file_refused() { local_file_refused_ = true; }

void FrameGuard::refuse(const std::string& origin, FrameRefusalReason reason, FrameEndVerdict& verdict) {
  if (refusal(origin)) return;
  refused_.push_back({origin, reason});
  verdict.refused.push_back({origin, reason});
}

FrameEndVerdict FrameGuard::web_process_ended() {
  FrameEndVerdict verdict;
  for (const auto& [origin, loads] : under_way_) {
    if (loads > 0) verdict.under_way.push_back(origin);
  }
  under_way_.clear();
  const bool local_file = std::exchange(local_file_refused_, false);
  if (verdict.under_way.empty()) {
    verdict.ends_from_frames = ends_from_frames_;
    return verdict;
  }
  verdict.ends_from_frames = ++ends_from_frames_;
  if (local_file) {
    for (const std::string& origin : verdict.under_way) refuse(origin, FrameRefusalReason::kLocalFile, verdict);
  }
  if (ends_from_frames_ >= 2) {
    for (const std::string& origin : verdict.under_way) refuse(origin, FrameRefusalReason::kEndedTwice, verdict);
    for (const std::string& origin : frame_origins_) refuse(origin, FrameRefusalReason::kEndedTwice, verdict);
  }
  return verdict;
}

std::optional<FrameRefusalReason> FrameGuard::refusal(std::string_view origin) const {
  const auto found = std::ranges::find(refused_, origin, &RefusedFrameOrigin::origin);
  if (found == refused_.end()) return std::nullopt;
  return found->reason;
}

}  // namespace korvex::host::navigation
