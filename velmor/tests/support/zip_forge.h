// Writes ZIP archives byte by byte for tests and benchmarks: stored or deflated
// members, any Unix mode (links, FIFOs), ZIP64 records on demand, and a few
// deliberate faults (wrong CRC, different local name).
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmor_test {

struct ZipMember {
  std::string name;
  std::string data;                                 // uncompressed bytes
  std::optional<std::uint32_t> unix_mode = 0100644; // none: external attributes 0
  bool deflate = false;
  bool zip64 = false;                               // ZIP64 extra field on this member
  std::uint16_t flags = 0x0800;                     // UTF-8 names
  std::optional<std::uint32_t> crc_override;
  std::optional<std::string> local_name;            // name in the local header
  std::optional<std::uint64_t> declared_size;       // a lying uncompressed size
};

ZipMember zip_file(std::string name, std::string data, std::uint32_t mode = 0100644);
ZipMember zip_folder(std::string name);
ZipMember zip_link(std::string name, std::string target);

// Streams members into a file; the central directory is written by finish().
class ZipBuilder {
 public:
  explicit ZipBuilder(const std::filesystem::path& file);
  ~ZipBuilder();
  ZipBuilder(const ZipBuilder&) = delete;
  ZipBuilder& operator=(const ZipBuilder&) = delete;

  void add(const ZipMember& member);
  // A stored member of `size` bytes produced by `fill(offset, buffer, n)`, which
  // must give the same bytes on every call (it runs twice: CRC, then data).
  void add_generated(const std::string& name, std::uint64_t size,
                     const std::function<void(std::uint64_t, char*, std::size_t)>& fill,
                     std::uint32_t mode = 0100644);
  // Writes the central directory; ZIP64 end records when forced or needed.
  void finish(bool force_zip64_end = false);

 private:
  void write(const void* data, std::size_t size);
  void header(const ZipMember& m, std::uint16_t method, std::uint32_t crc, std::uint64_t csize,
              std::uint64_t usize);
  std::FILE* file_ = nullptr;
  std::uint64_t offset_ = 0;
  std::vector<std::string> central_;
  bool any_zip64_ = false;
};

void write_zip(const std::filesystem::path& file, const std::vector<ZipMember>& members,
               bool force_zip64_end = false);

// Deterministic bytes: x = x * 1103515245 + 12345 mod 2^31, byte = (x >> 16) & 0xFF.
std::string lcg_bytes(std::uint32_t seed, std::size_t count);

// The payloads of archive/fixtures/make_zip_fixtures.py: "small" and "far".
std::string fixture_payload(const std::string& kind);

// Writes bytes to a file (the test fails when it cannot).
void put_file(const std::filesystem::path& file, const std::string& bytes);

}  // namespace velmor_test
