/*
 * Builds ZIP files byte by byte so tests control every header field. ZipBuilder streams each
 * member's local header and data to the file while keeping its central directory record in memory,
 * tracking the running offset and whether any member needed ZIP64; finish() then writes the saved
 * records and the end records and closes the file. Members come from zip_file, zip_folder and
 * zip_link or are generated in chunks, and lcg_bytes and fixture_payload supply repeatable
 * contents.
 */
#include "support/zip_forge.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <stdexcept>

namespace velmor_test {
namespace {

// ZIP fields are little-endian: put16 of 0x1234 appends 0x34 then 0x12, and the wider writers
// compose from it.
void put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}
void put64(std::string& out, std::uint64_t v) {
  put32(out, static_cast<std::uint32_t>(v & 0xFFFFFFFF));
  put32(out, static_cast<std::uint32_t>(v >> 32));
}

std::string deflate_raw(const std::string& data) {
  z_stream z{};
  // Negative window bits give raw deflate without zlib header or checksum, the form ZIP method 8
  // stores.
  if (deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
  // deflateBound plus slack lets a single Z_FINISH call complete the stream; the string is then
  // cut to what was produced.
  std::string out(deflateBound(&z, data.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

constexpr std::uint16_t kDosTime = 0;
// A fixed DOS date packed as years since 1980 in the top seven bits, then month and day; the time
// is zero.
constexpr std::uint16_t kDosDate = ((2024 - 1980) << 9) | (1 << 5) | 1;

}  // namespace


ZipMember zip_file(std::string name, std::string data, std::uint32_t mode) {
  ZipMember m;
  m.name = std::move(name);
  m.data = std::move(data);
  m.unix_mode = mode;
  return m;
}
ZipMember zip_folder(std::string name) {
  ZipMember m;
  m.name = std::move(name);
  m.unix_mode = 040755;
  return m;
}
ZipMember zip_link(std::string name, std::string target) {
  ZipMember m;
  m.name = std::move(name);
  // A link stores its target path as the member's data, with the symlink type in the mode.
  m.data = std::move(target);
  m.unix_mode = 0120777;
  return m;
}

ZipBuilder::ZipBuilder(const std::filesystem::path& file) {
  file_ = std::fopen(file.c_str(), "wb");
  // On failure file_ stays null: writes are skipped but offsets still advance.
  if (!file_) ADD_FAILURE() << "cannot create " << file;
}
ZipBuilder::~ZipBuilder() {
  if (file_) std::fclose(file_);
}

void ZipBuilder::write(const void* data, std::size_t size) {
  if (file_ && size && std::fwrite(data, 1, size, file_) != size) ADD_FAILURE() << "short write";
  offset_ += size;
}

void ZipBuilder::header(const ZipMember& m, std::uint16_t method, std::uint32_t crc, std::uint64_t csize,
                        std::uint64_t usize) {
  const std::uint64_t offset = offset_;
  // 0xFFFFFFFF itself is the marker that sends readers to the ZIP64 field, so a real value equal
  // to it needs ZIP64 too; any_zip64_ carries this to finish().
  const bool z64 = m.zip64 || csize >= 0xFFFFFFFF || usize >= 0xFFFFFFFF || offset >= 0xFFFFFFFF;
  any_zip64_ = any_zip64_ || z64;
  // A different local_name forges a mismatch between local and central headers.
  const std::string& local_name = m.local_name ? *m.local_name : m.name;
  std::string local;
  put32(local, 0x04034b50);
  put16(local, z64 ? 45 : 20);
  put16(local, m.flags);
  put16(local, method);
  put16(local, kDosTime);
  put16(local, kDosDate);
  put32(local, crc);
  put32(local, z64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(csize));
  put32(local, z64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(usize));
  put16(local, static_cast<std::uint16_t>(local_name.size()));
  put16(local, z64 ? 20 : 0);
  local += local_name;
  // ZIP64 extra field id 1 with 16 bytes, uncompressed then compressed size; with its 4-byte
  // header it makes the 20 declared above.
  if (z64) {
    put16(local, 1);
    put16(local, 16);
    put64(local, usize);
    put64(local, csize);
  }
  write(local.data(), local.size());

  // The central record is built now, while sizes and offset are at hand, and held until finish()
  // writes the directory after all data.
  std::string c;
  put32(c, 0x02014b50);
  // Made by host 3 (Unix), spec version 63, so readers take the mode from the high half of the
  // external attributes.
  put16(c, static_cast<std::uint16_t>((3 << 8) | 63));
  put16(c, z64 ? 45 : 20);
  put16(c, m.flags);
  put16(c, method);
  put16(c, kDosTime);
  put16(c, kDosDate);
  put32(c, crc);
  put32(c, z64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(csize));
  put32(c, z64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(usize));
  put16(c, static_cast<std::uint16_t>(m.name.size()));
  put16(c, z64 ? 28 : 0);
  put16(c, 0);  // comment
  put16(c, 0);  // disk
  put16(c, 0);  // internal attributes
  // The mode goes in the high 16 bits: 0100644 becomes 0x81A40000.
  put32(c, m.unix_mode ? (*m.unix_mode << 16) : 0);
  put32(c, z64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(offset));
  c += m.name;
  // The central ZIP64 field also carries the local header offset: 24 bytes, 28 with its header.
  if (z64) {
    put16(c, 1);
    put16(c, 24);
    put64(c, usize);
    put64(c, csize);
    put64(c, offset);
  }
  central_.push_back(std::move(c));
}

void ZipBuilder::add(const ZipMember& m) {
  std::uint32_t crc = static_cast<std::uint32_t>(
      ::crc32(0, reinterpret_cast<const Bytef*>(m.data.data()), static_cast<uInt>(m.data.size())));
  // The override forges a checksum that disagrees with the data.
  if (m.crc_override) crc = *m.crc_override;
  const std::string body = m.deflate ? deflate_raw(m.data) : m.data;
  // The compressed size is what is written; the uncompressed size may be forged through
  // declared_size.
  header(m, m.deflate ? 8 : 0, crc, body.size(), m.declared_size ? *m.declared_size : m.data.size());
  write(body.data(), body.size());
}

void ZipBuilder::add_generated(const std::string& name, std::uint64_t size,
                               const std::function<void(std::uint64_t, char*, std::size_t)>& fill,
                               std::uint32_t mode) {
  // Data comes in 1 MiB chunks so members larger than memory work: a 5 GiB member takes 5120 fill
  // calls per pass and, exceeding 0xFFFFFFFF bytes, gets ZIP64 fields.
  std::vector<char> buffer(1 << 20);
  uLong crc = 0;
  // This pass only computes the CRC, which the local header needs before the data.
  for (std::uint64_t at = 0; at < size; at += buffer.size()) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - at));
    fill(at, buffer.data(), n);
    crc = ::crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(n));
  }
  ZipMember m;
  m.name = name;
  m.unix_mode = mode;
  header(m, 0, static_cast<std::uint32_t>(crc), size, size);
  for (std::uint64_t at = 0; at < size; at += buffer.size()) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - at));
    fill(at, buffer.data(), n);
    write(buffer.data(), n);
  }
}

