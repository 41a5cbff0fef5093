#include "host/navigation/frame_guard.h"

#include <algorithm>

#include "host/navigation/navigation_policy.h"

namespace korvex::host::navigation {

namespace {

// The distinct origins of a map's values, in the order first met.
std::vector<std::string> origins_of(const std::map<std::uint64_t, std::string>& entries,
                                    std::vector<std::string> origins = {}) {
  for (const auto& [key, origin] : entries) {
    if (std::ranges::find(origins, origin) == origins.end()) origins.push_back(origin);
  }
  return origins;
}

}  // namespace

std::string_view reason_name(FrameRefusalReason reason) {
  switch (reason) {
    case FrameRefusalReason::kLocalFile: return "local-file";
    case FrameRefusalReason::kEndedTwice: return "ended-twice";
    case FrameRefusalReason::kNotAnswering: return "not-answering";
  }
  return "ended-twice";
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

void FrameGuard::frame_load_started(std::uint64_t load, std::string_view uri) {
  std::string origin = web_origin(uri);
  if (!origin.empty()) live_loads_[load] = std::move(origin);
}

void FrameGuard::frame_load_answered(std::uint64_t load) {
  live_loads_.erase(load);
  word_loads_.erase(load);
}

// A load of the word's stays its: a redirect to a file: address fails its load right before the
// web process ends.
void FrameGuard::frame_load_failed(std::uint64_t load) { live_loads_.erase(load); }

void FrameGuard::frame_document(std::uint64_t frame, std::string_view uri) {
  std::string origin = web_origin(uri);
  if (origin.empty()) {
    frames_.erase(frame);
  } else {
    frames_[frame] = std::move(origin);
  }
}

void FrameGuard::frame_gone(std::uint64_t frame) { frames_.erase(frame); }

void FrameGuard::page_replaced() {
  under_way_.clear();
  live_loads_.clear();
  word_loads_.clear();
  frames_.clear();
}

void FrameGuard::local_file_refused() { word_loads_.insert(live_loads_.begin(), live_loads_.end()); }

void FrameGuard::refuse(const std::string& origin, FrameRefusalReason reason, FrameEndVerdict& verdict) {
  if (refusal(origin)) return;
  refused_.push_back({origin, reason});
  verdict.refused.push_back({origin, reason});
}

FrameEndVerdict FrameGuard::web_process_ended(WebProcessEnd why) {
  FrameEndVerdict verdict;
  for (const auto& [origin, loads] : under_way_) {
    if (loads > 0) verdict.under_way.push_back(origin);
  }
  const std::vector<std::string> word = origins_of(word_loads_);
  if (why == WebProcessEnd::kNotAnswering) verdict.in_the_page = origins_of(frames_, origins_of(live_loads_));
  under_way_.clear();
  live_loads_.clear();
  word_loads_.clear();
  frames_.clear();
  if (!verdict.under_way.empty()) ++ends_from_frames_;
  verdict.ends_from_frames = ends_from_frames_;
  for (const std::string& origin : word) refuse(origin, FrameRefusalReason::kLocalFile, verdict);
  for (const std::string& origin : verdict.in_the_page) refuse(origin, FrameRefusalReason::kNotAnswering, verdict);
  if (!verdict.under_way.empty() && ends_from_frames_ >= 2) {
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
