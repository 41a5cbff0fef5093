// Gateway runtime install: picks the runtime folder a gateway start runs from.
//
// In order of preference: the developer runtime named by KORVEX_OPENCLAW_DEV_PATH;
// the version named by the platform's runtime manifest (cached when its digest
// still matches, else downloaded with resume, verified and unpacked); or, when
// the manifest cannot be had, the newest complete runtime already installed.
// Everything lives under the install root `<home>/.korvex/openclaw`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmor/base/cancel.h"
#include "velmor/base/progress.h"
#include "velmor/base/result.h"

namespace velmor {

// Platform segment of the manifest URL for this build of the desktop app.
inline constexpr std::string_view kRuntimePlatformSegment = "linux-x64";
// Value of the manifest request's `compat` query parameter.
inline constexpr std::string_view kRuntimeCompat = "korvex-desktop-2026.10";
// Environment variable naming a developer runtime folder.
inline constexpr std::string_view kDevRuntimeVariable = "KORVEX_OPENCLAW_DEV_PATH";
// Version reported for the developer runtime.
inline constexpr std::string_view kDevRuntimeVersion = "dev";

struct InstalledRuntime {
  // The manifest's version for a cached or downloaded runtime, "dev" for the
  // developer runtime, the folder's own name for a fallback runtime.
  std::string version;
  // `<install root>/<version>` (holds `node` and `openclaw.mjs` at its top level),
  // or the developer folder (holds `upstream/openclaw/openclaw.mjs`).
  std::filesystem::path dir;

  bool operator==(const InstalledRuntime&) const = default;
};

// The runtime manifest URL for a platform base URL:
// `{base without trailing "/"}{"" when it already ends in "/api/v1", else "/api/v1"}`
// `/platform/velmor/linux-x64/manifest` (the `compat` query is added by the request).
std::string runtime_manifest_url(std::string_view core_base_url);

// Candidate developer folders: the value of KORVEX_OPENCLAW_DEV_PATH as it stands
// (even empty) when set and valid UTF-8; empty when unset or not valid UTF-8.
std::vector<std::string> dev_runtime_override();

// The newest complete runtime under the install root: a folder (links followed,
// names starting with "." skipped) holding `openclaw.mjs`, latest last-write time
// wins, the first listed on a tie. None without a home folder or without a match.
std::optional<InstalledRuntime> find_installed_runtime();

// Installs (or finds) the gateway runtime. `jwt` authorises the manifest request
// only; `progress` may be empty. `cancel` ends the transfers early (the partial
// archive file stays for the next attempt to resume). Every install first removes what
// interrupted ones left in the install root: staging folders always, and once the
// manifest names this install's archive, the archives of other versions (and this
// version's own when it is installed already).
Result<InstalledRuntime> install_runtime(std::string_view jwt, std::string_view core_base_url,
                                         const ProgressCallback& progress,
                                         const CancelToken& cancel = CancelToken());

}  // namespace velmor
