// One diagnostic line to standard error, written whole and flushed at once so that it
// keeps its place among the output of child processes that share the stream.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace velmor::detail {

inline void stderr_line(std::string_view text) {
  std::string line(text);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace velmor::detail
