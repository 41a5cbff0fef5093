// Helpers shared by the host layer's tests: temporary folders, the fixture front end, blobs.
#pragma once

#include <brotli/encode.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>

#include "context/asset_pack_format.h"
#include "test_files.h"

namespace korvex::context {
// The packed blob of tests/fixtures/web, generated at build time.
std::string_view fixture_asset_blob();
}  // namespace korvex::context

namespace korvex::testing {

// A temporary folder of the host layer's tests.
class TempDir : public shell_testing::ScratchDir {
 public:
  TempDir() : ScratchDir("korvex-host") {}
};

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

using shell_testing::read_file;

inline std::string brotli(std::string_view raw) {
  std::size_t size = BrotliEncoderMaxCompressedSize(raw.size()) + 16;
  std::string out(size, '\0');
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                        reinterpret_cast<const std::uint8_t*>(raw.data()), &size,
                        reinterpret_cast<std::uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// A packed blob built in memory: path -> stored stream (already compressed) and recorded size.
struct BlobEntry {
  std::string stream;
  std::size_t raw_size;
};
inline std::string make_blob(const std::map<std::string, BlobEntry>& entries) {
  namespace pack = korvex::context::pack;
  std::string blob(pack::kMagic);
  pack::put_u32(blob, pack::kVersion);
  pack::put_u32(blob, static_cast<std::uint32_t>(entries.size()));
  std::uint64_t offset = 0;
  for (const auto& [path, e] : entries) {
    pack::put_u32(blob, static_cast<std::uint32_t>(path.size()));
    blob += path;
    pack::put_u64(blob, offset);
    pack::put_u64(blob, e.stream.size());
    pack::put_u64(blob, e.raw_size);
    offset += e.stream.size();
  }
  for (const auto& [path, e] : entries) blob += e.stream;
  return blob;
}
inline std::string make_blob_of_files(const std::map<std::string, std::string>& files) {
  std::map<std::string, BlobEntry> entries;
  for (const auto& [path, raw] : files) entries[path] = {brotli(raw), raw.size()};
  return make_blob(entries);
}

}  // namespace korvex::testing
