// The per-user folders under the profile folder. These functions only compute
// paths: none of them creates, checks or opens a folder.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "velmor/base/result.h"

namespace velmor {

// The error text when no profile folder can be determined.
inline constexpr std::string_view kHomeDirNotFound = "home dir not found";

// Resolves the profile folder from the value of HOME (nullopt when unset) and a lookup of
// the user's passwd entry home: HOME when it is a non-empty absolute path, else the passwd
// home when that is a non-empty absolute path, else none. Pure; used by `profile_dir`.
std::optional<std::filesystem::path> resolve_profile_dir(
    std::optional<std::string_view> home_env,
    const std::function<std::optional<std::string>()>& passwd_home);

// The current user's profile folder (HOME, else getpwuid_r), or "home dir not found".
Result<std::filesystem::path> profile_dir();

// The folders below a given profile folder (HOME as it stands, for callers that must not
// fall back to the passwd entry).
std::filesystem::path korvex_home_below(const std::filesystem::path& profile);  // <profile>/.korvex
std::filesystem::path runtime_dir_below(const std::filesystem::path& profile);  // <profile>/.korvex/runtime

Result<std::filesystem::path> korvex_home();           // <profile>/.korvex
Result<std::filesystem::path> openclaw_runtime_dir();  // <profile>/.korvex/runtime
Result<std::filesystem::path> install_root_dir();      // <profile>/.korvex/openclaw
Result<std::filesystem::path> user_root_dir(std::string_view user_key);  // <profile>/.korvex/users/<hash>

// The first 8 bytes of SHA-256 over the text's bytes, as 16 lowercase hex digits.
std::string short_key_hash(std::string_view text);

}  // namespace velmor
