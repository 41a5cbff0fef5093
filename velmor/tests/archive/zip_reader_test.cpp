/*
 * Exercises ZipReader and Deflate64Decoder against fixture archives, archives written by the test
 * support forge, and hand-patched byte strings. The archive tests open a reader from a file or
 * from memory, pick an entry by index, and pull its bytes through open_entry streams with read or
 * read_all. They check both the decoded data and the exact error text. The Deflate64 tests build
 * raw bit streams with BitWriter and fixed_symbol, then feed them to the decoder through
 * inflate64, whose source callback hands out the string piece by piece.
 */
#include "velmor/archive/zip_reader.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/files.h"
#include "support/temp_home.h"
#include "support/zip_forge.h"
#include "velmor/archive/deflate64.h"

namespace {

namespace fs = std::filesystem;
using velmor::ZipReader;
using velmor_test::read_file;

const fs::path kFixtures = fs::path(VELMOR_TEST_DIR) / "archive" / "fixtures" / "zip";

// Finds an entry's index by name. A missing name records a non-fatal failure and returns 0, so the
// caller goes on with entry 0 instead of aborting.
std::size_t index_of(const ZipReader& reader, const std::string& name) {
  for (const auto& e : reader.entries())
    if (e.name == name) return e.index;
  ADD_FAILURE() << "no entry " << name;
  return 0;
}

// Reads an entry in awkward piece sizes to exercise resumable decoding.
std::string read_in_pieces(const ZipReader& reader, std::size_t index) {
  auto stream = reader.open_entry(index);
  EXPECT_TRUE(stream) << stream.error().joined();
  if (!stream) return {};
  std::string out;
  // Request sizes cycle by round % 5. The buffer is 65536 bytes, so the largest request fits. A
  // read of zero bytes marks the end; an error is reported and also stops the loop.
  const std::size_t sizes[] = {1, 7, 4096, 65536, 333};
  for (std::size_t round = 0;; ++round) {
    char buffer[65536];
    auto got = stream->read(buffer, sizes[round % 5]);
    EXPECT_TRUE(got) << got.error().joined();
    if (!got || *got == 0) break;
    out.append(buffer, *got);
  }
  return out;
}

// One fixture case: the archive file, the member to read, the named fixture payload its bytes must
// equal, and the expected ZIP compression method ID.
struct MethodCase {
  const char* fixture;
  const char* member;
  const char* payload;
  std::uint16_t method;
};

class ZipMethods : public ::testing::TestWithParam<MethodCase> {};

TEST_P(ZipMethods, UnpackedBytesEqualTheSource) {
  const MethodCase& c = GetParam();
  const std::string expected = velmor_test::fixture_payload(c.payload);
  // From the file, in pieces.
  auto reader = ZipReader::open_file(kFixtures / c.fixture);
  ASSERT_TRUE(reader) << reader.error().joined();
  const std::size_t index = index_of(*reader, c.member);
  EXPECT_EQ(reader->entry(index).method, c.method);
  EXPECT_EQ(read_in_pieces(*reader, index), expected);
  // From memory, whole.
  const std::string bytes = read_file(kFixtures / c.fixture);
  auto memory = ZipReader::open_memory(bytes);
  ASSERT_TRUE(memory) << memory.error().joined();
  // The index found through the file reader is reused here, which holds because both readers parse
  // the same archive bytes.
  auto stream = memory->open_entry(index);
  ASSERT_TRUE(stream) << stream.error().joined();
  auto all = stream->read_all(1 << 20);
  ASSERT_TRUE(all) << all.error().joined();
  EXPECT_EQ(*all, expected);
  // Empty members decode to nothing.
  for (const auto& e : reader->entries()) {
    if (e.name != "empty.txt") continue;
    auto empty = reader->open_entry(e.index);
    ASSERT_TRUE(empty) << empty.error().joined();
    auto data = empty->read_all(16);
    ASSERT_TRUE(data) << data.error().joined();
    EXPECT_EQ(*data, "");
  }
}

// Method IDs follow the ZIP numbering: 0 stored, 8 deflate, 9 Deflate64, 12 bzip2, 14 LZMA, 93
// zstd, 95 xz. Deflate64 is checked with two payloads, and the last row reads a stored member from
// a ZIP64 archive.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, ZipMethods,
    ::testing::Values(MethodCase{"method_stored.zip", "payload.bin", "small", 0},
                      MethodCase{"method_deflate.zip", "payload.bin", "small", 8},
                      MethodCase{"method_bzip2.zip", "payload.bin", "small", 12},
                      MethodCase{"method_lzma.zip", "payload.bin", "small", 14},
                      MethodCase{"method_xz.zip", "payload.bin", "small", 95},
                      MethodCase{"method_zstd.zip", "payload.bin", "small", 93},
                      MethodCase{"method_deflate64.zip", "payload.bin", "small", 9},
                      MethodCase{"method_deflate64.zip", "far.bin", "far", 9},
                      MethodCase{"zip64_small.zip", "two.txt", "small", 0}));

