// The front end's files, compiled into the program as one packed blob of Brotli streams.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmor/base/result.h"

namespace korvex::context {

class AssetTable {
 public:
  struct Entry {
    std::string_view path;        // "/index.html", "/assets/index-abc.js"
    std::string_view compressed;  // one Brotli stream
    std::size_t raw_size = 0;
  };

  // Reads the index of a packed blob (see asset_pack_format.h). The blob must outlive the table.
  static velmor::Result<AssetTable> parse(std::string_view blob);

  // The decompressed bytes of the file at `path` (exact, byte for byte), or nothing when the path
  // is absent or its stream does not decompress to the recorded size.
  [[nodiscard]] std::optional<std::string> get(std::string_view path) const;

  [[nodiscard]] const Entry* find(std::string_view path) const;
  [[nodiscard]] const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;  // sorted by path
};

// Decompresses one Brotli stream through fixed 4,096-byte buffers. Fails when the stream is
// broken, truncated, followed by extra bytes or longer than `max_size`.
std::optional<std::string> brotli_decompress(std::string_view compressed, std::size_t max_size);

// The packed blob of the real front end (web/dist), generated at build time.
std::string_view embedded_asset_blob();

}  // namespace korvex::context
