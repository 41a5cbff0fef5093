// The user token file: $HOME/.korvex/runtime/user-jwt holds the page's current platform token
// for the user's other KorVEX programs. Replaced whole through a temporary file.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "velmor/base/result.h"

namespace korvex::shell {

inline constexpr std::size_t kMinJwtBytes = 20;
// A platform token is a few KiB at most; anything far beyond is not one and is never written.
inline constexpr std::size_t kMaxJwtBytes = 64 * 1024;

class UserJwtFile {
 public:
  // Writes `jwt` below `home` (the HOME value as it stands; nullptr when unset). The error is the
  // text the page gets. The old file survives every failure.
  velmor::Status refresh(std::string_view jwt, const char* home);

  // Removes user-jwt below `home` (nullptr: unset, nothing to remove) when `goes` says of its
  // token that it must go. A missing or unreadable file is left as it is. Error:
  // "remove <file>: <cause>".
  static velmor::Status forget(const char* home, const std::function<bool(std::string_view token)>& goes);

  // The process-wide writer the command uses (its temporary-name counter starts at 0).
  static UserJwtFile& process();

 private:
  std::atomic<std::uint64_t> counter_{0};
};

}  // namespace korvex::shell
