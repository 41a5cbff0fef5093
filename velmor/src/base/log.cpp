#include "velmor/base/log.h"

#include <cstdio>

namespace velmor {

std::string tagged_line(std::string_view tag, std::string_view text) {
  std::string line;
  line.reserve(tag.size() + text.size());
  line.append(tag);
  line.append(text);
  return line;
}

void log_line(std::string_view tag, std::string_view text) {
  std::string line = tagged_line(tag, text);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace velmor
