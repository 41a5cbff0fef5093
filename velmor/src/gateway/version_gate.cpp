/*
 * Decides whether a runtime is version 2026.10 or later by comparing only the first two
 * dot-separated numbers of its version. For the "dev" runtime, the version is read from the
 * package.json beside its entry script. Its callers use the answer to pick the start-up limit and
 * to decide whether history migration runs.
 */
#include "velmor/gateway/version_gate.h"

#include <cstdint>
#include <optional>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "velmor/base/file_io.h"

namespace velmor {

// A leading '+' is allowed. The check runs after each digit, so the 64-bit value never overflows.
// For example, "+10" gives 10, while "10-rc", "" and "4294967296" give false.
bool parse_version_piece(std::string_view piece, std::uint32_t& out) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return false;
  std::uint64_t value = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return false;
  }
  out = static_cast<std::uint32_t>(value);
  return true;
}

bool version_at_least_2026_10(std::string_view version) {
  while (!version.empty() && version.front() == 'v') version.remove_prefix(1);

  const auto first_dot = version.find('.');
  const std::string_view major_piece = version.substr(0, first_dot);
  std::uint32_t major = 0;
  // An unparseable major counts as 0, so it is never new.
  if (!parse_version_piece(major_piece, major)) major = 0;

  bool minor_holds = false;
  if (first_dot != std::string_view::npos) {
    std::string_view rest = version.substr(first_dot + 1);
    const std::string_view minor_piece = rest.substr(0, rest.find('.'));
    std::uint32_t minor = 0;
    // A missing or unparseable minor means not new. "v2026.10.3" gives true, "2026.9" and "2026"
    // give false, "2027" gives true, and "2026.10-beta" gives false because "10-beta" is not a
    // number.
    minor_holds = parse_version_piece(minor_piece, minor) && minor >= 10;
  }
  return major > 2026 || (major == 2026 && minor_holds);
}

// Returns none for an empty folder, an unreadable file, JSON that is not an object, or a version
// that is missing or not a string.
std::optional<std::string> runtime_package_version(const std::filesystem::path& runtime_dir) {
  if (runtime_dir.empty()) return std::nullopt;
  const std::optional<nlohmann::json> package = read_json_file(runtime_dir / "package.json");
  if (!package || !package->is_object()) return std::nullopt;
  const auto version = package->find("version");
  if (version == package->end() || !version->is_string()) return std::nullopt;
  return version->get<std::string>();
}

Result<bool> is_runtime_2026_10(std::string_view version, const std::filesystem::path& entry_script) {
  if (version == "dev") {  // the developer runtime: its real version is in package.json
    const auto package_version = runtime_package_version(entry_script.parent_path());
    // A dev runtime whose version cannot be read fails the call instead of counting as old.
    if (!package_version) return fail(std::string(kDevVersionRequiredError));
    return version_at_least_2026_10(*package_version);
  }
  return version_at_least_2026_10(version);
}

}  // namespace velmor