TEST(ZipReader, RefusesEncryptedEntriesBeforeReadingData) {
  for (const char* fixture : {"zipcrypto.zip", "aes.zip"}) {
    auto reader = ZipReader::open_file(kFixtures / fixture);
    ASSERT_TRUE(reader) << reader.error().joined();
    const std::size_t index = index_of(*reader, "payload.bin");
    EXPECT_TRUE(reader->entry(index).encrypted()) << fixture;
    // Both check_entry and open_entry must refuse the entry, with identical text.
    auto checked = reader->check_entry(index);
    ASSERT_FALSE(checked) << fixture;
    EXPECT_EQ(checked.error().joined(), "encrypted ZIP entry is not supported: payload.bin");
    auto opened = reader->open_entry(index);
    ASSERT_FALSE(opened) << fixture;
    EXPECT_EQ(opened.error().joined(), "encrypted ZIP entry is not supported: payload.bin");
  }
}

TEST(ZipReader, ChecksTheCrcAtTheEndOfEachEntry) {
  auto reader = ZipReader::open_file(kFixtures / "bad_crc.zip");
  ASSERT_TRUE(reader) << reader.error().joined();
  // Entry 0 has a correct checksum. The mismatch in entry 1 only surfaces once read_all reaches
  // the end of its data, so opening it still succeeds.
  auto good = reader->open_entry(0);
  ASSERT_TRUE(good);
  EXPECT_EQ(*good->read_all(100), "first file\n");
  auto bad = reader->open_entry(1);
  ASSERT_TRUE(bad);
  auto data = bad->read_all(100);
  ASSERT_FALSE(data);
  EXPECT_EQ(data.error().joined(), "CRC-32 mismatch in ZIP entry b.txt");
}

TEST(ZipReader, RefusesALocalNameThatDiffersFromTheCentralOne) {
  auto reader = ZipReader::open_file(kFixtures / "name_mismatch.zip");
  ASSERT_TRUE(reader) << reader.error().joined();
  // The central directory lists safe.txt. Opening must compare that name with the one in the local
  // header and fail instead of streaming data.
  auto opened = reader->open_entry(0);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().joined(), "ZIP local header name differs from the central directory: safe.txt");
}

TEST(ZipReader, DecodesUtf8AndCodePage437Names) {
  auto reader = ZipReader::open_file(kFixtures / "names.zip");
  ASSERT_TRUE(reader) << reader.error().joined();
  ASSERT_EQ(reader->size(), 2u);
  EXPECT_EQ(reader->entry(0).name, "données/ΣΑΣ.txt");
  EXPECT_EQ(reader->entry(1).name, "café/ÇüΣ.txt");
  // raw_name keeps the stored bytes unchanged, while name holds them converted to UTF-8.
  EXPECT_EQ(reader->entry(1).raw_name, "caf\x82/\x80\x81\xe4.txt");
}

