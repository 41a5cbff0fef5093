// A ZIP archive reader of our own: central directory (ZIP64 included), entry
// names, Unix modes, and streamed, CRC-checked entry data.
//
// The reader knows nothing of the disk it might unpack to: it lists entries and
// hands out their decompressed bytes. Policy (which names are safe, where bytes
// go, size caps) belongs to its callers (unpack.h, skill installs).
//
// Guarantees:
// - `open_file` / `open_memory` read and check the whole central directory up
//   front (end record, ZIP64 end record and locator, the ZIP64 extra field 0x0001,
//   more than 65,535 entries). Every entry's data range lies inside the archive;
//   a directory that does not fit the archive is refused. Nothing else is read
//   until an entry is opened.
// - Memory: the directory is read through a window of 1 MiB, and each entry is
//   kept as one small fixed record plus its decoded name in one shared text, so a
//   reader of many entries costs about 56 bytes plus the name's length per entry.
//   `entry()` builds an entry's full record on each call.
// - Names are UTF-8: taken as UTF-8 when flag bit 11 is set (refused when they
//   are not valid UTF-8), otherwise decoded from code page 437.
// - `open_entry` checks the local header (signature, same name bytes as the
//   central directory), refuses encrypted entries (flag bit 0, which covers
//   ZipCrypto and AES, and strong encryption) and unsupported methods, before
//   any data is returned. `check_entry` runs the same checks without reading data.
// - An entry stream never yields more than the entry's declared uncompressed
//   size. Reaching the end checks that exactly that many bytes came out and that
//   their CRC-32 matches; a shortfall, corrupt compressed data or a checksum
//   mismatch is an error, never a silent end. Callers that must not act on
//   unverified bytes read to the end (read() returning 0) before using them.
// - Methods: 0 stored, 8 deflate, 9 deflate64, 12 bzip2, 14 LZMA, 93 Zstandard,
//   95 xz. Memory per open entry does not grow with the entry's size: a 64 KiB
//   input buffer plus the method's decoder state, which the archive's own
//   header sets and which is capped (LZMA and xz at 256 MiB, Zstandard windows
//   at the library's default limit of 128 MiB, bzip2 about 4 MiB, deflate and
//   deflate64 well under 1 MiB).
// - Thread-safety: a ZipReader and its entry streams are used from one thread
//   at a time. Several entry streams of one reader may be open at once.
// - No function throws; errors are velmor::Error values with the reader's own
//   texts (they name the entry where one is involved).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmor/base/result.h"

namespace velmor {

namespace zip_method {
inline constexpr std::uint16_t kStored = 0;
inline constexpr std::uint16_t kDeflate = 8;
inline constexpr std::uint16_t kDeflate64 = 9;
inline constexpr std::uint16_t kBzip2 = 12;
inline constexpr std::uint16_t kLzma = 14;
inline constexpr std::uint16_t kZstd = 93;
inline constexpr std::uint16_t kXz = 95;
inline constexpr std::uint16_t kAes = 99;  // WinZip AES marker method: always refused
}  // namespace zip_method

// One central-directory record, as the reader decoded it.
struct ZipEntryInfo {
  std::size_t index = 0;                // position in the central directory
  std::string name;                     // UTF-8 (see the file comment)
  std::string raw_name;                 // name bytes as stored (rebuilt from `name`, see ZipReader)
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;  // declared; streams never exceed it
  std::uint32_t crc32 = 0;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;              // general-purpose bit flags
  std::uint16_t version_made_by = 0;
  std::uint32_t external_attributes = 0;
  std::uint64_t local_header_offset = 0;
  // Unix mode: host 3 (Unix) gives the upper 16 bits of the external attributes;
  // hosts 0 (MS-DOS), 10 (Windows NTFS) and 14 (VFAT) give 0x41ED (folder,
  // directory attribute 0x10) or 0x81A4 (regular file); none when the external
  // attributes are 0 or the host is another one.
  std::optional<std::uint32_t> unix_mode;
  bool ends_with_separator = false;     // name ends in '/' or '\'
  [[nodiscard]] bool encrypted() const { return (flags & 0x0001) != 0 || method == zip_method::kAes; }
};

// The decompressed bytes of one entry, pulled in pieces.
class ZipEntryStream {
 public:
  ZipEntryStream(ZipEntryStream&&) noexcept;
  ZipEntryStream& operator=(ZipEntryStream&&) noexcept;
  ~ZipEntryStream();

  // Fills up to out.size() bytes; returns how many. 0 means the end was reached
  // and size and CRC-32 were verified. An error is final for this stream.
  Result<std::size_t> read(std::span<std::byte> out);
  Result<std::size_t> read(char* out, std::size_t size) {
    return read(std::span<std::byte>(reinterpret_cast<std::byte*>(out), size));
  }
  // Reads the rest of the entry and verifies it. Fails without reading when the
  // declared size is above `cap`.
  Result<std::string> read_all(std::uint64_t cap);

  [[nodiscard]] const ZipEntryInfo& info() const;
  // Decompressed bytes handed out so far.
  [[nodiscard]] std::uint64_t produced() const;

  struct Impl;
  explicit ZipEntryStream(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

class ZipReader {
 public:
  // Opens an archive file (one read-only handle for the reader's lifetime).
  static Result<ZipReader> open_file(const std::filesystem::path& archive);
  // Opens an archive held in memory. The bytes are NOT copied: the caller keeps
  // them alive and unchanged while the reader or any of its streams lives.
  static Result<ZipReader> open_memory(std::span<const std::byte> bytes);
  static Result<ZipReader> open_memory(std::string_view bytes) {
    return open_memory(std::as_bytes(std::span<const char>(bytes.data(), bytes.size())));
  }

  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;
  ~ZipReader();

  [[nodiscard]] std::size_t size() const;
  // The record of one entry (index < size()), built on each call.
  [[nodiscard]] ZipEntryInfo entry(std::size_t index) const;
  // Every entry's record, in directory order, built on each call.
  [[nodiscard]] std::vector<ZipEntryInfo> entries() const;

  // The checks of open_entry (local header, name match, encryption, method)
  // without reading any data.
  Status check_entry(std::size_t index) const;
  // Opens an entry's data by index.
  Result<ZipEntryStream> open_entry(std::size_t index) const;

  struct Impl;

 private:
  explicit ZipReader(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace velmor
