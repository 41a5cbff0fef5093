// ZIP reader: central directory parsing and per-method streaming decoders
// (zlib raw inflate, libbz2, liblzma raw LZMA1 and xz, libzstd, our deflate64).
#include "velmor/archive/zip_reader.h"

#include <bzlib.h>
#include <fcntl.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive/zip_concat.h"
#include "velmor/archive/deflate64.h"
#include "velmor/base/text.h"

namespace velmor {
namespace {

using zip_text::concat;

// The signature of each ZIP record, compared with the record's first four bytes read as
// little-endian.
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
// The comment that follows the end record is at most kMaxCommentSize bytes long, so the end record
// lies within the last 22 + 65,535 bytes of the file.
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kMaxCommentSize = 0xFFFF;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
// Each decoder reads compressed bytes in chunks of this size.
constexpr std::size_t kInputChunk = 64 * 1024;
// These limit what LZMA and xz entries may make the decoder allocate. A larger dictionary or
// memory need fails the entry.
constexpr std::uint64_t kMaxLzmaDictionary = 256ull << 20;
constexpr std::uint64_t kXzMemoryLimit = 256ull << 20;

// ZIP fields are little-endian. Each byte is shifted into place, so neither host byte order nor
// alignment matters.
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t le64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(le32(p)) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}

// Where the archive's bytes come from: a file read with pread, or memory.
class Source {
 public:
  // The reader and every open entry stream share a Source through shared_ptr, so a stream keeps
  // the bytes reachable after the reader is gone.
  virtual ~Source() = default;
  [[nodiscard]] virtual std::uint64_t size() const = 0;
  // Reads exactly `n` bytes at `offset`.
  virtual Status read_at(std::uint64_t offset, std::uint8_t* out, std::size_t n) const = 0;
};

// Owns the descriptor and closes it when destroyed. Copying is deleted so the descriptor is closed
// only once.
class FileSource final : public Source {
 public:
  FileSource(int fd, std::uint64_t size, std::string path) : fd_(fd), size_(size), path_(std::move(path)) {}
  ~FileSource() override { ::close(fd_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  [[nodiscard]] std::uint64_t size() const override { return size_; }
  Status read_at(std::uint64_t offset, std::uint8_t* out, std::size_t n) const override {
    // size_ is the size fstat gave at open. A request past it fails before any read, and the
    // subtraction form keeps offset + n from overflowing.
    if (offset > size_ || n > size_ - offset) return fail(concat("read ", path_, ": beyond the end of the archive"));
    // pread may return fewer bytes than asked, so the loop advances until all n are read. EINTR
    // retries, and a return of 0 means the file ended before its recorded size.
    while (n > 0) {
      ssize_t got = ::pread(fd_, out, n, static_cast<off_t>(offset));
      if (got < 0) {
        if (errno == EINTR) continue;
        return fail(concat("read ", path_, ": ", os_error_text(errno)));
      }
      if (got == 0) return fail(concat("read ", path_, ": unexpected end of file"));
      out += got;
      n -= static_cast<std::size_t>(got);
      offset += static_cast<std::uint64_t>(got);
    }
    return {};
  }

 private:
  int fd_;
  std::uint64_t size_;
  std::string path_;
};

class MemorySource final : public Source {
 public:
  // The span does not own the bytes, so they must stay alive while the reader or any of its
  // streams exists.
  explicit MemorySource(std::span<const std::byte> bytes) : bytes_(bytes) {}
  [[nodiscard]] std::uint64_t size() const override { return bytes_.size(); }
  Status read_at(std::uint64_t offset, std::uint8_t* out, std::size_t n) const override {
    if (offset > bytes_.size() || n > bytes_.size() - offset) return fail("read beyond the end of the ZIP data");
    // This is skipped when n is 0, so memcpy is never handed the data pointer of an empty span.
    if (n) std::memcpy(out, bytes_.data() + offset, n);
    return {};
  }

 private:
  std::span<const std::byte> bytes_;
};

constexpr std::array<std::uint16_t, 128> kCp437High = {
    0xc7,   0xfc,   0xe9,   0xe2,   0xe4,   0xe0,   0xe5,   0xe7,   0xea,   0xeb,   0xe8,   0xef,   0xee,
    0xec,   0xc4,   0xc5,   0xc9,   0xe6,   0xc6,   0xf4,   0xf6,   0xf2,   0xfb,   0xf9,   0xff,   0xd6,
    0xdc,   0xa2,   0xa3,   0xa5,   0x20a7, 0x192,  0xe1,   0xed,   0xf3,   0xfa,   0xf1,   0xd1,   0xaa,
    0xba,   0xbf,   0x2310, 0xac,   0xbd,   0xbc,   0xa1,   0xab,   0xbb,   0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255d, 0x255c, 0x255b, 0x2510, 0x2514,
    0x2534, 0x252c, 0x251c, 0x2500, 0x253c, 0x255e, 0x255f, 0x255a, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256c, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256b, 0x256a, 0x2518, 0x250c,
    0x2588, 0x2584, 0x258c, 0x2590, 0x2580, 0x3b1,  0xdf,   0x393,  0x3c0,  0x3a3,  0x3c3,  0xb5,   0x3c4,
    0x3a6,  0x398,  0x3a9,  0x3b4,  0x221e, 0x3c6,  0x3b5,  0x2229, 0x2261, 0xb1,   0x2265, 0x2264, 0x2320,
    0x2321, 0xf7,   0x2248, 0xb0,   0x2219, 0xb7,   0x221a, 0x207f, 0xb2,   0x25a0, 0xa0};

// Bytes below 0x80 pass through as themselves. Every other byte becomes the code point that
// kCp437High holds at c - 0x80, and append_utf8 writes it, so one byte can grow to several.
std::string decode_cp437(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (unsigned char c : raw) append_utf8(out, c < 0x80 ? c : kCp437High[c - 0x80]);
  return out;
}

// The high byte of version_made_by names the host system, which decides how the external
// attributes are read. External attributes of 0 give no mode at all.
std::optional<std::uint32_t> unix_mode_of(std::uint16_t version_made_by, std::uint32_t external) {
  if (external == 0) return std::nullopt;
  switch (version_made_by >> 8) {
    case 3:  // Unix
      // Unix hosts keep the mode in the upper 16 bits of the external attributes.
      return external >> 16;
    case 0:   // MS-DOS
    case 10:  // Windows NTFS
    case 14:  // VFAT
      // These hosts carry no Unix mode, so one of two fixed modes is chosen by attribute bit 0x10.
      return (external & 0x10) ? 0x41EDu : 0x81A4u;
    default:
      return std::nullopt;
  }
}

// Compressed bytes of one entry, pulled in chunks from the source.
class CompressedInput {
 public:
  // offset is where the entry's compressed data starts, and size is its compressed length. left_
  // counts down so that pull never reads past the entry.
  CompressedInput(std::shared_ptr<const Source> source, std::uint64_t offset, std::uint64_t size)
      : source_(std::move(source)), offset_(offset), left_(size) {}
  Result<std::size_t> pull(std::uint8_t* out, std::size_t cap) {
    // A chunk is at most cap and at most what remains. Once left_ is zero, every pull returns 0.
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(cap, left_));
    if (n == 0) return 0;
    VELMOR_TRY_STATUS(source_->read_at(offset_, out, n));
    offset_ += n;
    left_ -= n;
    return n;
  }

 private:
  std::shared_ptr<const Source> source_;
  std::uint64_t offset_;
  std::uint64_t left_;
};

// One method's decompressor. read() returns 0 only at the end of its stream.
class Decoder {
 public:
  explicit Decoder(CompressedInput input) : input_(std::move(input)) {}
  virtual ~Decoder() = default;
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  virtual Result<std::size_t> read(std::uint8_t* out, std::size_t size) = 0;

