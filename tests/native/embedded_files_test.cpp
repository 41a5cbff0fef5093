/*
 * Parses the embedded asset blob into a table and checks that the start page at /index.html is
 * present and carries the site's title.
 */
#include <gtest/gtest.h>

#include "context/asset_table.h"

TEST(EmbeddedFiles, HoldsTheFrontEndStartPage) {
  auto table = korvex::context::AssetTable::parse(korvex::context::embedded_asset_blob());
  ASSERT_TRUE(table) << table.error().joined();
  auto index = table->get("/index.html");
  ASSERT_TRUE(index);
  EXPECT_NE(index->find("<title>KorVEX Site</title>"), std::string::npos);
}
