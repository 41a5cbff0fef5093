// The user token file: $HOME/.korvex/runtime/user-jwt holds the page's current platform token
// for the user's other KorVEX programs. Replaced whole through a temporary file.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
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
  // token that it must go, after the process-wide writer's clear_leftovers. A missing or unreadable file is left as it is. Error:
  // "remove <file>: <cause>".
  static velmor::Status forget(const char* home, const std::function<bool(std::string_view token)>& goes);

  // Removes below `home` (nullptr: unset, nothing to do) the temporary copies of a token that
  // writers killed between their write and their rename left beside user-jwt
  // ("user-jwt.<pid>.<n>.tmp"): those of a process that no longer exists, and this writer's own
  // that no write of it is at work on. A live writer's (another program's, and a process that
  // got a dead writer's pid since) stays; only regular files go, never a link or a folder, and
  // nothing in a folder the rule for private folders refuses. Every write, and every forget,
  // runs it first; the program runs it as it starts.
  void clear_leftovers(const char* home);

  // The process-wide writer the command uses (its temporary-name counter starts at 0).
  static UserJwtFile& process();

 private:
  std::mutex mutex_;
  std::uint64_t counter_ = 0;             // guarded by mutex_
  std::set<std::uint64_t> writing_;       // numbers of the writes at work; guarded by mutex_
};

}  // namespace korvex::shell
