#include <gtest/gtest.h>

#include <algorithm>

#include "context/embedded_files.h"

TEST(EmbeddedFiles, HoldsTheFrontEndStartPage) {
  const auto& files = korvex::context::embedded_files();
  auto index = std::find_if(files.begin(), files.end(), [](const auto& f) { return f.path == "/index.html"; });
  ASSERT_NE(index, files.end());
  EXPECT_NE(index->bytes.find("<title>KorVEX Site</title>"), std::string_view::npos);
}