TEST(ZipReader, ReportsUnixModesByRecordingSystem) {
  auto reader = ZipReader::open_file(kFixtures / "modes.zip");
  ASSERT_TRUE(reader) << reader.error().joined();
  // 0x41ED equals 040755 and 0x81A4 equals 0100644, so DOS-recorded entries get the same directory
  // and regular-file modes as Unix ones. bin/suid keeps the 07000 special bits above its
  // permission bits.
  struct Expect {
    const char* name;
    std::uint32_t mode;
    bool separator;
  } expected[] = {{"bin/", 040755, true},          {"bin/tool", 0100755, false},
                  {"bin/data.txt", 0100644, false}, {"bin/suid", 0107755, false},
                  {"dosdir/", 0x41ED, true},        {"dosdir/readme.txt", 0x81A4, false}};
  ASSERT_EQ(reader->size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const auto& e = reader->entry(i);
    EXPECT_EQ(e.name, expected[i].name);
    ASSERT_TRUE(e.unix_mode) << e.name;
    EXPECT_EQ(*e.unix_mode, expected[i].mode) << e.name;
    EXPECT_EQ(e.ends_with_separator, expected[i].separator) << e.name;
  }
  // No external attributes: no mode.
  velmor_test::TempDir dir;
  // Clearing unix_mode makes the forge write no external attributes, and the reader must then
  // report no mode at all rather than a default.
  velmor_test::ZipMember bare = velmor_test::zip_file("bare", "x");
  bare.unix_mode.reset();
  velmor_test::write_zip(dir.path() / "bare.zip", {bare});
  auto plain = ZipReader::open_file(dir.path() / "bare.zip");
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->entry(0).unix_mode);
}

// The recording system (high byte of "version made by") decides how the
// external attributes give a Unix mode.
TEST(ZipReader, UnixModeRuleByRecordingSystem) {
  // Each case sets a host byte and a 32-bit external attributes value. mode is the expected
  // result, and nullopt means no mode. With host 3 and only 0x10 set, the upper 16 bits are zero,
  // so the mode is 0.
  struct Case {
    std::uint8_t host;
    std::uint32_t external;
    std::optional<std::uint32_t> mode;
  } cases[] = {
      {3, 0120777u << 16, 0120777},  // Unix: the upper 16 bits, whatever they say
      {3, 0x10, 0},                  // Unix without mode bits: type none
      {0, 0x10, 0x41ED},             // MS-DOS: directory attribute
      {0, 0x20, 0x81A4},             // MS-DOS: archive attribute only, a file
      {10, 0x10, 0x41ED},            // Windows NTFS
      {10, 0x01, 0x81A4},
      {14, 0x10, 0x41ED},            // VFAT
      {0, 0, std::nullopt},          // no attributes at all
      {7, 0x10, std::nullopt},       // another system (Macintosh)
      {19, 0100755u << 16, std::nullopt},
  };
  velmor_test::TempDir dir;
  velmor_test::write_zip(dir.path() / "one.zip", {velmor_test::zip_file("f", "x")});
  const std::string original = read_file(dir.path() / "one.zip");
  // Finds the central directory header signature; the patches below are offsets from it.
  const std::size_t central = original.find("PK\x01\x02");
  ASSERT_NE(central, std::string::npos);
  for (const auto& c : cases) {
    std::string bytes = original;
    // Offset 5 is the high byte of version made by. Offsets 38 to 41 hold the external attributes,
    // written little-endian, so 0x10 becomes the bytes 10 00 00 00. Each case patches a fresh
    // copy.
    bytes[central + 5] = static_cast<char>(c.host);
    for (int k = 0; k < 4; ++k) bytes[central + 38 + k] = static_cast<char>((c.external >> (8 * k)) & 0xFF);
    auto reader = ZipReader::open_memory(bytes);
    ASSERT_TRUE(reader) << reader.error().joined();
    EXPECT_EQ(reader->entry(0).unix_mode, c.mode) << "host " << int(c.host) << " attributes " << c.external;
  }
}