 protected:
  // Makes sure some input is buffered; false when the compressed data is used up.
  Result<bool> ensure_input() {
    // Buffered bytes are used before anything new is pulled, so decoders must move pos_ forward by
    // what they consume.
    if (pos_ < end_) return true;
    // eof_ sticks, so the input is not pulled again after it has once returned 0.
    if (eof_) return false;
    VELMOR_TRY(std::size_t got, input_.pull(buffer_.data(), buffer_.size()));
    pos_ = 0;
    end_ = got;
    if (got == 0) eof_ = true;
    return got > 0;
  }
  CompressedInput input_;
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(kInputChunk);
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
};

// Stored data is copied through unchanged. read returns 0 once the compressed size is used up.
class StoredDecoder final : public Decoder {
 public:
  using Decoder::Decoder;
  Result<std::size_t> read(std::uint8_t* out, std::size_t size) override { return input_.pull(out, size); }
};

class InflateDecoder final : public Decoder {
 public:
  using Decoder::Decoder;
  // ready_ is set only after a successful inflateInit2, so inflateEnd runs only on a stream that
  // was started.
  ~InflateDecoder() override {
    if (ready_) inflateEnd(&z_);
  }
  Status init() {
    std::memset(&z_, 0, sizeof z_);
    // Negative window bits select raw deflate, which has no zlib header or trailer; this is the
    // form ZIP stores.
    if (inflateInit2(&z_, -MAX_WBITS) != Z_OK) return fail("cannot start deflate decoder");
    ready_ = true;
    return {};
  }
  Result<std::size_t> read(std::uint8_t* out, std::size_t size) override {
    if (ended_) return 0;
    z_.next_out = out;
    // avail_out is a uInt, so each call is capped at 1 GiB. For example, a request for 3 GiB
    // yields at most 1 GiB.
    z_.avail_out = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
    const uInt start = z_.avail_out;
    while (z_.avail_out > 0) {
      VELMOR_TRY(bool more, ensure_input());
      z_.next_in = buffer_.data() + pos_;
      z_.avail_in = static_cast<uInt>(end_ - pos_);
      uInt before_out = z_.avail_out;
      int rc = inflate(&z_, Z_NO_FLUSH);
      // zlib lowers avail_in as it consumes input, so the buffer position is recomputed from what
      // it left unread.
      pos_ = end_ - z_.avail_in;
      if (rc == Z_STREAM_END) {
        ended_ = true;
        break;
      }
      if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR)
        return fail(concat("corrupt deflate data (", z_.msg ? z_.msg : "error", ")"));
      // If the input is used up and a call produced nothing, the stream can never finish, so the
      // data ended early.
      if (!more && z_.avail_out == before_out) return fail("truncated deflate data");
    }
    // Returns the bytes written in this call. The result is 0 only after Z_STREAM_END.
    return start - z_.avail_out;
  }

 private:
  z_stream z_{};
  bool ready_ = false;
  bool ended_ = false;
};

class Deflate64Adapter final : public Decoder {
 public:
  explicit Deflate64Adapter(CompressedInput input)
      : Decoder(std::move(input)), decoder_([this](std::span<std::byte> out) {
          return input_.pull(reinterpret_cast<std::uint8_t*>(out.data()), out.size());
        }) {}
  Result<std::size_t> read(std::uint8_t* out, std::size_t size) override {
    auto got = decoder_.read(std::span<std::byte>(reinterpret_cast<std::byte*>(out), size));
    // A failure is relabelled as deflate64 data and carries the decoder's joined message.
    if (!got) return fail(concat("corrupt deflate64 data (", got.error().joined(), ")"));
    return *got;
  }

