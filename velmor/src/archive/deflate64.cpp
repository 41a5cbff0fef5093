// Deflate64 inflater: canonical Huffman decoding with a 9-bit lookup table and
// a bit-serial fallback for longer codes, a 64 KiB circular window, and output
// that can stop in the middle of a match and resume on the next read().
#include "velmor/archive/deflate64.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace velmor {
namespace {

constexpr int kMaxBits = 15;
constexpr int kFastBits = 9;
// The window holds 65536 bytes because Deflate64 distances reach that far: distance symbol 31
// gives 49153 plus up to 14 extra bits, so at most 49153 + 16383 = 65536. Being a power of two,
// the size lets kWindowMask wrap positions with a single AND.
constexpr std::size_t kWindowSize = 1u << 16;
constexpr std::size_t kWindowMask = kWindowSize - 1;
constexpr std::size_t kInputBufferSize = 1u << 16;

// Thrown inside the decoder only; read() turns it into an Error.
struct DecodeFailure {
  // Carries the text that read() stores and returns, both on the failing call and on every later
  // one.
  std::string message;
};

// Length bases for symbols 257..285. The last entry, 258, is used only in plain deflate; Deflate64
// reads symbol 285 differently in run().
constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,
                                                       15, 17, 19, 23, 27, 31, 35, 43, 51,  59,
                                                       67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// The last two bases, 32769 and 49153, belong to distance symbols 30 and 31. run() accepts these
// only in Deflate64 mode.
constexpr std::array<std::uint32_t, 32> kDistBase = {
    1,    2,    3,    4,    5,    7,     9,     13,    17,    25,    33,
    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025,  1537,
    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<std::uint8_t, 32> kDistExtra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,  4,
                                                     4, 5, 5,  6,  6,  7,  7,  8,  8,  9,  9,
                                                     10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
constexpr std::array<std::uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                           11, 4,  12, 3, 13, 2, 14, 1, 15};

// Canonical Huffman code. `count` holds codes per length, including unused symbols at length 0.
// `symbol` lists symbols sorted by length and then by value; its 320 slots cover the 288
// literal/length plus 32 distance lengths.
struct Huffman {
  std::array<std::uint16_t, kMaxBits + 1> count{};
  std::array<std::uint16_t, 320> symbol{};
  // Indexed by the next kFastBits input bits: (length << 12) | symbol, 0 = slow path.
  std::array<std::uint16_t, 1u << kFastBits> fast{};
  int used = 0;  // number of symbols with a code
};

// Deflate stores Huffman codes starting from their top bit, while the bit buffer is read from its
// low bit, so table indexes need the code reversed. For example, code 110 of length 3 becomes 011.
std::uint32_t reverse_bits(std::uint32_t code, int length) {
  std::uint32_t out = 0;
  for (int i = 0; i < length; ++i) {
    out = (out << 1) | (code & 1);
    code >>= 1;
  }
  return out;
}

// Builds a canonical code from code lengths. An over-subscribed code fails; an
// incomplete one is accepted only when it has at most one symbol (RFC 1951
// allows a single distance code), since any other gap could only be filled by
// codes that can never be read.
void build(Huffman& h, const std::uint8_t* lengths, int n, const char* what) {
  h.count.fill(0);
  h.fast.fill(0);
  h.used = 0;
  for (int s = 0; s < n; ++s) h.count[lengths[s]]++;
  h.used = n - h.count[0];
  // Kraft check: `left` counts the codes still free at each length. With three codes of length 1,
  // left = 2 - 3 = -1, so the code fails as over-subscribed.
  int left = 1;
  for (int len = 1; len <= kMaxBits; ++len) {
    left <<= 1;
    left -= h.count[len];
    if (left < 0) throw DecodeFailure{std::string("over-subscribed ") + what + " code"};
  }
  if (left > 0 && h.used > 1) throw DecodeFailure{std::string("incomplete ") + what + " code"};
  std::array<std::uint16_t, kMaxBits + 2> offset{};
  // offset[len] is the first slot in `symbol` for codes of that length. The loop below then places
  // symbols of equal length in ascending order.
  for (int len = 1; len <= kMaxBits; ++len) offset[len + 1] = offset[len] + h.count[len];
  for (int s = 0; s < n; ++s)
    if (lengths[s] != 0) h.symbol[offset[lengths[s]]++] = static_cast<std::uint16_t>(s);
  // Canonical codes in order; fill the lookup table for the short ones.
  std::uint32_t code = 0;
  std::array<std::uint32_t, kMaxBits + 1> next{};
  for (int len = 1; len <= kMaxBits; ++len) {
    code = (code + h.count[len - 1]) << 1;
    next[len] = code;
  }
  next[0] = 0;
  for (int s = 0; s < n; ++s) {
    int len = lengths[s];
    if (len == 0 || len > kFastBits) continue;
    std::uint32_t reversed = reverse_bits(next[len]++, len);
    // Fills every table index whose low `len` bits equal the reversed code, stepping by 1 << len.
    // A 7-bit code therefore fills 512 / 128 = 4 entries.
    for (std::uint32_t fill = reversed; fill < (1u << kFastBits); fill += (1u << len))
      h.fast[fill] = static_cast<std::uint16_t>((len << 12) | s);
  }
}

}  // namespace

