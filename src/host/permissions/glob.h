// Glob patterns over paths and labels: "*" matches within one segment, "**" spans any number of
// segments, "?" one character other than "/", "\\" escapes the next character; names beginning
// with "." match like any other. Case-sensitive.
#pragma once

#include <string_view>

namespace korvex::host::permissions {

bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace korvex::host::permissions
