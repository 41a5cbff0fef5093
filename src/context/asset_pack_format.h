// Layout of a packed asset blob, shared by the build-time packer and the run-time table.
//
//   magic      8 bytes  "KVXASSET"
//   version    u32      1
//   count      u32      number of entries
//   entries    count x { u32 path length, path bytes, u64 offset, u64 compressed length, u64 raw length }
//   data       the Brotli streams; an entry's offset counts from the start of this region
//
// Integers are little-endian. Entries are sorted by path (byte order) and paths are unique.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvex::context::pack {

inline constexpr std::string_view kMagic = "KVXASSET";
inline constexpr std::uint32_t kVersion = 1;

inline void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
inline void put_u64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

}  // namespace korvex::context::pack
