/*
 * Parses a packed asset blob into a sorted index of views into that blob, and decompresses single
 * entries on demand. parse reads the header and every index record through Reader, then checks
 * each entry's range against the data region and the order of the paths. find binary-searches the
 * resulting vector, and get decompresses the found stream with brotli_decompress, bounded by the
 * recorded raw size. Entries hold string_views, so nothing is copied out of the blob until get is
 * called.
 */
#include "context/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstdint>

#include "context/asset_pack_format.h"

namespace korvex::context {
namespace {

// Little-endian cursor over a byte view; each read fails without moving when fewer bytes remain
// than it needs, so a truncated blob ends in a false return rather than a read past the end.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  bool u32(std::uint32_t& v) { return take_int(v, 4); }
  bool u64(std::uint64_t& v) { return take_int(v, 8); }
  bool bytes(std::size_t n, std::string_view& out) {
    // Written as a subtraction so that a huge n taken from the blob cannot overflow a sum; pos_
    // only advances after this check, so it never passes the size and the difference stays valid.
    if (data_.size() - pos_ < n) return false;
    out = data_.substr(pos_, n);
    pos_ += n;
    return true;
  }
  [[nodiscard]] std::string_view rest() const { return data_.substr(pos_); }

 private:
  template <typename T>
  bool take_int(T& v, int width) {
    if (data_.size() - pos_ < static_cast<std::size_t>(width)) return false;
    v = 0;
    // Byte i lands at bits 8*i: the bytes 01 00 00 00 read as 1.
    for (int i = 0; i < width; ++i) v |= static_cast<T>(static_cast<unsigned char>(data_[pos_ + i])) << (8 * i);
    pos_ += width;
    return true;
  }
  std::string_view data_;
  std::size_t pos_ = 0;
};

}  // namespace

velmor::Result<AssetTable> AssetTable::parse(std::string_view blob) {
  Reader in(blob);
  std::string_view magic;
  std::uint32_t version = 0, count = 0;
  if (!in.bytes(pack::kMagic.size(), magic) || magic != pack::kMagic) return velmor::fail("asset table: bad magic");
  if (!in.u32(version) || version != pack::kVersion) return velmor::fail("asset table: unsupported version");
  if (!in.u32(count)) return velmor::fail("asset table: truncated header");
  struct Raw {
    std::string_view path;
    std::uint64_t offset, compressed, raw;
  };
  std::vector<Raw> raws;
  // The count comes from the blob, so the reservation is capped at 65,536; a larger, damaged count
  // still fails at the first truncated record instead of allocating up front.
  raws.reserve(std::min<std::uint32_t>(count, 1u << 16));
  for (std::uint32_t i = 0; i < count; ++i) {
    Raw r{};
    std::uint32_t len = 0;
    if (!in.u32(len) || !in.bytes(len, r.path) || !in.u64(r.offset) || !in.u64(r.compressed) || !in.u64(r.raw)) {
      return velmor::fail("asset table: truncated index");
    }
    raws.push_back(r);
  }
  // Entry offsets count from here, the first byte after the last index record.
  const std::string_view data = in.rest();
  AssetTable table;
  table.entries_.reserve(raws.size());
  for (const Raw& r : raws) {
    // Offset is checked first, then the length against what is left after it, so no sum can wrap:
    // with 100 data bytes, offset 90 and length 20 fail.
    if (r.offset > data.size() || r.compressed > data.size() - r.offset) {
      return velmor::fail("asset table: entry " + std::string(r.path) + " lies outside the blob");
    }
    // Strictly increasing order is what find's binary search relies on; an equal neighbour is a
    // duplicate and fails too.
    if (!table.entries_.empty() && !(table.entries_.back().path < r.path)) {
      return velmor::fail("asset table: paths not sorted or not unique at " + std::string(r.path));
    }
    table.entries_.push_back({r.path, data.substr(r.offset, r.compressed), static_cast<std::size_t>(r.raw)});
  }
  return table;
}

const AssetTable::Entry* AssetTable::find(std::string_view path) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), path,
                             [](const Entry& e, std::string_view p) { return e.path < p; });
  // lower_bound gives the first entry not below path, which is a hit only when it is equal.
  if (it == entries_.end() || it->path != path) return nullptr;
  return &*it;
}

std::optional<std::string> AssetTable::get(std::string_view path) const {
  const Entry* entry = find(path);
  if (!entry) return std::nullopt;
  auto bytes = brotli_decompress(entry->compressed, entry->raw_size);
  // brotli_decompress only caps the output at raw_size, so a stream that decodes short is rejected
  // here.
  if (!bytes || bytes->size() != entry->raw_size) return std::nullopt;
  return bytes;
}

std::optional<std::string> brotli_decompress(std::string_view compressed, std::size_t max_size) {
  constexpr std::size_t kStep = 4096;
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::string out;
  out.reserve(std::min(compressed.size(), max_size));
  std::uint8_t in_buf[kStep];
  std::uint8_t out_buf[kStep];
  std::size_t consumed = 0;
  std::size_t avail_in = 0;
  const std::uint8_t* next_in = in_buf;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
  bool ok = false;
  while (true) {
    // New input is copied only when the decoder asked for it; on any other result the loop goes
    // round with the remaining avail_in and a fresh output buffer.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
      if (consumed == compressed.size()) break;  // truncated stream
      // Input goes in slices of at most 4,096 bytes: a 10,000-byte stream is fed as 4,096, 4,096
      // and 1,808.
      std::size_t n = std::min(kStep, compressed.size() - consumed);
      std::copy_n(compressed.data() + consumed, n, in_buf);
      consumed += n;
      avail_in = n;
      next_in = in_buf;
    }
    std::size_t avail_out = kStep;
    std::uint8_t* next_out = out_buf;
    result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    const std::size_t produced = kStep - avail_out;
    // Output beyond max_size stops the loop with ok still false, before anything past the limit is
    // appended.
    if (out.size() + produced > max_size) break;
    out.append(reinterpret_cast<const char*>(out_buf), produced);
    if (result == BROTLI_DECODER_RESULT_ERROR) break;
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      ok = avail_in == 0 && consumed == compressed.size();  // nothing may follow the stream
      break;
    }
  }
  BrotliDecoderDestroyInstance(state);
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace korvex::context