 private:
  Deflate64Decoder decoder_;
};

class Bzip2Decoder final : public Decoder {
 public:
  using Decoder::Decoder;
  ~Bzip2Decoder() override {
    if (ready_) BZ2_bzDecompressEnd(&bz_);
  }
  Status init() {
    std::memset(&bz_, 0, sizeof bz_);
    // The two zeros are bzip2's verbosity and small-memory settings, both off.
    if (BZ2_bzDecompressInit(&bz_, 0, 0) != BZ_OK) return fail("cannot start bzip2 decoder");
    ready_ = true;
    return {};
  }
  Result<std::size_t> read(std::uint8_t* out, std::size_t size) override {
    if (ended_) return 0;
    bz_.next_out = reinterpret_cast<char*>(out);
    bz_.avail_out = static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30));
    const unsigned start = bz_.avail_out;
    while (bz_.avail_out > 0) {
      VELMOR_TRY(bool more, ensure_input());
      bz_.next_in = reinterpret_cast<char*>(buffer_.data() + pos_);
      bz_.avail_in = static_cast<unsigned>(end_ - pos_);
      unsigned before_out = bz_.avail_out;
      int rc = BZ2_bzDecompress(&bz_);
      pos_ = end_ - bz_.avail_in;
      if (rc == BZ_STREAM_END) {
        ended_ = true;
        break;
      }
      // Any code other than BZ_OK or BZ_STREAM_END is a decode error.
      if (rc != BZ_OK) return fail(concat("corrupt bzip2 data (code ", rc, ")"));
      // No input left and no output from this call means the stream cannot reach its end.
      if (!more && bz_.avail_out == before_out) return fail("truncated bzip2 data");
    }
    return start - bz_.avail_out;
  }

 private:
  bz_stream bz_{};
  bool ready_ = false;
  bool ended_ = false;
};

class LzmaDecoder final : public Decoder {
 public:
  using Decoder::Decoder;
  // strm_ starts as LZMA_STREAM_INIT, so lzma_end is valid even when no decoder was started.
  ~LzmaDecoder() override { lzma_end(&strm_); }
  // Method 14: a 4-byte header (version, properties size) and 5 bytes of LZMA1
  // properties precede a raw LZMA1 stream.
  Status init_zip_lzma(std::uint64_t uncompressed_size) {
    // The nine bytes are the four-byte header followed by the five property bytes. pull may return
    // fewer bytes than asked, so it loops.
    std::array<std::uint8_t, 9> header{};
    std::size_t have = 0;
    while (have < header.size()) {
      VELMOR_TRY(std::size_t got, input_.pull(header.data() + have, header.size() - have));
      if (got == 0) return fail("truncated LZMA header");
      have += got;
    }
    // The properties size is read from header bytes 2 and 3, and it must be 5.
    if (le16(header.data() + 2) != 5) return fail("unsupported LZMA properties size");
    lzma_filter filters[2];
    filters[0].id = LZMA_FILTER_LZMA1;
    filters[0].options = nullptr;
    // LZMA_VLI_UNKNOWN ends the filter chain.
    filters[1].id = LZMA_VLI_UNKNOWN;
    filters[1].options = nullptr;
    if (lzma_properties_decode(&filters[0], nullptr, header.data() + 4, 5) != LZMA_OK)
      return fail("invalid LZMA properties");
    // lzma_properties_decode allocated these options, and they are freed below on every path.
    auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
    // No match reaches further back than the entry's own size, so a larger
    // dictionary than that is never used.
    if (options->dict_size > uncompressed_size)
      options->dict_size = static_cast<std::uint32_t>(std::max<std::uint64_t>(uncompressed_size, LZMA_DICT_SIZE_MIN));
    // The cap is checked after the clamp, so a large stated dictionary fails only when the entry
    // itself is that large. For example, a 1 GiB dictionary on a 10 MiB entry becomes 10 MiB and
    // passes.
    const bool too_big = options->dict_size > kMaxLzmaDictionary;
    // When too_big is set, no decoder is started, and the options are still freed before either
    // error return.
    lzma_ret rc = too_big ? LZMA_MEMLIMIT_ERROR : lzma_raw_decoder(&strm_, filters);
    std::free(options);
    if (too_big) return fail("LZMA dictionary too large");
    if (rc != LZMA_OK) return fail("cannot start LZMA decoder");
    return {};
  }
  Status init_xz() {
    if (lzma_stream_decoder(&strm_, kXzMemoryLimit, 0) != LZMA_OK) return fail("cannot start xz decoder");
    return {};
  }
  Result<std::size_t> read(std::uint8_t* out, std::size_t size) override {
    if (ended_) return 0;
    strm_.next_out = out;
    // lzma_stream lengths are size_t, so unlike zlib and bzip2 no cap is needed here.
    strm_.avail_out = size;
    while (strm_.avail_out > 0) {
      VELMOR_TRY(bool more, ensure_input());
      strm_.next_in = buffer_.data() + pos_;
      strm_.avail_in = end_ - pos_;
      std::size_t before_out = strm_.avail_out;
      // Once the compressed data is used up, LZMA_FINISH tells liblzma that no more input follows.
      lzma_ret rc = lzma_code(&strm_, more ? LZMA_RUN : LZMA_FINISH);
      pos_ = end_ - strm_.avail_in;
      if (rc == LZMA_STREAM_END) {
        ended_ = true;
        break;
      }
      if (rc == LZMA_MEMLIMIT_ERROR) return fail("LZMA/xz data needs too much memory");
      if (rc != LZMA_OK && rc != LZMA_BUF_ERROR)
        return fail(concat("corrupt LZMA/xz data (code ", static_cast<int>(rc), ")"));
      // No output, together with either no input left or LZMA_BUF_ERROR, means the stream cannot
      // progress, so the data is truncated.
      if (strm_.avail_out == before_out && (!more || rc == LZMA_BUF_ERROR)) return fail("truncated LZMA/xz data");
    }
    return size - strm_.avail_out;
  }