// All decoder progress lives here, so a read() can stop anywhere and the next one resumes: in a
// block header, a stored run, a Huffman block or a pending match copy.
struct Deflate64Decoder::State {
  Input input;
  bool deflate64 = true;

  // Input side.
  std::vector<std::uint8_t> in = std::vector<std::uint8_t>(kInputBufferSize);
  std::size_t in_pos = 0;
  std::size_t in_end = 0;
  bool in_eof = false;
  // Input bits are held LSB-first; bitcnt says how many are valid. Because refill() loads whole
  // bytes, bitcnt % 8 is always the unread part of the last byte.
  std::uint64_t bitbuf = 0;
  int bitcnt = 0;

  // Output side.
  std::vector<std::uint8_t> window = std::vector<std::uint8_t>(kWindowSize);
  std::size_t wpos = 0;       // next write position (masked)
  std::uint64_t total = 0;    // bytes produced so far

  enum class Mode { Header, Stored, Huffman, Done, Failed } mode = Mode::Header;
  bool last_block = false;
  std::uint32_t stored_left = 0;
  std::uint32_t copy_len = 0;
  std::uint32_t copy_dist = 0;
  Huffman lit;
  Huffman dist;
  std::string failure;

  // Pulls a new chunk only once `in` is drained. A zero-byte read means end of input and is
  // remembered, so `input` is not called again. An input error becomes a DecodeFailure carrying
  // its text.
  bool fill_input() {
    if (in_eof) return false;
    auto got = input(std::as_writable_bytes(std::span<std::uint8_t>(in.data(), in.size())));
    if (!got) throw DecodeFailure{got.error().joined()};
    if (*got == 0) {
      in_eof = true;
      return false;
    }
    in_pos = 0;
    in_end = *got;
    return true;
  }

  void refill() {
    // Stopping once more than 56 bits are held means the last byte added lands at bit 56 at most.
    // The buffer then never exceeds 64 bits.
    while (bitcnt <= 56) {
      if (in_pos == in_end && !fill_input()) return;
      bitbuf |= static_cast<std::uint64_t>(in[in_pos++]) << bitcnt;
      bitcnt += 8;
    }
  }

  std::uint32_t bits(int n) {
    if (n == 0) return 0;
    if (bitcnt < n) {
      refill();
      // Running out of input mid-field is reported as truncation, not as an end of stream.
      if (bitcnt < n) throw DecodeFailure{"truncated deflate data"};
    }
    auto value = static_cast<std::uint32_t>(bitbuf & ((std::uint64_t{1} << n) - 1));
    bitbuf >>= n;
    bitcnt -= n;
    return value;
  }