TEST(ZipReader, ReadsZip64DirectoriesWithMoreThan65535Entries) {
  velmor_test::TempDir dir;
  const fs::path file = dir.path() / "many.zip";
  // 65537 exceeds the 65535 limit of the 16-bit entry count fields, so the archive needs the ZIP64
  // end records.
  constexpr std::size_t kCount = 65537;
  {
    // The builder is scoped so that finish and its destruction complete the file before it is
    // opened.
    velmor_test::ZipBuilder builder(file);
    for (std::size_t i = 0; i < kCount; ++i)
      builder.add(velmor_test::zip_file("e/" + std::to_string(i), i == kCount - 1 ? "last" : ""));
    builder.finish();
  }
  auto reader = ZipReader::open_file(file);
  ASSERT_TRUE(reader) << reader.error().joined();
  ASSERT_EQ(reader->size(), kCount);
  EXPECT_EQ(reader->entry(kCount - 1).name, "e/65536");
  auto stream = reader->open_entry(kCount - 1);
  ASSERT_TRUE(stream);
  EXPECT_EQ(*stream->read_all(16), "last");
}

TEST(ZipReader, NeverYieldsMoreThanTheDeclaredSize) {
  velmor_test::TempDir dir;
  const std::string data = velmor_test::fixture_payload("small");
  velmor_test::ZipMember longer = velmor_test::zip_file("longer", data);
  longer.deflate = true;
  longer.declared_size = 1000;  // the data inflates to more
  velmor_test::ZipMember shorter = velmor_test::zip_file("shorter", data);
  shorter.deflate = true;
  // One byte more than the payload inflates to, so the compressed stream ends before the declared
  // size is reached.
  shorter.declared_size = data.size() + 1;
  velmor_test::write_zip(dir.path() / "lying.zip", {longer, shorter});
  auto reader = ZipReader::open_file(dir.path() / "lying.zip");
  ASSERT_TRUE(reader) << reader.error().joined();

  auto stream = reader->open_entry(0);
  ASSERT_TRUE(stream);
  std::string got;
  char buffer[65536];
  velmor::Result<std::size_t> piece;
  while ((piece = stream->read(buffer, sizeof buffer)) && *piece > 0) got.append(buffer, *piece);
  // Output stops at exactly the declared 1000 bytes, even though more data would inflate.
  EXPECT_EQ(got.size(), 1000u);
  ASSERT_FALSE(piece);  // the CRC covers all of the data, not the first 1000 bytes
  EXPECT_EQ(piece.error().joined(), "CRC-32 mismatch in ZIP entry longer");

  auto second = reader->open_entry(1);
  ASSERT_TRUE(second);
  auto all = second->read_all(1 << 20);
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error().joined(), "ZIP entry shorter is shorter than its declared size");
  // With a limit of 100, the oversize error is reported instead of the short-data error.
  auto capped = reader->open_entry(1)->read_all(100);
  ASSERT_FALSE(capped);
  EXPECT_EQ(capped.error().joined(), "ZIP entry shorter is larger than 100 bytes");
}

TEST(ZipReader, RefusesWhatIsNotAZipArchive) {
  const std::string deflate = read_file(kFixtures / "method_deflate.zip");
  std::string bad_signature = deflate;
  // Changing the fourth byte of the first central directory signature makes record 0 unreadable
  // while the end record still points to it.
  const std::size_t first_central = bad_signature.find(std::string("PK\x01\x02", 4));
  ASSERT_NE(first_central, std::string::npos);
  bad_signature[first_central + 3] = 'x';
  // The empty input is too short. The 100 filler bytes and the first half of the file lack an end
  // record. The second half keeps the end record, but the directory offset it gives now lies
  // outside the shortened data.
  struct Case {
    std::string bytes;
    const char* message;
  } cases[] = {
      {"", "not a ZIP archive (too short)"},
      {std::string(100, 'x'), "not a ZIP archive (no end of central directory record)"},
      {deflate.substr(0, deflate.size() / 2), "not a ZIP archive (no end of central directory record)"},
      {deflate.substr(deflate.size() / 2), "corrupt ZIP archive (central directory outside the file)"},
      {bad_signature, "corrupt ZIP archive (bad central directory record 0)"},
  };
  for (const auto& c : cases) {
    auto reader = ZipReader::open_memory(c.bytes);
    ASSERT_FALSE(reader);
    EXPECT_EQ(reader.error().joined(), c.message);
  }
}

