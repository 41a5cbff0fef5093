// What may be opened with the system's handler: the shell plug-in's "open" rule.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvex::host::plugins {

// The rule a target must match, as a whole, to be opened. Quoted in the refusal; checked by a
// small scanner of our own (no regular-expression engine sees page input).
inline constexpr std::string_view kOpenRule = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

// The longest target handed to the system's handler. Browsers keep addresses far shorter, and
// a page has no business handing over more.
inline constexpr std::size_t kMaxOpenTargetBytes = 32 * 1024;

// True when `target` matches kOpenRule: "mailto:", "tel:", "http://" or "https://" (as written),
// a word character (ASCII letter, digit or "_"), then at least one more character, and no line
// break ("\n", "\r") anywhere after the scheme.
bool matches_open_rule(std::string_view target);

// The "open" check: null when `target` may be opened, else the refusal text.
std::optional<std::string> check_open_target(std::string_view target);

}  // namespace korvex::host::plugins
