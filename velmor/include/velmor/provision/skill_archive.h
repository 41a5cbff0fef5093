// Skill archives: fetching a skill ZIP from the platform, checking its size and SHA-256,
// unpacking it into a staging folder beside the skill, marking it with
// ".korvex-store.json" and moving it into place by one rename.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "velmor/base/result.h"
#include "velmor/provision/records.h"

namespace velmor {

inline constexpr std::string_view kInstallMarkerFileName = ".korvex-store.json";
inline constexpr std::string_view kStoreOrigin = "store";

struct SkillArchiveLimits {
  std::chrono::nanoseconds timeout = std::chrono::seconds(60);  // the whole download
  std::uint64_t max_archive_bytes = 67108864;                   // 64 MiB; exactly this is accepted
  std::uint64_t max_unpacked_bytes = std::uint64_t{1} << 30;    // 1 GiB over all entries
  std::size_t max_entries = 100000;
};

// <user root>/.openclaw/state/skills
std::filesystem::path skills_home_dir(const std::filesystem::path& user_root);


// One or more ASCII letters, digits, "-" and "_".
bool is_valid_skill_slug(std::string_view slug);

// The archive URL itself when it starts with "http", else the base URL without trailing
// "/" followed by the archive URL.
std::string skill_archive_request_url(std::string_view base_url, std::string_view archive_url);

// The marker of a skill folder, or none on any failure (missing, unreadable, malformed).
std::optional<InstallMarker> read_install_marker(const std::filesystem::path& skill_dir);

// The marker file's text: pretty JSON, keys slug, sha256, origin, no trailing newline.
std::string install_marker_json(const InstallMarker& marker);

// Unpacks `archive` (ZIP bytes) into <destination>/<slug>, replacing an older folder only
// once the new one is complete and marked.
Status install_skill_zip(std::string_view archive, const std::filesystem::path& destination, std::string_view slug,
                         std::string_view digest, std::string_view origin, const SkillArchiveLimits& limits = {});

// Clears what installs into `destination` left there when their program was killed: a
// staging folder ".tmp-<slug>-<pid>" is removed; a copy moved aside ".old-<slug>-<pid>" is put
// back when no folder of the slug is there (the kill came between the install's two renames)
// and removed otherwise. Only folders of those names with a valid slug, and none whose pid is
// a live process other than this one; the caller makes sure that no install of this process
// runs meanwhile (the start's lock, under which every install runs). Links are never followed.
void clear_interrupted_skill_installs(const std::filesystem::path& destination);

// Fetches the archive from the platform and installs it with origin "store". The token and
// enterprise id go only to the platform's own origin.
Status install_skill_archive(std::string_view base_url, std::string_view token,
                             const std::optional<std::string>& enterprise_id,
                             const std::filesystem::path& destination, std::string_view slug,
                             std::string_view archive_url, const std::optional<std::string>& expected_digest,
                             const SkillArchiveLimits& limits = {});

}  // namespace velmor
