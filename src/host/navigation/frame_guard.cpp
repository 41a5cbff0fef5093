#include "host/navigation/frame_guard.h"

#include <glib.h>

#include <algorithm>

#include "host/navigation/navigation_policy.h"

namespace korvex::host::navigation {

namespace {

// The distinct sites of a map's values, in the order first met, after those given.
std::vector<FrameSite> sites_of(const std::map<std::uint64_t, FrameSite>& entries, std::vector<FrameSite> sites = {}) {
  for (const auto& [key, site] : entries) {
    if (std::ranges::find(sites, site) == sites.end()) sites.push_back(site);
  }
  return sites;
}

// The first value of the query parameter "site", decoded; empty when there is none.
std::string site_parameter(std::string_view uri) {
  const std::string text(uri);
  GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED_QUERY, nullptr);
  if (parsed == nullptr) return {};
  std::string site;
  if (const char* query = g_uri_get_query(parsed)) {
    GUriParamsIter params;
    // As a page reads it (URLSearchParams): "+" is a space.
    g_uri_params_iter_init(&params, query, -1, "&", G_URI_PARAMS_WWW_FORM);
    char* name = nullptr;
    char* value = nullptr;
    bool found = false;
    while (!found && g_uri_params_iter_next(&params, &name, &value, nullptr)) {
      if (name != nullptr && std::string_view(name) == "site" && value != nullptr) {
        site = value;
        found = true;
      }
      g_free(name);
      g_free(value);
    }
  }
  g_uri_unref(parsed);
  return site;
}

}  // namespace

FrameSite frame_site(std::string_view uri) {
  std::string origin = web_origin(uri);
  if (origin.empty()) return {};
  return {std::move(origin), site_parameter(uri)};
}

std::string_view reason_name(FrameRefusalReason reason) {
  switch (reason) {
    case FrameRefusalReason::kLocalFile: return "local-file";
    case FrameRefusalReason::kEndedTwice: return "ended-twice";
    case FrameRefusalReason::kNotAnswering: return "not-answering";
    case FrameRefusalReason::kEnded: return "ended";
  }
  return "ended-twice";
}

bool held_until_asked(FrameRefusalReason reason) {
  return reason == FrameRefusalReason::kNotAnswering || reason == FrameRefusalReason::kEnded;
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
  FrameSite site = frame_site(uri);
  if (!site.origin.empty()) live_loads_[load] = std::move(site);
}

void FrameGuard::frame_load_answered(std::uint64_t load) {
  live_loads_.erase(load);
  word_loads_.erase(load);
}

// A load of the word's stays its: a redirect to a file: address fails its load right before the
// web process ends.
void FrameGuard::frame_load_failed(std::uint64_t load) { live_loads_.erase(load); }

void FrameGuard::frame_document(std::uint64_t frame, std::string_view uri, std::string_view parent_origin) {
  FrameSite site = frame_site(uri);
  if (!site.origin.empty()) {
    frames_[frame] = {std::move(site), false};
    return;
  }
  // A document of no server's: its parent site's, when a web origin is above it. Else, for a data:
  // or blob: document in a frame that showed a site's page before, that page led it there (a
  // preview that moves its own frame there; the app page never does): it stays that site's. Else
  // (about:blank, as the app page clears a frame) it is the app page's own frame.
  std::string parent = web_origin(parent_origin);
  const bool page_made = uri.starts_with("data:") || uri.starts_with("blob:");
  if (!parent.empty()) {
    frames_[frame] = {{std::move(parent), {}}, true};
  } else if (!page_made) {
    frames_.erase(frame);
  }
}

void FrameGuard::frame_gone(std::uint64_t frame) { frames_.erase(frame); }

void FrameGuard::app_frames(const std::vector<std::string>& uris) {
  std::vector<FrameSite> sites;
  for (const std::string& uri : uris) {
    FrameSite site = frame_site(uri);
    if (!site.origin.empty() && std::ranges::find(sites, site) == sites.end()) sites.push_back(std::move(site));
  }
  app_sites_ = std::move(sites);
}

FrameSite FrameGuard::vouched(const FrameSite& site) const {
  if (site.site.empty() || !app_sites_ || std::ranges::find(*app_sites_, site) != app_sites_->end()) return site;
  return {site.origin, {}};
}

void FrameGuard::page_replaced() {
  if (app_sites_) app_sites_->clear();  // the new document has framed nothing yet
  under_way_.clear();
  live_loads_.clear();
  word_loads_.clear();
  frames_.clear();
}

void FrameGuard::local_file_refused() { word_loads_.insert(live_loads_.begin(), live_loads_.end()); }

void FrameGuard::refuse(const FrameSite& site, FrameRefusalReason reason, FrameEndVerdict& verdict) {
  // Refused already, as a site of its own or with its whole origin: it stays as it was, but for a
  // hold that a refusal for the run outweighs (the user's asking must not lift that one).
  if (const RefusedFrameOrigin* existing = refused(site.origin, site.site)) {
    if (!held_until_asked(existing->reason) || held_until_asked(reason)) return;
    if (existing->origin == site.origin && existing->site == site.site) {
      std::erase_if(refused_, [&](const RefusedFrameOrigin& entry) { return &entry == existing; });
    }
  }
  refused_.push_back({site.origin, reason, site.site});
  verdict.refused.push_back({site.origin, reason, site.site});
}

