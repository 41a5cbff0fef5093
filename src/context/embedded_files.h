// The web front end's files, compiled into the program.
#pragma once

#include <string_view>
#include <vector>

namespace korvex::context {

struct EmbeddedFile {
  std::string_view path;   // "/index.html", "/assets/index-abc.js"
  std::string_view bytes;
};

const std::vector<EmbeddedFile>& embedded_files();

}  // namespace korvex::context
