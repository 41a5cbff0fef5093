#include "velmor/base/log.h"

#include <cstdio>

#include "velmor/base/text.h"

namespace velmor {

std::string tagged_line(std::string_view tag, std::string_view text) {
  // The tags are the program's own; the text may quote anything from outside.
  std::string line = one_line(text);
  line.insert(0, tag);
  return line;
}

void log_line(std::string_view tag, std::string_view text) {
  std::string line = tagged_line(tag, text);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace velmor