void ZipBuilder::finish(bool force_zip64_end) {
  // The central directory starts right after the last member's data.
  const std::uint64_t cd_offset = offset_;
  std::uint64_t cd_size = 0;
  for (const auto& c : central_) {
    write(c.data(), c.size());
    cd_size += c.size();
  }
  const std::uint64_t count = central_.size();
  // ZIP64 end records are needed when the count or offset overflows the 16- and 32-bit fields of
  // the classic record, or when any member used ZIP64.
  const bool z64 = force_zip64_end || any_zip64_ || count >= 0xFFFF || cd_offset >= 0xFFFFFFFF;
  std::string end;
  if (z64) {
    const std::uint64_t z64_offset = offset_;
    put32(end, 0x06064b50);
    // Record size excluding the leading signature and size field: 44 of its 56 bytes.
    put64(end, 44);
    put16(end, 45);
    put16(end, 45);
    put32(end, 0);
    put32(end, 0);
    put64(end, count);
    put64(end, count);
    put64(end, cd_size);
    put64(end, cd_offset);
    // Locator: disk 0 holds the ZIP64 record at z64_offset, and there is one disk in total.
    put32(end, 0x07064b50);
    put32(end, 0);
    put64(end, z64_offset);
    put32(end, 1);
  }
  put32(end, 0x06054b50);
  put16(end, 0);
  put16(end, 0);
  // Saturated fields tell readers to take the values from the ZIP64 record.
  put16(end, z64 ? 0xFFFF : static_cast<std::uint16_t>(count));
  put16(end, z64 ? 0xFFFF : static_cast<std::uint16_t>(count));
  put32(end, z64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(cd_size));
  put32(end, z64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(cd_offset));
  put16(end, 0);
  write(end.data(), end.size());
  // Closing here flushes and reports errors; the destructor closes only when finish() was never
  // called.
  if (file_) {
    if (std::fclose(file_) != 0) ADD_FAILURE() << "close failed";
    file_ = nullptr;
  }
}

void write_zip(const std::filesystem::path& file, const std::vector<ZipMember>& members, bool force_zip64_end) {
  ZipBuilder builder(file);
  for (const auto& m : members) builder.add(m);
  builder.finish(force_zip64_end);
}

std::string lcg_bytes(std::uint32_t seed, std::size_t count) {
  std::string out(count, '\0');
  std::uint32_t x = seed;
  for (std::size_t i = 0; i < count; ++i) {
    // The 32-bit multiply wraps mod 2^32 and the mask reduces it to mod 2^31; seed 1 gives x =
    // 1103527590, x >> 16 = 16838, low byte 198.
    x = (x * 1103515245u + 12345u) & 0x7FFFFFFFu;
    out[i] = static_cast<char>((x >> 16) & 0xFF);
  }
  return out;
}

namespace {
std::string text_lines(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += "line " + std::to_string(i) + " of the fixture text\n";
  return out;
}
}  // namespace

std::string fixture_payload(const std::string& kind) {
  // Any kind other than "small" gives the second payload.
  if (kind == "small") {
    std::string block = lcg_bytes(1, 8192);
    // The repeat of the 8192-byte block lies within deflate's 32 KiB window, so a back-reference
    // can reach it.
    return block + block + text_lines(200);
  }
  std::string a = lcg_bytes(2, 36864);
  std::string b = lcg_bytes(3, 53248);
  // Each repeat here lies 36864 or 53248 bytes back, beyond deflate's 32 KiB window; 180224 bytes
  // precede the text.
  return a + a + b + b + text_lines(100);
}

void put_file(const std::filesystem::path& file, const std::string& bytes) {
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) {
    ADD_FAILURE() << "cannot create " << file;
    return;
  }
  // Empty bytes still leave an empty file.
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) ADD_FAILURE() << "short write";
  std::fclose(f);
}

}  // namespace velmor_test
