// The build-time packer run as a real child process, and the run-time table reading its output.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "context/asset_table.h"
#include "host_test_support.h"

namespace {

namespace fs = std::filesystem;
using korvex::context::AssetTable;
using korvex::testing::read_file;
using korvex::testing::TempDir;
using korvex::testing::write_file;

// KORVEX_BINARY_DIR is supplied by the build, so the test runs the packer that the same build
// produced, from the build's output tree.
const std::string kPacker = std::string(KORVEX_BINARY_DIR) + "/tools/asset-pack/asset-pack";

// Builds one shell command that passes, in order, the input directory, blob.bin, blob.cpp, the
// function name and the depfile blob.d, all outputs inside out. Paths are single-quoted but the
// function name is not, so the shell splits a name with spaces into several arguments. Stderr is
// discarded. The result is the child's exit code, or -1 when it did not exit normally, for example
// when a signal killed it.
int run_packer(const fs::path& input, const fs::path& out, const std::string& function = "packed_blob") {
  std::string cmd = "'" + kPacker + "' '" + input.string() + "' '" + (out / "blob.bin").string() + "' '" +
                    (out / "blob.cpp").string() + "' " + function + " '" + (out / "blob.d").string() + "' 2>/dev/null";
  int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::map<std::string, std::string> sample_files() {
  std::string binary;
  // 70000 bytes of (i * 7919) % 251, so values from 0 to 250 occur, NUL included. For example, i =
  // 0 gives 0 and i = 1 gives 7919 - 31 * 251 = 138.
  for (int i = 0; i < 70000; ++i) binary.push_back(static_cast<char>((i * 7919) % 251));
  // Covers an empty file, a dotfile, deep nesting, non-ASCII UTF-8 text and binary data. Each must
  // come back unchanged.
  return {
      {"index.html", "<!doctype html><title>KorVEX Site</title>"},
      {"assets/index-abc.js", std::string(20000, 'x') + "console.log('end');"},
      {"assets/deep/nested/file.json", "{\"a\":1}"},
      {"empty.txt", ""},
      {"locales/zh-CN/nav.json", "{\"home\":\"首页\"}"},
      {"images/noise.bin", binary},
      {".hidden", "dotfile"},
  };
}

TEST(AssetPack, PackedFilesComeBackByteForByte) {
  TempDir in, out;
  const auto files = sample_files();
  for (const auto& [rel, bytes] : files) write_file(in.path() / rel, bytes);
  ASSERT_EQ(run_packer(in.path(), out.path()), 0);
  const std::string blob = read_file(out.path() / "blob.bin");
  auto table = AssetTable::parse(blob);
  ASSERT_TRUE(table) << table.error().joined();
  // The counts agree only if the empty file and the dotfile were packed as well.
  EXPECT_EQ(table->entries().size(), files.size());
  for (const auto& [rel, bytes] : files) {
    auto got = table->get("/" + rel);
    ASSERT_TRUE(got) << rel;
    EXPECT_EQ(*got, bytes) << rel;
  }
  EXPECT_FALSE(table->get("index.html"));   // keys carry the leading "/"
  EXPECT_FALSE(table->get("/INDEX.HTML"));  // and match exactly

  // The depfile names the packed files so the build re-packs when one changes.
  const std::string dep = read_file(out.path() / "blob.d");
  // Depfile entries are full paths under the input directory, so the search uses in.path() rather
  // than the relative name.
  EXPECT_NE(dep.find((in.path() / "assets/deep/nested/file.json").string()), std::string::npos);
  // The source links the blob under the asked function name.
  const std::string cpp = read_file(out.path() / "blob.cpp");
  EXPECT_NE(cpp.find("std::string_view packed_blob()"), std::string::npos);
  // The generated source must pull the blob in through the assembler's .incbin rather than embed
  // its bytes.
  EXPECT_NE(cpp.find(".incbin"), std::string::npos);
}

TEST(AssetPack, SameInputGivesIdenticalOutput) {
  TempDir first_in, second_in, out;
  // The same files written in a different order, so directory order cannot leak into the output.
  auto files = sample_files();
  for (const auto& [rel, bytes] : files) write_file(first_in.path() / rel, bytes);
  // Reverse map order is reverse path order, so the two directories are filled in opposite
  // sequences.
  for (auto it = files.rbegin(); it != files.rend(); ++it) write_file(second_in.path() / it->first, it->second);
  ASSERT_EQ(run_packer(first_in.path(), out.path()), 0);
  const std::string blob1 = read_file(out.path() / "blob.bin");
  const std::string cpp1 = read_file(out.path() / "blob.cpp");
  // Both runs write into the same out directory. The second run overwrites the first, and its
  // output is compared with the saved copies.
  ASSERT_EQ(run_packer(second_in.path(), out.path()), 0);
  EXPECT_EQ(read_file(out.path() / "blob.bin"), blob1);
  EXPECT_EQ(read_file(out.path() / "blob.cpp"), cpp1);
}

TEST(AssetPack, RefusesBadInvocations) {
  TempDir out;
  EXPECT_NE(run_packer(out.path() / "missing", out.path()), 0);
  // A dash makes the name unusable as a C++ identifier. Neither this run nor the missing-input run
  // may leave blob.bin behind.
  EXPECT_NE(run_packer(out.path(), out.path(), "not-an-identifier"), 0);
  EXPECT_FALSE(fs::exists(out.path() / "blob.bin"));
}

TEST(AssetTable, RejectsMalformedBlobs) {
  const std::string good = korvex::testing::make_blob_of_files({{"/a", "aaaa"}, {"/b", "bbbb"}});
  ASSERT_TRUE(AssetTable::parse(good));
  struct Row {
    const char* name;
    std::string blob;
  };
  std::string bad_magic = good;
  bad_magic[0] = 'X';
  std::string bad_version = good;
  // Overwrites byte 8 with 9, which parse must refuse as the row "bad version".
  bad_version[8] = 9;
  std::string unsorted = korvex::testing::make_blob_of_files({{"/b", "b"}});
  {
    // Swap the one entry's path for one that sorts before an earlier entry: build by hand.
    std::map<std::string, korvex::testing::BlobEntry> two{{"/a", {korvex::testing::brotli("a"), 1}},
                                                          {"/b", {korvex::testing::brotli("b"), 1}}};
    // make_blob takes streams that are already compressed, each with its recorded size. Here both
    // are one-byte streams.
    unsorted = korvex::testing::make_blob(two);
    auto pos = unsorted.find("/b");
    // find returns the first "/b" in the blob. Changing its second character makes both stored
    // paths "/a".
    unsorted[pos + 1] = 'a';  // "/a", "/a": not unique
  }
  std::string outside = good;
  // Writes 0x7f at index 8 + 4 + 4 + 4 + 2 = 22.
  outside[8 + 4 + 4 + 4 + 2] = 0x7f;  // first entry's offset far past the data
  const Row rows[] = {
      {"empty", ""},
      {"bad magic", bad_magic},
      {"bad version", bad_version},
      {"truncated index", good.substr(0, 30)},
      {"duplicate path", unsorted},
      {"entry outside the blob", outside},
  };
  for (const Row& r : rows) EXPECT_FALSE(AssetTable::parse(r.blob)) << r.name;
}

TEST(AssetTable, RefusesStreamsThatDoNotMatchTheRecordedSize) {
  // Each stream disagrees with its recorded size differently: 5 bytes recorded as 9, 10000
  // recorded as 100, a complete stream followed by junk, and a 5000-byte stream cut to its first 5
  // compressed bytes.
  std::map<std::string, korvex::testing::BlobEntry> entries{
      {"/short", {korvex::testing::brotli("12345"), 9}},
      {"/long", {korvex::testing::brotli(std::string(10000, 'z')), 100}},
      {"/trailing", {korvex::testing::brotli("ok") + "junk", 2}},
      {"/truncated", {korvex::testing::brotli(std::string(5000, 'q')).substr(0, 5), 5000}},
  };
  const std::string blob = korvex::testing::make_blob(entries);
  auto table = AssetTable::parse(blob);
  // parse accepts the blob, so these mismatches are caught only when get decompresses an entry.
  ASSERT_TRUE(table);
  for (const auto& [path, entry] : entries) EXPECT_FALSE(table->get(path)) << path;
}

}  // namespace