 private:
  lzma_stream strm_ = LZMA_STREAM_INIT;
  bool ended_ = false;
};

class ZstdDecoder final : public Decoder {
 public:
  using Decoder::Decoder;
  ~ZstdDecoder() override { ZSTD_freeDCtx(ctx_); }
  Status init() {
    ctx_ = ZSTD_createDCtx();
    if (!ctx_) return fail("cannot start Zstandard decoder");
    return {};
  }
  // There is no end flag, because frames may follow one another. The end is known only when the
  // input is used up and the last frame is complete.
  Result<std::size_t> read(std::uint8_t* out, std::size_t size) override {
    ZSTD_outBuffer output{out, size, 0};
    while (output.pos < output.size) {
      VELMOR_TRY(bool more, ensure_input());
      ZSTD_inBuffer input{buffer_.data() + pos_, end_ - pos_, 0};
      std::size_t rc = ZSTD_decompressStream(ctx_, &output, &input);
      // input.pos is how much of the buffered chunk this call consumed.
      pos_ += input.pos;
      if (ZSTD_isError(rc)) return fail(concat("corrupt Zstandard data (", ZSTD_getErrorName(rc), ")"));
      if (!more) {
        // Bytes already produced are returned first. The next call then sees no input and settles
        // whether the stream ended cleanly.
        if (output.pos > 0) break;
        // A nonzero return means a frame is still unfinished.
        if (rc != 0) return fail("truncated Zstandard data");
        return 0;  // every frame is complete and the input is used up
      }
    }
    return output.pos;
  }

 private:
  ZSTD_DCtx* ctx_ = nullptr;
};

}  // namespace

// One central-directory record as the reader keeps it: fixed fields plus where its name
// lies in the reader's shared text.
struct StoredEntry {
  // These are offsets rather than views, because names grows while the directory is read, and
  // views would dangle when it reallocates.
  std::uint64_t raw_at = 0;       // the name bytes as stored, in Impl::names
  std::uint64_t name_at = 0;      // the decoded name (the same bytes when they are equal)
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;
  // This is wider than raw_size because the decoded name can be longer than the stored one, whose
  // length field is 16 bits.
  std::uint32_t name_size = 0;
  std::uint32_t crc32 = 0;
  std::uint32_t external_attributes = 0;
  std::uint16_t raw_size = 0;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint16_t version_made_by = 0;
};

// The central directory, read through a window so that its size does not add to the
// reader's memory.
class DirectoryWindow {
 public:
  // For example, a record of 46 + 3 x 65,535 = 196,651 bytes fits the window with room to spare.
  static constexpr std::size_t kWindow = 1 << 20;  // above the largest record (46 + 3 x 65,535 bytes)

  // The buffer is no larger than the directory, so a small directory is read whole by the first
  // need.
  DirectoryWindow(const Source& source, std::uint64_t offset, std::uint64_t size)
      : source_(source), next_(offset), end_(offset + size), buffer_(static_cast<std::size_t>(std::min<std::uint64_t>(size, kWindow))) {}

  // Bytes of the directory not yet consumed.
  [[nodiscard]] std::uint64_t left() const { return (end_ - next_) + (filled_ - pos_); }

  // `n` contiguous bytes at the current position (n <= left(), n <= kWindow).
  Result<const std::uint8_t*> need(std::size_t n) {
    // Unconsumed bytes move to the front, and the rest of the buffer is filled from the source.
    // With n <= left() and n <= kWindow this always yields n bytes, and the returned pointer is
    // valid only until the next need.
    if (filled_ - pos_ < n) {
      std::memmove(buffer_.data(), buffer_.data() + pos_, filled_ - pos_);
      filled_ -= pos_;
      pos_ = 0;
      const auto more = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size() - filled_, end_ - next_));
      VELMOR_TRY_STATUS(source_.read_at(next_, buffer_.data() + filled_, more));
      next_ += more;
      filled_ += more;
    }
    return buffer_.data() + pos_;
  }
  // need does not advance the position. A caller can therefore look at a header, then need the
  // whole record from the same position before consuming it.
  void consume(std::size_t n) { pos_ += n; }

 private:
  const Source& source_;
  std::uint64_t next_;  // archive offset of the first byte not in the buffer
  // The archive offset just past the central directory.
  std::uint64_t end_;
  std::vector<std::uint8_t> buffer_;
  std::size_t pos_ = 0;
  std::size_t filled_ = 0;
};

// One Impl is shared per archive. entries hold fixed fields and offsets into names, and source
// serves both the directory read and every entry stream.
struct ZipReader::Impl {
  std::shared_ptr<const Source> source;
  std::vector<StoredEntry> entries;
  std::string names;           // every entry's stored name, and its decoded one where it differs
  std::uint64_t data_end = 0;  // where the central directory starts

  static Result<std::shared_ptr<Impl>> load(std::shared_ptr<const Source> source);
  [[nodiscard]] std::string_view name(const StoredEntry& e) const {
    return std::string_view(names).substr(e.name_at, e.name_size);
  }
  [[nodiscard]] std::string_view raw_name(const StoredEntry& e) const {
    return std::string_view(names).substr(e.raw_at, e.raw_size);
  }
  [[nodiscard]] ZipEntryInfo info(std::size_t index) const;
  // Checks the entry's local header; returns where its compressed data starts.
  Result<std::uint64_t> locate(std::size_t index) const;
};