std::vector<FrameSite> FrameGuard::blamed(const FrameSite& named_by_address) const {
  const FrameSite site = vouched(named_by_address);
  if (!site.site.empty()) return {site};
  // The named sites of the origin in the page: of its frames' documents and of its loads under way.
  std::vector<FrameSite> named;
  const auto add = [&](const FrameSite& address_site) {
    const FrameSite candidate = vouched(address_site);
    if (candidate.origin == site.origin && !candidate.site.empty() && std::ranges::find(named, candidate) == named.end())
      named.push_back(candidate);
  };
  for (const auto& [frame, present] : frames_) add(present.site);
  for (const auto& [load, under_way] : live_loads_) add(under_way);
  // None in the page names one (a preview moved its frame elsewhere): the sites the app page framed.
  if (named.empty() && app_sites_) {
    for (const FrameSite& framed : *app_sites_) add(framed);
  }
  if (named.empty()) named.push_back(site);
  return named;
}

std::vector<FrameSite> FrameGuard::blamed(const std::vector<FrameSite>& sites) const {
  std::vector<FrameSite> all;
  for (const FrameSite& site : sites) {
    for (FrameSite& one : blamed(site)) {
      if (std::ranges::find(all, one) == all.end()) all.push_back(std::move(one));
    }
  }
  return all;
}

std::vector<FrameSite> FrameGuard::sites_in_the_page() const {
  std::vector<FrameSite> sites = sites_of(live_loads_);
  for (const auto& [frame, present] : frames_) {
    if (std::ranges::find(sites, present.site) == sites.end()) sites.push_back(present.site);
  }
  return blamed(sites);
}

FrameEndVerdict FrameGuard::web_process_ended(WebProcessEnd why) {
  FrameEndVerdict verdict;
  for (const auto& [origin, loads] : under_way_) {
    if (loads > 0) verdict.under_way.push_back(origin);
  }
  const std::vector<FrameSite> word = blamed(sites_of(word_loads_));
  const std::vector<FrameSite> in_the_page = sites_in_the_page();
  for (const FrameSite& site : in_the_page) {
    if (std::ranges::find(verdict.in_the_page, site.origin) == verdict.in_the_page.end())
      verdict.in_the_page.push_back(site.origin);
  }
  under_way_.clear();
  live_loads_.clear();
  word_loads_.clear();
  frames_.clear();
  if (!verdict.under_way.empty()) ++ends_from_frames_;
  verdict.ends_from_frames = ends_from_frames_;
  // Refusals for the run first: a hold of the same sites then adds nothing.
  for (const FrameSite& site : word) refuse(site, FrameRefusalReason::kLocalFile, verdict);
  if (!verdict.under_way.empty() && ends_from_frames_ >= 2) {
    for (const std::string& origin : verdict.under_way) refuse({origin, {}}, FrameRefusalReason::kEndedTwice, verdict);
    for (const std::string& origin : frame_origins_) refuse({origin, {}}, FrameRefusalReason::kEndedTwice, verdict);
  }
  const FrameRefusalReason held =
      why == WebProcessEnd::kNotAnswering ? FrameRefusalReason::kNotAnswering : FrameRefusalReason::kEnded;
  for (const FrameSite& site : in_the_page) refuse(site, held, verdict);
  return verdict;
}

bool FrameGuard::site_frames_in_page() const { return !frames_.empty() || !live_loads_.empty(); }

std::optional<FrameRefusalReason> FrameGuard::release(std::string_view uri) {
  const FrameSite site = frame_site(uri);
  if (site.origin.empty()) return std::nullopt;
  // The site's own hold, then its whole origin's: whichever applies, until none does.
  while (const RefusedFrameOrigin* entry = refused(site.origin, site.site)) {
    if (!held_until_asked(entry->reason)) return entry->reason;
    std::erase_if(refused_, [&](const RefusedFrameOrigin& kept) { return &kept == entry; });
  }
  return std::nullopt;
}

const RefusedFrameOrigin* FrameGuard::refused(std::string_view origin, std::string_view site) const {
  // The site's own refusal first (what its own pages did), then its whole origin's.
  for (const bool own : {true, false}) {
    if (own && site.empty()) continue;
    for (const RefusedFrameOrigin& entry : refused_) {
      if (entry.origin == origin && entry.site == (own ? site : std::string_view())) return &entry;
    }
  }
  return nullptr;
}

std::optional<FrameRefusalReason> FrameGuard::refusal(std::string_view origin, std::string_view site) const {
  const RefusedFrameOrigin* entry = refused(origin, site);
  if (entry == nullptr) return std::nullopt;
  return entry->reason;
}

const RefusedFrameOrigin* FrameGuard::refused_for(std::string_view uri) const {
  const FrameSite site = frame_site(uri);
  if (site.origin.empty()) return nullptr;
  return refused(site.origin, site.site);
}

std::optional<FrameRefusalReason> FrameGuard::refusal_of(std::string_view uri) const {
  const RefusedFrameOrigin* entry = refused_for(uri);
  if (entry == nullptr) return std::nullopt;
  return entry->reason;
}

}  // namespace korvex::host::navigation
