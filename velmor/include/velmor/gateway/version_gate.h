// The version gate between the two gateway runtime generations.
// Runtimes of version 2026.10 or later ("new runtimes") get the roster form of
// openclaw.json, a longer start-up limit, refuse channel plug-ins they do not bring
// themselves, and may need the guarded history migration.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "velmor/base/result.h"

namespace velmor {

// The error when a developer runtime's package.json cannot supply a version string.
inline constexpr std::string_view kDevVersionRequiredError =
    "dev runtime package version is required for agent config";

// True when `version` is 2026.10 or later. The developer runtime's version "dev" takes the top-level "version"
// string of package.json in the folder holding `entry_script`; failing that, the
// call ends with kDevVersionRequiredError. Nothing is cached.
Result<bool> is_runtime_2026_10(std::string_view version, const std::filesystem::path& entry_script);

// The top-level "version" string of package.json in `runtime_dir` (the folder holding the
// runtime's entry script); none when the folder is empty, the file is missing or not JSON,
// or the version is not a string.
std::optional<std::string> runtime_package_version(const std::filesystem::path& runtime_dir);

// The number rule alone, for a version text that is already known (no "dev" lookup):
// leading "v"s removed, major.minor compared against 2026.10. Unreadable versions are false.
bool version_at_least_2026_10(std::string_view version);

// Reads one version piece as an unsigned 32-bit decimal number (digits only, one
// optional leading "+"). Empty text, other characters and overflow do not read.
bool parse_version_piece(std::string_view piece, std::uint32_t& out);

}  // namespace velmor