ZipEntryInfo ZipReader::Impl::info(std::size_t index) const {
  // at() makes an index out of range throw std::out_of_range.
  const StoredEntry& e = entries.at(index);
  ZipEntryInfo out;
  out.index = index;
  out.name = std::string(name(e));
  out.raw_name = std::string(raw_name(e));
  out.compressed_size = e.compressed_size;
  out.uncompressed_size = e.uncompressed_size;
  out.crc32 = e.crc32;
  out.method = e.method;
  out.flags = e.flags;
  out.version_made_by = e.version_made_by;
  out.external_attributes = e.external_attributes;
  out.local_header_offset = e.local_header_offset;
  out.unix_mode = unix_mode_of(e.version_made_by, e.external_attributes);
  // Either separator counts, as in split_zip_name.
  out.ends_with_separator = !out.name.empty() && (out.name.back() == '/' || out.name.back() == '\\');
  return out;
}

namespace {

// Where the central directory lies, as the end record (or the ZIP64 end record) says.
struct DirectoryBounds {
  // The fields are 64-bit so that both classic and ZIP64 values fit the same struct.
  std::uint64_t disk = 0;
  std::uint64_t directory_disk = 0;
  std::uint64_t count = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
  std::uint64_t limit = 0;  // where the end record(s) begin: the directory ends before
};

// The end-of-central-directory record: the last one whose comment fits in the file.
Result<DirectoryBounds> read_end_record(const Source& source) {
  const std::uint64_t size = source.size();
  if (size < kEndRecordSize) return fail("not a ZIP archive (too short)");
  // A file shorter than this is read whole. For example, a 1,000-byte file reads all 1,000 bytes,
  // while a larger file reads its last 65,557.
  const auto tail_size = static_cast<std::size_t>(std::min<std::uint64_t>(size, kEndRecordSize + kMaxCommentSize));
  std::vector<std::uint8_t> tail(tail_size);
  const std::uint64_t tail_start = size - tail_size;
  VELMOR_TRY_STATUS(source.read_at(tail_start, tail.data(), tail_size));
  // The scan runs backward from the last place a whole record fits, and the first match wins. A
  // match counts only if its stated comment stays inside the file. For example, with a 100-byte
  // tail the first candidate is at 78, and it needs a comment length of 0.
  for (std::size_t i = tail_size - kEndRecordSize + 1; i-- > 0;) {
    if (le32(&tail[i]) != kEndSignature || i + kEndRecordSize + le16(&tail[i + 20]) > tail_size) continue;
    const std::uint8_t* end = &tail[i];
    DirectoryBounds bounds;
    bounds.disk = le16(end + 4);
    bounds.directory_disk = le16(end + 6);
    bounds.count = le16(end + 10);
    bounds.size = le32(end + 12);
    bounds.offset = le32(end + 16);
    // The record's offset in the archive; the directory must end before it.
    bounds.limit = tail_start + i;
    return bounds;
  }
  return fail("not a ZIP archive (no end of central directory record)");
}

// ZIP64: a locator right before the end record points at the ZIP64 end record, whose
// fields then stand for the end record's.
Status read_zip64_end_record(const Source& source, DirectoryBounds& bounds) {
  const std::uint64_t end_offset = bounds.limit;
  // If there is no room for a 20-byte locator before the end record, the archive is read with the
  // classic fields.
  if (end_offset < 20) return {};
  std::array<std::uint8_t, 20> locator{};
  VELMOR_TRY_STATUS(source.read_at(end_offset - 20, locator.data(), locator.size()));
  // Without a locator signature, the classic fields stand.
  if (le32(locator.data()) != kZip64LocatorSignature) return {};
  const std::uint64_t z64_offset = le64(locator.data() + 8);
  // The 56-byte ZIP64 record must lie wholly before the locator.
  if (z64_offset > end_offset - 20 || end_offset - 20 - z64_offset < 56)
    return fail("corrupt ZIP archive (bad ZIP64 end record offset)");
  std::array<std::uint8_t, 56> z64{};
  VELMOR_TRY_STATUS(source.read_at(z64_offset, z64.data(), z64.size()));
  if (le32(z64.data()) != kZip64EndSignature) return fail("corrupt ZIP archive (missing ZIP64 end record)");
  bounds.disk = le32(z64.data() + 16);
  bounds.directory_disk = le32(z64.data() + 20);
  bounds.count = le64(z64.data() + 32);
  bounds.size = le64(z64.data() + 40);
  bounds.offset = le64(z64.data() + 48);
  // The directory must now end before the ZIP64 record.
  bounds.limit = z64_offset;
  return {};
}

Status check_bounds(const DirectoryBounds& bounds) {
  // Only a single disk, numbered 0, is accepted.
  if (bounds.disk != 0 || bounds.directory_disk != 0) return fail("multi-disk ZIP archives are not supported");
  // The subtraction form keeps offset + size from wrapping.
  if (bounds.offset > bounds.limit || bounds.size > bounds.limit - bounds.offset)
    return fail("corrupt ZIP archive (central directory outside the file)");
  // Every record is at least 46 bytes. A 460-byte directory therefore holds at most 10 entries,
  // and this also bounds the reservations made in load.
  if (bounds.count > bounds.size / kCentralHeaderSize)
    return fail("corrupt ZIP archive (entry count does not fit the central directory)");
  return {};
}

// The ZIP64 extended information of central record `index`: only the fields that are
// saturated in the record, in this order.
Status read_zip64_extra(const std::uint8_t* extra, std::size_t extra_len, std::uint64_t index, StoredEntry& e,
                        std::uint32_t& entry_disk) {
  // ZIP64 fields appear only for values that are saturated in the record: 0xFFFFFFFF for the sizes
  // and the offset, 0xFFFF for the disk.
  const bool need_u = e.uncompressed_size == 0xFFFFFFFF, need_c = e.compressed_size == 0xFFFFFFFF;
  const bool need_o = e.local_header_offset == 0xFFFFFFFF, need_d = entry_disk == 0xFFFF;
  // When nothing is saturated, the extra field is not searched.
  if (!need_u && !need_c && !need_o && !need_d) return {};
  for (std::size_t x = 0; x + 4 <= extra_len;) {
    const std::uint16_t id = le16(extra + x), len = le16(extra + x + 2);
    // A block that overruns the extra field ends the search, and the entry then fails as missing
    // its ZIP64 field.
    if (x + 4 + len > extra_len) break;
    if (id != 0x0001) {
      x += 4 + len;
      continue;
    }
    const std::uint8_t* f = extra + x + 4;
    // For example, if only the compressed size and the offset are saturated, 16 bytes are needed:
    // the compressed size first, then the offset.
    const std::size_t need = 8 * (need_u + need_c + need_o) + 4 * need_d;
    if (len < need) return fail(concat("corrupt ZIP archive (short ZIP64 field for entry ", index, ")"));
    if (need_u) {
      e.uncompressed_size = le64(f);
      f += 8;
    }
    if (need_c) {
      e.compressed_size = le64(f);
      f += 8;
    }
    if (need_o) {
      e.local_header_offset = le64(f);
      f += 8;
    }
    if (need_d) entry_disk = le32(f);
    return {};
  }
  return fail(concat("corrupt ZIP archive (missing ZIP64 field for entry ", index, ")"));
}

// Keeps the stored name in `names` and, when it differs, the decoded one: UTF-8 when the
// entry says so (and it is), else code page 437.
Status keep_names(std::string_view raw, std::uint64_t index, StoredEntry& e, std::string& names) {
  // The stored bytes always go into names. name_at first points at them and moves only when a
  // decoded form is appended.
  e.raw_at = names.size();
  e.raw_size = static_cast<std::uint16_t>(raw.size());
  names += raw;
  e.name_at = e.raw_at;
  e.name_size = static_cast<std::uint32_t>(raw.size());
  // With the UTF-8 flag set, the stored name is kept as the name, but only after it checks out as
  // UTF-8.
  if ((e.flags & 0x0800) != 0) {
    if (!text_is_utf8(raw)) return fail(concat("ZIP entry ", index, " has a name that is not valid UTF-8"));
  } else if (std::any_of(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    const std::string decoded = decode_cp437(raw);
    e.name_at = names.size();
    e.name_size = static_cast<std::uint32_t>(decoded.size());
    names += decoded;
  }
  return {};
}

// Central record `index` at the window's position, consumed; its names go to `names`.
Result<StoredEntry> read_central_record(DirectoryWindow& directory, std::uint64_t index, std::string& names) {
  const auto bad_record = [index] {
    return fail(concat("corrupt ZIP archive (bad central directory record ", index, ")"));
  };
  // Checking left() first keeps need within the directory.
  if (directory.left() < kCentralHeaderSize) return bad_record();
  VELMOR_TRY(const std::uint8_t* h, directory.need(kCentralHeaderSize));
  if (le32(h) != kCentralSignature) return bad_record();
  StoredEntry e;
  e.version_made_by = le16(h + 4);
  e.flags = le16(h + 8);
  e.method = le16(h + 10);
  e.crc32 = le32(h + 16);
  e.compressed_size = le32(h + 20);
  e.uncompressed_size = le32(h + 24);
  const std::size_t name_len = le16(h + 28), extra_len = le16(h + 30), comment_len = le16(h + 32);
  std::uint32_t entry_disk = le16(h + 34);
  e.external_attributes = le32(h + 38);
  e.local_header_offset = le32(h + 42);
  // Each length comes from a 16-bit field, so a record is at most 196,651 bytes, which the window
  // covers.
  const std::size_t record_size = kCentralHeaderSize + name_len + extra_len + comment_len;
  if (directory.left() < record_size)
    return fail(concat("corrupt ZIP archive (central directory record ", index, " overruns the directory)"));
  // The second need may move the buffer, so h is fetched again before the name and the extra field
  // are read.
  VELMOR_TRY(h, directory.need(record_size));
  VELMOR_TRY_STATUS(read_zip64_extra(h + kCentralHeaderSize + name_len, extra_len, index, e, entry_disk));
  // The disk number here may have been replaced by the ZIP64 field.
  if (entry_disk != 0) return fail("multi-disk ZIP archives are not supported");
  VELMOR_TRY_STATUS(keep_names(std::string_view(reinterpret_cast<const char*>(h + kCentralHeaderSize), name_len), index,
                               e, names));
  // The record is consumed only after every check has passed.
  directory.consume(record_size);
  return e;
}

}  // namespace

Result<std::shared_ptr<ZipReader::Impl>> ZipReader::Impl::load(std::shared_ptr<const Source> source) {
  // The end record is read first, the ZIP64 record then overrides its fields, and only the final
  // bounds are checked.
  VELMOR_TRY(DirectoryBounds bounds, read_end_record(*source));
  VELMOR_TRY_STATUS(read_zip64_end_record(*source, bounds));
  VELMOR_TRY_STATUS(check_bounds(bounds));

  auto impl = std::make_shared<Impl>();
  impl->source = source;
  impl->data_end = bounds.offset;
  impl->entries.reserve(static_cast<std::size_t>(bounds.count));
  // Room for every name as stored; pages that are never filled cost nothing.
  impl->names.reserve(static_cast<std::size_t>(bounds.size - bounds.count * kCentralHeaderSize));
  DirectoryWindow directory(*source, bounds.offset, bounds.size);
  for (std::uint64_t i = 0; i < bounds.count; ++i) {
    VELMOR_TRY(const StoredEntry e, read_central_record(directory, i, impl->names));
    // A whole 30-byte local header must fit before data_end, and locate relies on this when it
    // reads the header.
    if (e.local_header_offset > impl->data_end || impl->data_end - e.local_header_offset < kLocalHeaderSize)
      return fail(concat("corrupt ZIP archive (local header of ", impl->name(e), " outside the data area)"));
    impl->entries.push_back(e);
  }
  return impl;
}

Result<std::uint64_t> ZipReader::Impl::locate(std::size_t index) const {
  // Uses operator[], so callers check the index first.
  const StoredEntry& e = entries[index];
  const std::string_view name = this->name(e);
  // Flag bit 0 or the AES method marks an entry as encrypted, and such entries are refused before
  // any data is read.
  if ((e.flags & 0x0001) != 0 || e.method == zip_method::kAes)
    return fail(concat("encrypted ZIP entry is not supported: ", name));
  switch (e.method) {
    case zip_method::kStored:
    case zip_method::kDeflate:
    case zip_method::kDeflate64:
    case zip_method::kBzip2:
    case zip_method::kLzma:
    case zip_method::kZstd:
    case zip_method::kXz:
      break;
    default:
      return fail(concat("unsupported ZIP compression method ", e.method, ": ", name));
  }
  // The local header and, in the same read, the name it should carry (the header lies
  // inside the data area, so at least the header can be read).
  const std::uint64_t after_header = e.local_header_offset + kLocalHeaderSize;
  // The name is cut at data_end so the read never passes it. If it is cut, the overrun check below
  // rejects the entry before the names are compared.
  const auto name_bytes = static_cast<std::size_t>(std::min<std::uint64_t>(e.raw_size, data_end - after_header));
  // Room for the header and the longest name a 16-bit length allows.
  std::array<std::uint8_t, kLocalHeaderSize + 0xFFFF> h;
  VELMOR_TRY_STATUS(source->read_at(e.local_header_offset, h.data(), kLocalHeaderSize + name_bytes));
  if (le32(h.data()) != kLocalSignature) return fail(concat("corrupt ZIP archive (bad local header for ", name, ")"));
  const std::size_t name_len = le16(h.data() + 26), extra_len = le16(h.data() + 28);
  if (data_end - after_header < name_len + extra_len)
    return fail(concat("corrupt ZIP archive (local header of ", name, " overruns the data area)"));
  const std::string_view local_name(reinterpret_cast<const char*>(h.data() + kLocalHeaderSize), name_bytes);
  // The local name must match the central one byte for byte. This ties the name checked from the
  // directory to the data that is read.
  if (name_len != e.raw_size || local_name != raw_name(e))
    return fail(concat("ZIP local header name differs from the central directory: ", name));
  // The compressed data begins after the local name and the local extra field, whose length is
  // read from the local header.
  const std::uint64_t data = after_header + name_len + extra_len;
  if (e.compressed_size > data_end - data)
    return fail(concat("corrupt ZIP archive (data of ", name, " overruns the data area)"));
  // A stored entry is copied through, so its two sizes must agree.
  if (e.method == zip_method::kStored && e.compressed_size != e.uncompressed_size)
    return fail(concat("corrupt ZIP archive (stored entry ", name, " has different sizes)"));
  return data;
}

struct ZipEntryStream::Impl {
  ZipEntryInfo info;
  std::unique_ptr<Decoder> decoder;
  std::uint64_t produced = 0;
  std::uint32_t crc = 0;
  bool done = false;
  std::optional<Error> failed;