TEST(ZipReader, CorruptCompressedDataIsAnErrorNotAShortRead) {
  std::string bytes = read_file(kFixtures / "method_deflate.zip");
  auto reader = ZipReader::open_memory(bytes);
  ASSERT_TRUE(reader);
  const auto& e = reader->entry(index_of(*reader, "payload.bin"));
  // Flip bytes in the middle of the compressed data.
  const std::size_t middle = e.local_header_offset + 30 + e.raw_name.size() + e.compressed_size / 2;
  // XOR with 0x5A alters each of 16 bytes. The damaged copy is parsed anew, and its directory is
  // unchanged, so it still opens.
  for (std::size_t i = 0; i < 16; ++i) bytes[middle + i] = static_cast<char>(bytes[middle + i] ^ 0x5A);
  auto damaged = ZipReader::open_memory(bytes);
  ASSERT_TRUE(damaged);
  auto stream = damaged->open_entry(e.index);
  ASSERT_TRUE(stream);
  auto data = stream->read_all(1 << 20);
  ASSERT_FALSE(data);
  // The check only asks that the error names the entry.
  EXPECT_NE(data.error().joined().find("payload.bin"), std::string::npos) << data.error().joined();
}

// ---------------------------------------------------------------------------
// Deflate64 streams written bit by bit.

class BitWriter {
 public:
  // Writes the low count bits of value starting from bit 0, the order deflate uses for header
  // fields, stored lengths and extra bits.
  void bits(std::uint32_t value, int count) {  // LSB first
    for (int i = 0; i < count; ++i) put((value >> i) & 1);
  }
  // Huffman codes are emitted most significant bit first. For example, code(0b10, 2) puts 1 and
  // then 0.
  void code(std::uint32_t code, int length) {  // Huffman codes: MSB first
    for (int i = length - 1; i >= 0; --i) put((code >> i) & 1);
  }
  void align() {
    while (used_ != 0) put(0);
  }
  void byte(std::uint8_t b) { bits(b, 8); }
  // Pads the last byte with zero bits before returning the stream.
  std::string take() {
    align();
    return out_;
  }

 private:
  // Bits fill each byte from bit 0 upward. A new zero byte is started whenever used_ has wrapped
  // back to 0.
  void put(std::uint32_t bit) {
    if (used_ == 0) out_ += '\0';
    out_.back() = static_cast<char>(out_.back() | (bit << used_));
    used_ = (used_ + 1) % 8;
  }
  std::string out_;
  int used_ = 0;
};

// Fixed-code literal/length symbols.
void fixed_symbol(BitWriter& w, int sym) {
  // Follows the fixed Huffman table of RFC 1951: 0-143 use 8-bit codes from 0x30, 144-255 use
  // 9-bit codes from 0x190, 256-279 use 7-bit codes from 0, and 280-287 use 8-bit codes from 0xC0.
  // For 'a' (97) that gives 0x30 + 97 = 0x91 in 8 bits.
  if (sym < 144) w.code(0x30 + sym, 8);
  else if (sym < 256) w.code(0x190 + (sym - 144), 9);
  else if (sym < 280) w.code(sym - 256, 7);
  else w.code(0xC0 + (sym - 280), 8);
}

// Decodes data as Deflate64, or as plain deflate when deflate64 is false. The source callback
// copies as much as fits from offset at and returns 0 once the data is used up. Output is gathered
// 1000 bytes at a time until the decoder returns 0, and any error is passed through unchanged.
velmor::Result<std::string> inflate64(const std::string& data, bool deflate64 = true) {
  std::size_t at = 0;
  velmor::Deflate64Decoder decoder(
      [&](std::span<std::byte> out) -> velmor::Result<std::size_t> {
        std::size_t n = std::min(out.size(), data.size() - at);
        std::memcpy(out.data(), data.data() + at, n);
        at += n;
        return n;
      },
      deflate64);
  std::string out;
  char buffer[1000];
  for (;;) {
    auto got = decoder.read(std::as_writable_bytes(std::span<char>(buffer, sizeof buffer)));
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return out;
    out.append(buffer, *got);
  }
}

