// An inflater for Deflate64 ("enhanced deflate", ZIP method 9), which no system
// library offers: deflate with a 64 KiB window, length symbol 285 meaning a base
// of 3 with 16 extra bits, and distance codes 30 and 31 (bases 32769 and 49153,
// 14 extra bits each). It can also decode plain deflate (RFC 1951) for tests.
//
// Guarantees: output is pulled in pieces of any size with bounded memory (a
// 64 KiB window plus a 64 KiB input buffer); corrupt input of any kind
// (bad block type, bad code lengths, a code that is not in the table, a distance
// before the start of the output, truncated input) is an error, never a crash or
// a read outside the buffers. An error is final for the decoder.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>

#include "velmor/base/result.h"

namespace velmor {

class Deflate64Decoder {
 public:
  // Pulls compressed bytes into the span; returns how many, 0 at the end of input.
  using Input = std::function<Result<std::size_t>(std::span<std::byte>)>;

  // `deflate64` off decodes plain deflate (32 KiB distances, symbol 285 = 258).
  explicit Deflate64Decoder(Input input, bool deflate64 = true);
  Deflate64Decoder(Deflate64Decoder&&) noexcept;
  Deflate64Decoder& operator=(Deflate64Decoder&&) noexcept;
  ~Deflate64Decoder();

  // Fills up to out.size() bytes; returns how many. 0 means the final block has
  // ended (and out was not empty).
  Result<std::size_t> read(std::span<std::byte> out);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace velmor