  Result<std::size_t> read(std::span<std::byte> out) {
    // Once a read has failed, every later read returns the same error without touching the
    // decoder.
    if (failed) return fail(*failed);
    if (done || out.empty()) return 0;
    auto result = step(out);
    if (!result) failed = result.error();
    return result;
  }
  Result<std::size_t> step(std::span<std::byte> out) {
    // produced never exceeds uncompressed_size, because every request is capped at left.
    const std::uint64_t left = info.uncompressed_size - produced;
    // Reaching the declared size ends the stream: the CRC-32 is compared and the decoder is freed.
    // An empty entry reaches this on its first read, so an LZMA entry that was never started is
    // never asked for data.
    if (left == 0) {
      if (crc != info.crc32) return fail(concat("CRC-32 mismatch in ZIP entry ", info.name));
      done = true;
      decoder.reset();
      return 0;
    }
    // The cap of 1 GiB keeps the length within zlib's uInt for crc32. For example, a 4 GiB buffer
    // on a 3 GiB entry gets at most 1 GiB per call.
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>({out.size(), left, 1u << 30}));
    auto* p = reinterpret_cast<std::uint8_t*>(out.data());
    auto got = decoder->read(p, want);
    if (!got) return fail(std::move(got.error()).context(concat("ZIP entry ", info.name)));
    // The decoder reached its end before the declared size was produced.
    if (*got == 0) return fail(concat("ZIP entry ", info.name, " is shorter than its declared size"));
    // The running CRC-32 starts from 0 and is extended over each chunk.
    crc = static_cast<std::uint32_t>(::crc32(crc, p, static_cast<uInt>(*got)));
    produced += *got;
    return *got;
  }
};