TEST(Deflate64, LengthSymbol285CarriesSixteenExtraBits) {
  BitWriter w;
  w.bits(1, 1);  // final
  w.bits(1, 2);  // fixed codes
  fixed_symbol(w, 'a');
  // In Deflate64, symbol 285 takes 16 extra bits added to base 3. The match therefore copies 1000
  // bytes of the preceding 'a' at distance 1, giving 1001 bytes in all.
  fixed_symbol(w, 285);
  w.bits(997, 16);  // length 3 + 997
  w.code(0, 5);     // distance code 0: distance 1
  fixed_symbol(w, 256);
  const std::string stream = w.take();
  auto out = inflate64(stream);
  ASSERT_TRUE(out) << out.error().joined();
  EXPECT_EQ(*out, std::string(1001, 'a'));
  // Plain deflate reads the same symbol as length 258 with no extra bits, so the
  // rest of this stream means something else there.
  auto plain = inflate64(stream, false);
  EXPECT_TRUE(!plain || *plain != std::string(1001, 'a'));
}

TEST(Deflate64, DistanceCodes30And31ReachBeyond32KiB) {
  const std::string history = velmor_test::lcg_bytes(9, 60000);
  // Distance code 30 has base 32769 and code 31 has base 49153, each with 14 extra bits. So 32769
  // + 3 = 32772 and 49153 + 100 = 49253, both beyond the 32 KiB window of plain deflate.
  for (auto [code, extra, distance] : {std::tuple{30, 3, 32772}, std::tuple{31, 100, 49253}}) {
    BitWriter w;
    // A stored block with the history (two blocks: at most 65535 bytes each).
    w.bits(0, 1);
    w.bits(0, 2);
    w.align();
    w.bits(static_cast<std::uint32_t>(history.size()), 16);
    w.bits(static_cast<std::uint32_t>(history.size()) ^ 0xFFFF, 16);
    for (char c : history) w.byte(static_cast<std::uint8_t>(c));
    // Then a fixed block: a match of length 10 at `distance`.
    w.bits(1, 1);
    w.bits(1, 2);
    fixed_symbol(w, 264);  // length 10
    w.code(static_cast<std::uint32_t>(code), 5);
    w.bits(static_cast<std::uint32_t>(extra), 14);
    fixed_symbol(w, 256);
    auto out = inflate64(w.take());
    ASSERT_TRUE(out) << out.error().joined();
    ASSERT_EQ(out->size(), history.size() + 10);
    // The 10 appended bytes must equal the history starting distance bytes before its end.
    EXPECT_EQ(out->substr(history.size()), history.substr(history.size() - distance, 10)) << code;
  }
}

TEST(Deflate64, RefusesCorruptStreams) {
  auto build = [](auto body) {
    BitWriter w;
    body(w);
    return w.take();
  };
  // Each stream breaks one rule. Block type 3 is reserved. A match at distance 5 after one byte of
  // output reaches before the start. NLEN 5 is not the complement of LEN 5. A non-final block runs
  // out of input. An empty string has no block header at all.
  struct Case {
    const char* what;
    std::string stream;
    const char* message;
  } cases[] = {
      {"block type 3", build([](BitWriter& w) { w.bits(1, 1); w.bits(3, 2); }), "invalid deflate block type"},
      {"distance before the start",
       build([](BitWriter& w) {
         w.bits(1, 1);
         w.bits(1, 2);
         fixed_symbol(w, 'a');
         fixed_symbol(w, 257);
         w.code(4, 5);  // distance 5..6 with one extra bit
         w.bits(0, 1);
         fixed_symbol(w, 256);
       }),
       "invalid deflate distance too far back"},
      {"stored length check", build([](BitWriter& w) {
         w.bits(1, 1);
         w.bits(0, 2);
         w.align();
         w.bits(5, 16);
         w.bits(5, 16);
       }),
       "invalid stored block length"},
      {"truncated", build([](BitWriter& w) {
         w.bits(0, 1);
         w.bits(1, 2);
         fixed_symbol(w, 'a');
       }),
       "truncated deflate data"},
      {"empty input", "", "truncated deflate data"},
  };
  for (const auto& c : cases) {
    auto out = inflate64(c.stream);
    ASSERT_FALSE(out) << c.what;
    EXPECT_EQ(out.error().joined(), c.message) << c.what;
  }
}

}  // namespace
