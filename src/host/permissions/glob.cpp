/*
 * Matches a pattern against text by consuming both from the front one character at a time. At each
 * star it recurses on every split point of the remaining text and succeeds if any split matches.
 * glob_match only forwards to match_from.
 */
#include "host/permissions/glob.h"

namespace korvex::host::permissions {
namespace {

bool match_from(std::string_view p, std::string_view t) {
  while (!p.empty()) {
    if (p.substr(0, 2) == "**") {
      std::string_view rest = p.substr(2);
      // "a/**/b" also matches "a/b": "**" may stand for no segment at all.
      if (!rest.empty() && rest.front() == '/') {
        for (std::size_t i = 0; i <= t.size(); ++i) {
          if ((i == 0 || t[i - 1] == '/') && match_from(rest.substr(1), t.substr(i))) return true;
        }
        return false;
      }
      for (std::size_t i = 0; i <= t.size(); ++i) {
        if (match_from(rest, t.substr(i))) return true;
      }
      return false;
    }
    if (p.front() == '*') {
      std::string_view rest = p.substr(1);
      for (std::size_t i = 0; i <= t.size(); ++i) {
        if (match_from(rest, t.substr(i))) return true;
        // A single "*" may consume characters up to a "/" but never past it.
        if (i < t.size() && t[i] == '/') return false;
      }
      return false;
    }
    if (t.empty()) return false;
    // A lone trailing backslash fails this test and is matched as a literal backslash below.
    if (p.front() == '\\' && p.size() > 1) {
      p.remove_prefix(1);  // an escaped character matches only itself
      if (p.front() != t.front()) return false;
    } else if (p.front() == '?') {
      if (t.front() == '/') return false;
    } else if (p.front() != t.front()) {
      return false;
    }
    p.remove_prefix(1);
    t.remove_prefix(1);
  }
  return t.empty();
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) { return match_from(pattern, text); }

}  // namespace korvex::host::permissions