ZipEntryStream::ZipEntryStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ZipEntryStream::ZipEntryStream(ZipEntryStream&&) noexcept = default;
ZipEntryStream& ZipEntryStream::operator=(ZipEntryStream&&) noexcept = default;
ZipEntryStream::~ZipEntryStream() = default;

Result<std::size_t> ZipEntryStream::read(std::span<std::byte> out) { return impl_->read(out); }

Result<std::string> ZipEntryStream::read_all(std::uint64_t cap) {
  const std::uint64_t left = impl_->info.uncompressed_size - impl_->produced;
  // The declared size is checked against cap before anything is allocated.
  if (left > cap) return fail(concat("ZIP entry ", impl_->info.name, " is larger than ", cap, " bytes"));
  std::string out(static_cast<std::size_t>(left), '\0');
  std::size_t have = 0;
  for (;;) {
    if (have == out.size()) {
      // Once the declared bytes are in, a one-byte read makes step reach its end case, where the
      // CRC-32 is checked and 0 is returned.
      std::byte probe{};
      VELMOR_TRY(std::size_t got, read(std::span<std::byte>(&probe, 1)));
      if (got == 0) break;
      return fail(concat("ZIP entry ", impl_->info.name, " is longer than its declared size"));
    }
    VELMOR_TRY(std::size_t got, read(std::span<std::byte>(reinterpret_cast<std::byte*>(out.data()) + have,
                                                            out.size() - have)));
    have += got;
  }
  return out;
}