  int decode(const Huffman& h) {
    if (bitcnt < kFastBits) refill();
    // The table is indexed by 9 bits, so the fast path needs 9 buffered bits. Near the end of
    // input fewer may remain, and the bit-serial loop then finishes the code.
    if (bitcnt >= kFastBits) {
      std::uint16_t entry = h.fast[bitbuf & ((1u << kFastBits) - 1)];
      if (entry != 0) {
        int len = entry >> 12;
        bitbuf >>= len;
        bitcnt -= len;
        return entry & 0x0FFF;
      }
    }
    // Bit-serial canonical decode (codes longer than the table, or the last bits of input).
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
      code |= static_cast<int>(bits(1));
      int count = h.count[len];
      if (code - count < first) return h.symbol[index + (code - first)];
      index += count;
      first += count;
      first <<= 1;
      code <<= 1;
    }
    throw DecodeFailure{"invalid deflate code"};
  }

  // Once the final block's end-of-block has been read, the next header request ends the stream
  // instead of reading more bits.
  void start_block() {
    if (last_block) {
      mode = Mode::Done;
      return;
    }
    last_block = bits(1) != 0;
    std::uint32_t type = bits(2);
    if (type == 0) {
      // Stored: skip to a byte boundary, then LEN and its complement.
      int drop = bitcnt % 8;
      bitbuf >>= drop;
      bitcnt -= drop;
      std::uint32_t len = bits(16);
      std::uint32_t nlen = bits(16);
      if ((len ^ 0xFFFF) != nlen) throw DecodeFailure{"invalid stored block length"};
      stored_left = len;
      mode = Mode::Stored;
    } else if (type == 1) {
      // Fixed codes: 288 literal/length codes and 32 distance codes of 5 bits. Symbols 286 and
      // 287, and distances 30 and 31 outside Deflate64, get codes but are rejected in run().
      std::array<std::uint8_t, 288> lengths{};
      for (int s = 0; s < 144; ++s) lengths[s] = 8;
      for (int s = 144; s < 256; ++s) lengths[s] = 9;
      for (int s = 256; s < 280; ++s) lengths[s] = 7;
      for (int s = 280; s < 288; ++s) lengths[s] = 8;
      build(lit, lengths.data(), 288, "literal/length");
      std::array<std::uint8_t, 32> dl{};
      dl.fill(5);
      build(dist, dl.data(), 32, "distance");
      mode = Mode::Huffman;
    } else if (type == 2) {
      read_dynamic_tables();
      mode = Mode::Huffman;
    } else {
      throw DecodeFailure{"invalid deflate block type"};
    }
  }

  void read_dynamic_tables() {
    int nlen = static_cast<int>(bits(5)) + 257;
    int ndist = static_cast<int>(bits(5)) + 1;
    int ncode = static_cast<int>(bits(4)) + 4;
    // nlen can reach 288 and ndist 32. Deflate64 permits the 32 distances; plain deflate caps the
    // counts at 286 and 30.
    if (!deflate64 && (nlen > 286 || ndist > 30)) throw DecodeFailure{"bad deflate code counts"};
    std::array<std::uint8_t, 19> cl{};
    for (int i = 0; i < ncode; ++i) cl[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(bits(3));
    Huffman clh;
    build(clh, cl.data(), 19, "code length");
    // A code-length code with no symbols could never decode a length.
    if (clh.used == 0) throw DecodeFailure{"empty code length code"};
    std::array<std::uint8_t, 320> lengths{};
    int index = 0;
    while (index < nlen + ndist) {
      int sym = decode(clh);
      if (sym < 16) {
        lengths[index++] = static_cast<std::uint8_t>(sym);
        continue;
      }
      std::uint8_t value = 0;
      int repeat = 0;
      // Repeat codes: 16 repeats the previous length 3 to 6 times, 17 writes 3 to 10 zeros, and 18
      // writes 11 to 138 zeros. A run may cross from literal lengths into distance lengths,
      // because both form one sequence.
      if (sym == 16) {
        if (index == 0) throw DecodeFailure{"repeat with no first length"};
        value = lengths[index - 1];
        repeat = 3 + static_cast<int>(bits(2));
      } else if (sym == 17) {
        repeat = 3 + static_cast<int>(bits(3));
      } else {
        repeat = 11 + static_cast<int>(bits(7));
      }
      if (index + repeat > nlen + ndist) throw DecodeFailure{"too many code lengths"};
      while (repeat--) lengths[index++] = value;
    }
    // Without a code for symbol 256 the block could never end.
    if (lengths[256] == 0) throw DecodeFailure{"missing end-of-block code"};
    build(lit, lengths.data(), nlen, "literal/length");
    build(dist, lengths.data() + nlen, ndist, "distance");
  }

  // Each output byte also goes into the window, which later matches copy from. `total` bounds how
  // far back a distance may reach.
  void put(std::uint8_t byte, std::uint8_t* out, std::size_t& produced) {
    window[wpos] = byte;
    wpos = (wpos + 1) & kWindowMask;
    out[produced++] = byte;
    ++total;
  }

  // Fills `out` completely unless the stream ends, so a short count means Done. A match split over
  // two calls continues from copy_len and copy_dist first.
  std::size_t run(std::uint8_t* out, std::size_t size) {
    std::size_t produced = 0;
    while (produced < size) {
      if (copy_len > 0) {
        std::size_t n = std::min<std::size_t>(copy_len, size - produced);
        // Copies byte by byte so that overlapping matches repeat: after "a", distance 1 with
        // length 5 yields "aaaaa".
        std::size_t from = (wpos - copy_dist) & kWindowMask;
        for (std::size_t i = 0; i < n; ++i) {
          put(window[from], out, produced);
          from = (from + 1) & kWindowMask;
        }
        copy_len -= static_cast<std::uint32_t>(n);
        continue;
      }
      switch (mode) {
        case Mode::Header:
          start_block();
          break;
        case Mode::Stored: {
          if (stored_left == 0) {
            mode = Mode::Header;
            break;
          }
          // Bytes still in the bit buffer first, then straight from the input buffer.
          if (bitcnt >= 8) {
            put(static_cast<std::uint8_t>(bits(8)), out, produced);
            --stored_left;
            break;
          }
          if (in_pos == in_end && !fill_input()) throw DecodeFailure{"truncated deflate data"};
          // Bounded by what remains of the block, the space left in `out`, and the bytes buffered
          // in `in`.
          std::size_t n = std::min<std::size_t>({stored_left, size - produced, in_end - in_pos});
          for (std::size_t i = 0; i < n; ++i) put(in[in_pos++], out, produced);
          stored_left -= static_cast<std::uint32_t>(n);
          break;
        }
        case Mode::Huffman: {
          int sym = decode(lit);
          if (sym < 256) {
            put(static_cast<std::uint8_t>(sym), out, produced);
            break;
          }
          if (sym == 256) {
            mode = Mode::Header;
            break;
          }
          sym -= 257;
          if (sym >= 29) throw DecodeFailure{"invalid deflate length symbol"};
          std::uint32_t length;
          // In Deflate64, symbol 285 carries 16 extra bits, giving lengths 3 to 65538.
          if (sym == 28 && deflate64) {
            length = 3 + bits(16);
          } else {
            length = kLengthBase[sym] + bits(kLengthExtra[sym]);
          }
          int dsym = decode(dist);
          if (dsym >= (deflate64 ? 32 : 30)) throw DecodeFailure{"invalid deflate distance symbol"};
          std::uint32_t distance = kDistBase[dsym] + bits(kDistExtra[dsym]);
          // A distance may not reach before the first byte produced, nor beyond the 64 KiB window.
          if (distance > total || distance > kWindowSize)
            throw DecodeFailure{"invalid deflate distance too far back"};
          copy_len = length;
          copy_dist = distance;
          break;
        }
        // Returning here with produced 0 tells the caller the stream has ended.
        case Mode::Done:
          return produced;
        case Mode::Failed:
          throw DecodeFailure{failure};
      }
    }
    return produced;
  }
};

Deflate64Decoder::Deflate64Decoder(Input input, bool deflate64) : state_(std::make_unique<State>()) {
  state_->input = std::move(input);
  state_->deflate64 = deflate64;
}
Deflate64Decoder::Deflate64Decoder(Deflate64Decoder&&) noexcept = default;
Deflate64Decoder& Deflate64Decoder::operator=(Deflate64Decoder&&) noexcept = default;
Deflate64Decoder::~Deflate64Decoder() = default;

Result<std::size_t> Deflate64Decoder::read(std::span<std::byte> out) {
  State& s = *state_;
  // A failure is sticky: after the first error, every read() returns the same text without
  // decoding further.
  if (s.mode == State::Mode::Failed) return fail(s.failure);
  try {
    return s.run(reinterpret_cast<std::uint8_t*>(out.data()), out.size());
  } catch (const DecodeFailure& failure) {
    s.mode = State::Mode::Failed;
    s.failure = failure.message;
    return fail(s.failure);
  } catch (const std::exception& e) {
    s.mode = State::Mode::Failed;
    s.failure = e.what();
    return fail(s.failure);
  }
}

}  // namespace velmor
