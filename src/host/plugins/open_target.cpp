#include "host/plugins/open_target.h"

namespace korvex::host::plugins {
namespace {

bool is_word(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

bool matches_open_rule(std::string_view target) {
  std::string_view rest;
  for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"}) {
    if (target.starts_with(prefix)) {
      rest = target.substr(prefix.size());
      break;
    }
  }
  // "\w+" takes the first character, ".+" at least one more; "." crosses no line break.
  if (rest.size() < 2 || !is_word(rest.front())) return false;
  return rest.find_first_of("\r\n") == std::string_view::npos;
}

std::optional<std::string> check_open_target(std::string_view target) {
  if (target.size() > kMaxOpenTargetBytes) {
    return "address too long to open: " + std::to_string(target.size()) + " bytes, at most " +
           std::to_string(kMaxOpenTargetBytes);
  }
  // The opener takes a C string: a NUL would cut the address after it was checked.
  if (target.find('\0') == std::string_view::npos && matches_open_rule(target)) return std::nullopt;
  return "Scoped command argument at position 0 was found, but failed regex validation " + std::string(kOpenRule);
}

}  // namespace korvex::host::plugins