const ZipEntryInfo& ZipEntryStream::info() const { return impl_->info; }
std::uint64_t ZipEntryStream::produced() const { return impl_->produced; }

ZipReader::ZipReader(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

Result<ZipReader> ZipReader::open_file(const std::filesystem::path& archive) {
  // O_CLOEXEC keeps the descriptor out of any program this process executes.
  int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(concat("open ", archive.string(), ": ", os_error_text(errno)));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return fail(concat("stat ", archive.string(), ": ", os_error_text(err)));
  }
  // Only regular files are accepted, because their size comes from fstat.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(concat("open ", archive.string(), ": not a regular file"));
  }
  // From here FileSource owns fd and closes it, including when load fails.
  auto source = std::make_shared<FileSource>(fd, static_cast<std::uint64_t>(st.st_size), archive.string());
  VELMOR_TRY(auto impl, Impl::load(std::move(source)));
  return ZipReader(std::move(impl));
}

Result<ZipReader> ZipReader::open_memory(std::span<const std::byte> bytes) {
  VELMOR_TRY(auto impl, Impl::load(std::make_shared<MemorySource>(bytes)));
  return ZipReader(std::move(impl));
}

std::size_t ZipReader::size() const { return impl_->entries.size(); }
ZipEntryInfo ZipReader::entry(std::size_t index) const { return impl_->info(index); }
std::vector<ZipEntryInfo> ZipReader::entries() const {
  std::vector<ZipEntryInfo> out;
  out.reserve(impl_->entries.size());
  for (std::size_t i = 0; i < impl_->entries.size(); ++i) out.push_back(impl_->info(i));
  return out;
}

// Runs locate's checks without starting a decoder.
Status ZipReader::check_entry(std::size_t index) const {
  if (index >= impl_->entries.size()) return fail(concat("no ZIP entry with index ", index));
  VELMOR_TRY(std::uint64_t data, impl_->locate(index));
  (void)data;
  return {};
}

Result<ZipEntryStream> ZipReader::open_entry(std::size_t index) const {
  if (index >= impl_->entries.size()) return fail(concat("no ZIP entry with index ", index));
  VELMOR_TRY(std::uint64_t data, impl_->locate(index));
  auto stream = std::make_unique<ZipEntryStream::Impl>();
  // info lives in the heap-allocated Impl, so the reference e and the context lambda stay valid
  // through the switch.
  stream->info = impl_->info(index);
  const ZipEntryInfo& e = stream->info;
  // input shares the source, so the stream keeps it alive even if the reader is destroyed.
  CompressedInput input(impl_->source, data, e.compressed_size);
  auto context = [&e](Error error) { return fail(std::move(error).context(concat("ZIP entry ", e.name))); };
  switch (e.method) {
    case zip_method::kStored:
      stream->decoder = std::make_unique<StoredDecoder>(std::move(input));
      break;
    case zip_method::kDeflate: {
      auto d = std::make_unique<InflateDecoder>(std::move(input));
      if (auto ok = d->init(); !ok) return context(ok.error());
      stream->decoder = std::move(d);
      break;
    }
    case zip_method::kDeflate64:
      stream->decoder = std::make_unique<Deflate64Adapter>(std::move(input));
      break;
    case zip_method::kBzip2: {
      auto d = std::make_unique<Bzip2Decoder>(std::move(input));
      if (auto ok = d->init(); !ok) return context(ok.error());
      stream->decoder = std::move(d);
      break;
    }
    case zip_method::kLzma: {
      auto d = std::make_unique<LzmaDecoder>(std::move(input));
      // An empty entry needs no decoder; its data is never read.
      if (e.uncompressed_size > 0)
        if (auto ok = d->init_zip_lzma(e.uncompressed_size); !ok) return context(ok.error());
      // When the size is 0, the decoder is stored without being started; step returns before
      // calling it.
      stream->decoder = std::move(d);
      break;
    }
    case zip_method::kXz: {
      auto d = std::make_unique<LzmaDecoder>(std::move(input));
      if (auto ok = d->init_xz(); !ok) return context(ok.error());
      stream->decoder = std::move(d);
      break;
    }
    case zip_method::kZstd: {
      auto d = std::make_unique<ZstdDecoder>(std::move(input));
      if (auto ok = d->init(); !ok) return context(ok.error());
      stream->decoder = std::move(d);
      break;
    }
    default:
      return fail(concat("unsupported ZIP compression method ", e.method, ": ", e.name));
  }
  return ZipEntryStream(std::move(stream));
}

}  // namespace velmor
