// The pull parser under the record decoder. Positions: `index_` is the number of bytes
// read; a failure "here" names the last byte read, a failure "at peek" the next byte.
#include "velmor/base/json_record.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <locale.h>
#include <stdlib.h>

#include "velmor/base/text.h"

namespace velmor {

std::string DecodeError::text() const {
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// Puts the positioned text from DecodeError::text into an Error and adds kBodyDecodeError as its
// context.
Error body_decode_error(const DecodeError& error) {
  return Error(error.text()).context(std::string(kBodyDecodeError));
}

namespace json_record {
namespace {

bool is_ws(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// A string in double quotes, with quotes, backslashes and control characters escaped.
std::string quote_debug(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case '\0': out += "\\0"; continue;
      default: break;
    }
    char hex[16];
    if (c < 0x20 || c == 0x7F) {
      auto [end, ec] = std::to_chars(hex, hex + sizeof hex, static_cast<unsigned>(c), 16);
      (void)ec;
      out += "\\u{" + std::string(hex, end) + "}";
    } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
      // C1 control characters U+0080..U+009F.
      auto [end, ec] = std::to_chars(hex, hex + sizeof hex, static_cast<unsigned char>(s[i + 1]) + 0u, 16);
      (void)ec;
      out += "\\u{" + std::string(hex, end) + "}";
      // Skips the second byte of the pair, which was already printed.
      ++i;
    } else {
      // Every other byte, including other UTF-8 sequences and stray high bytes, is copied
      // unchanged.
      out.push_back(static_cast<char>(c));
    }
  }
  out += '"';
  return out;
}

// The shortest text that reads back to the same double, always with a decimal point or
// an exponent: 1.0, 1000.0, 0.001, 1e16, 1.8446744073709552e19, 1e-7.
std::string format_float(double value) {
  // Zero is handled here because its scientific form would not fit the branches below, and signbit
  // keeps negative zero.
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  char buf[64];
  // Scientific format without a precision gives the shortest digits that round-trip, for example
  // "1e+03" for 1000.0 or "1.5e+00" for 1.5.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  (void)ec;
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  std::string out;
  if (sci.front() == '-') {
    out = "-";
    sci.remove_prefix(1);
  }
  // The mantissa digits are gathered without the point, so "1.5e+00" gives digits "15".
  const auto e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos))
    if (c != '.') digits.push_back(c);
  int exp10 = 0;
  std::string_view exp_text = sci.substr(e_pos + 1);
  // std::from_chars does not accept a leading '+', so it is stripped from exponents such as "+03".
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp10);
  const int length = static_cast<int>(digits.size());
  // For 1000.0, digits is "1", exp10 is 3 and length is 1, so k is 3 and kk is 4.
  const int k = exp10 - (length - 1);  // value = digits * 10^k
  const int kk = length + k;           // position of the decimal point
  // Whole values up to 16 digits get zeros appended, so 1000.0 gives "1" + "000" + ".0". For 1.5,
  // k is -1 and kk is 1, so the next branch splits the digits into "1.5".
  if (k >= 0 && kk <= 16) {
    out += digits + std::string(static_cast<std::size_t>(k), '0') + ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(kk)) + "." + digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0." + std::string(static_cast<std::size_t>(-kk), '0') + digits;
  } else if (length == 1) {
    out += digits + "e" + std::to_string(kk - 1);
  } else {
    out += digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(kk - 1);
  }
  return out;
}

}  // namespace

// kind tells which one of u, i and f holds the value; parse_number fills only that field, and
// describe_number and read_value read only that one.
struct Reader::Number {
  enum class Kind { unsigned_int, signed_int, floating } kind = Kind::unsigned_int;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
};

// Line is 1-based. Each call rescans the input from the start up to `index`.
DecodeError Reader::error_at(std::size_t index, std::string message) const {
  std::size_t start_of_line = 0;
  std::size_t line = 1;
  for (std::size_t k = 0; k < index; ++k) {
    if (input_[k] == '\n') {
      ++line;
      start_of_line = k + 1;
    }
  }
  return DecodeError{std::move(message), line, index - start_of_line};
}

// Only the first failure is kept, so an error reported deeper in a nested call is not overwritten
// as callers unwind. The false return lets callers write `return fail_here(...)`.
bool Reader::fail_here(std::string message) {
  if (!error_) error_ = error_at(index_, std::move(message));
  return false;
}

bool Reader::fail_peek(std::string message) {
  // At end of input, index_ + 1 would pass the input, so it is clamped to its size.
  if (!error_) error_ = error_at(std::min(input_.size(), index_ + 1), std::move(message));
  return false;
}

// If the next non-space byte is `closing`, it is consumed so that the failure names it; otherwise
// the failure names the last byte read after the whitespace skip.
bool Reader::fail_record(std::string message, char closing) {
  auto next = peek_ws();
  if (next && *next == static_cast<unsigned char>(closing)) eat();
  return fail_here(std::move(message));
}

// index_ moves past whitespace even when the caller then fails, so later positions count from the
// first non-space byte.
std::optional<unsigned char> Reader::peek_ws() {
  while (index_ < input_.size() && is_ws(static_cast<unsigned char>(input_[index_]))) ++index_;
  return peek();
}

bool Reader::finish() {
  // Only whitespace may follow the top-level value.
  if (peek_ws()) return fail_peek("trailing characters");
  return true;
}

// The caller has already eaten the first letter. For "nul" at end of input the error is EOF, and
// for "nulx" it is "expected ident" at the 'x'.
bool Reader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (index_ >= input_.size()) return fail_here("EOF while parsing a value");
    if (input_[index_++] != expected) return fail_here("expected ident");
  }
  return true;
}

bool Reader::decode_hex4(std::uint16_t& value) {
  // With fewer than four bytes left, index_ jumps to the end so that the EOF error names the
  // input's end.
  if (input_.size() - index_ < 4) {
    index_ = input_.size();
    return fail_here("EOF while parsing a string");
  }
  std::uint16_t v = 0;
  bool ok = true;
  // All four bytes are consumed even if one is not hex, since a negative hex_digit_value only sets
  // ok. A bad escape is therefore reported at the fourth byte, and `value` is left untouched.
  for (int k = 0; k < 4; ++k) {
    const int digit = hex_digit_value(input_[index_ + k]);
    if (digit < 0) ok = false;
    v = static_cast<std::uint16_t>((v << 4) | (digit < 0 ? 0 : digit));
  }
  index_ += 4;
  if (!ok) return fail_here("invalid escape");
  value = v;
  return true;
}

bool Reader::parse_unicode_escape(std::string* out, bool validate) {
  std::uint16_t n = 0;
  if (!decode_hex4(n)) return false;
  // In skip mode only the four hex digits are checked; surrogate pairing is not enforced.
  if (!validate) return true;  // a dropped string may hold lone surrogates
  if (n >= 0xDC00 && n <= 0xDFFF) return fail_here("lone leading surrogate in hex escape");
  // A code unit outside the surrogate range stands for itself and is appended as UTF-8.
  if (n < 0xD800 || n > 0xDBFF) {
    if (out) append_utf8(*out, n);
    return true;
  }
  for (char expected : std::string_view("\\u")) {
    if (index_ >= input_.size()) return fail_here("EOF while parsing a string");
    if (input_[index_++] != expected) return fail_here("unexpected end of hex escape");
  }
  std::uint16_t n2 = 0;
  if (!decode_hex4(n2)) return false;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return fail_here("lone leading surrogate in hex escape");
  const std::uint32_t cp = ((static_cast<std::uint32_t>(n - 0xD800) << 10) | (n2 - 0xDC00u)) + 0x10000;
  if (out) append_utf8(*out, cp);
  return true;
}

// The caller has eaten the opening quote. Plain runs are appended in one piece, from `segment` up
// to the next quote or backslash, and a null `out` only scans.
bool Reader::parse_string_body(std::string* out, bool validate) {
  std::size_t segment = index_;
  for (;;) {
    if (index_ >= input_.size()) {
      index_ = input_.size();
      return fail_here("EOF while parsing a string");
    }
    const auto c = static_cast<unsigned char>(input_[index_]);
    if (c == '"') {
      if (out) out->append(input_.substr(segment, index_ - segment));
      ++index_;
      // UTF-8 is checked on the whole decoded text once the closing quote is read, so invalid raw
      // bytes are caught only when validating with an output. The error then names the closing
      // quote.
      if (validate && out && !text_is_utf8(*out)) return fail_here("invalid unicode code point");
      return true;
    }
    if (c == '\\') {
      if (out) out->append(input_.substr(segment, index_ - segment));
      ++index_;
      if (index_ >= input_.size()) return fail_here("EOF while parsing a string");
      const char e = input_[index_++];
      char decoded = 0;
      switch (e) {
        case '"': decoded = '"'; break;
        case '\\': decoded = '\\'; break;
        case '/': decoded = '/'; break;
        case 'b': decoded = '\b'; break;
        case 'f': decoded = '\f'; break;
        case 'n': decoded = '\n'; break;
        case 'r': decoded = '\r'; break;
        case 't': decoded = '\t'; break;
        case 'u':
          if (!parse_unicode_escape(out, validate)) return false;
          break;
        default: return fail_here("invalid escape");
      }
      if (e != 'u' && out) out->push_back(decoded);
      segment = index_;
      continue;
    }
    // Raw bytes below 0x20 are rejected, and 0x7F is allowed. index_ is advanced first so that the
    // error names the control byte.
    if (c < 0x20) {
      ++index_;
      return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    }
    ++index_;
  }
}

bool Reader::parse_number(bool negative, Number& number, bool compute) {
  // When `negative` is set, the caller has already eaten the '-', so `start` steps back one byte
  // to include it in the literal handed to strtod_l.
  const std::size_t start = negative ? index_ - 1 : index_;
  if (index_ >= input_.size()) return fail_here("EOF while parsing a value");
  const auto first = static_cast<unsigned char>(input_[index_++]);
  std::uint64_t significand = 0;
  bool overflow = false;
  if (first == '0') {
    // A leading zero may not be followed by a digit: "01" fails at the '1'.
    if (auto next = peek(); next && is_digit(*next)) return fail_peek("invalid number");
  } else if (first >= '1' && first <= '9') {
    significand = first - '0';
    while (auto next = peek()) {
      if (!is_digit(*next)) break;
      const std::uint64_t digit = *next - '0';
      // This tests whether significand * 10 + digit would pass the maximum of uint64_t. After an
      // overflow, digits are still scanned but no longer added, and is_float makes strtod_l read
      // the full literal. For example, "18446744073709551616" becomes the floating value
      // 1.8446744073709552e19.
      if (!overflow && significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
      if (!overflow) significand = significand * 10 + digit;
      ++index_;
    }
  } else {
    return fail_here("invalid number");
  }
  bool is_float = overflow;
  if (auto next = peek(); next && *next == '.') {
    is_float = true;
    ++index_;
    bool any = false;
    while (auto d = peek()) {
      if (!is_digit(*d)) break;
      any = true;
      ++index_;
    }
    // A point needs at least one digit after it, so "1." and "1.x" fail. The message depends on
    // whether any input is left.
    if (!any) return peek() ? fail_peek("invalid number") : fail_peek("EOF while parsing a value");
  }
  if (auto next = peek(); next && (*next == 'e' || *next == 'E')) {
    is_float = true;
    ++index_;
    if (auto sign = peek(); sign && (*sign == '+' || *sign == '-')) ++index_;
    if (index_ >= input_.size()) return fail_here("EOF while parsing a value");
    // The exponent needs at least one digit after its optional sign, so "1e" and "1e+" fail.
    if (!is_digit(static_cast<unsigned char>(input_[index_++]))) return fail_here("invalid number");
    while (auto d = peek()) {
      if (!is_digit(*d)) break;
      ++index_;
    }
  }
  // When compute is false, the number's syntax has been checked but no value is produced (the skip
  // path).
  if (!compute) return true;
  if (!is_float) {
    if (!negative) {
      number.kind = Number::Kind::unsigned_int;
      number.u = significand;
      return true;
    }
    // -0 and values below the signed range become floating point.
    if (significand != 0 && significand <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
      number.kind = Number::Kind::signed_int;
      // This covers significands up to 2^63. 0 - significand wraps in unsigned arithmetic, so
      // "-9223372036854775808" becomes INT64_MIN. "-0" skips this branch and yields the floating
      // value -0.0.
      number.i = static_cast<std::int64_t>(0 - significand);
      return true;
    }
  }
  // Parsed in the "C" locale: a program locale with a decimal comma must not change numbers.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  // The slice is copied into a std::string because strtod_l needs a NUL-terminated string.
  const std::string literal(input_.substr(start, index_ - start));
  const double value = strtod_l(literal.c_str(), nullptr, c_locale);
  // A finite literal that overflows double, such as "1e400", is rejected. Underflow to zero is
  // accepted.
  if (std::isinf(value)) return fail_here("number out of range");
  number.kind = Number::Kind::floating;
  number.f = value;
  return true;
}

// Produces the wording for error messages, such as "integer `-1`" or "floating point `1.5`".
std::string Reader::describe_number(const Number& number) const {
  switch (number.kind) {
    case Number::Kind::unsigned_int: return "integer `" + std::to_string(number.u) + "`";
    case Number::Kind::signed_int: return "integer `" + std::to_string(number.i) + "`";
    case Number::Kind::floating: break;
  }
  return "floating point `" + format_float(number.f) + "`";
}

// The offending scalar is consumed so that the error names its last byte, and a malformed scalar
// reports its own parse error instead. For '[' and '{' nothing is consumed.
bool Reader::fail_invalid_type(std::string_view expected) {
  const auto next = peek();
  std::string found;
  if (!next) return fail_peek("expected value");
  switch (*next) {
    case 'n':
      eat();
      if (!parse_ident("ull")) return false;
      found = "null";
      break;
    case 't':
      eat();
      if (!parse_ident("rue")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      eat();
      if (!parse_ident("alse")) return false;
      found = "boolean `false`";
      break;
    case '"': {
      eat();
      std::string text;
      if (!parse_string_body(&text, true)) return false;
      found = "string " + quote_debug(text);
      break;
    }
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default: {
      Number number;
      if (*next == '-') {
        eat();
        if (!parse_number(true, number, true)) return false;
      } else if (is_digit(*next)) {
        if (!parse_number(false, number, true)) return false;
      } else {
        return fail_peek("expected value");
      }
      found = describe_number(number);
    }
  }
  return fail_here("invalid type: " + found + ", expected " + std::string(expected));
}

bool Reader::read_text(std::string& out, std::string_view expected) {
  const auto next = peek_ws();
  if (!next) return fail_peek("EOF while parsing a value");
  // Any non-string value is parsed only to describe it in the type error.
  if (*next != '"') return fail_invalid_type(expected);
  eat();
  std::string text;
  if (!parse_string_body(&text, true)) return false;
  // `out` changes only on success.
  out = std::move(text);
  return true;
}

bool Reader::read_bool(bool& out) {
  const auto next = peek_ws();
  if (!next) return fail_peek("EOF while parsing a value");
  if (*next == 't') {
    eat();
    if (!parse_ident("rue")) return false;
    out = true;
    return true;
  }
  if (*next == 'f') {
    eat();
    if (!parse_ident("alse")) return false;
    out = false;
    return true;
  }
  return fail_invalid_type("a boolean");
}

// Only a leading 'n' is consumed. Any other value is left for the caller, while "nope" fails as a
// bad ident.
bool Reader::read_null_if_present(bool& is_null) {
  is_null = false;
  const auto next = peek_ws();
  if (next && *next == 'n') {
    eat();
    if (!parse_ident("ull")) return false;
    is_null = true;
  }
  return true;
}

bool Reader::read_prim_number(Number& number) {
  const auto next = peek_ws();
  if (!next) return fail_peek("EOF while parsing a value");
  if (*next == '-') {
    eat();
    return parse_number(true, number, true);
  }
  // Bytes that cannot start a number reach parse_number, which reports "invalid number".
  return parse_number(false, number, true);
}

bool Reader::read_integer(Number& n, std::string_view kind) {
  const auto next = peek_ws();
  if (!next) return fail_peek("EOF while parsing a value");
  // A non-numeric start gets a type error that names what was found.
  if (*next != '-' && !is_digit(*next)) return fail_invalid_type(kind);
  if (!read_prim_number(n)) return false;
  // Fractions, exponents and overflowed integers are rejected here, for example "invalid type:
  // floating point `1.5`, expected u64".
  if (n.kind == Number::Kind::floating)
    return fail_here("invalid type: " + describe_number(n) + ", expected " + std::string(kind));
  return true;
}

bool Reader::read_u64(std::uint64_t& out) {
  Number n;
  if (!read_integer(n, "u64")) return false;
  // A negative value is parsed but refused, for example "invalid value: integer `-1`, expected
  // u64".
  if (n.kind == Number::Kind::signed_int) return fail_here("invalid value: " + describe_number(n) + ", expected u64");
  out = n.u;
  return true;
}

bool Reader::read_u32(std::uint32_t& out) {
  Number n;
  if (!read_integer(n, "u32")) return false;
  if (n.kind == Number::Kind::signed_int || n.u > std::numeric_limits<std::uint32_t>::max())
    return fail_here("invalid value: " + describe_number(n) + ", expected u32");
  // Values above 4294967295 were refused just above, so this cast is exact.
  out = static_cast<std::uint32_t>(n.u);
  return true;
}

bool Reader::read_i64(std::int64_t& out) {
  Number n;
  if (!read_integer(n, "i64")) return false;
  // An unsigned value above INT64_MAX, such as 9223372036854775808, is refused. Negative values
  // already fit, since parse_number made them signed_int only within range.
  if (n.kind == Number::Kind::unsigned_int) {
    if (n.u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return fail_here("invalid value: " + describe_number(n) + ", expected i64");
    out = static_cast<std::int64_t>(n.u);
    return true;
  }
  out = n.i;
  return true;
}

bool Reader::enter() {
  // The counter is decremented before the test, so with remaining_depth_ at 3 a third nested
  // opening fails. The bracket is not eaten in that case, and the failure names it.
  if (--remaining_depth_ == 0) return fail_peek("recursion limit exceeded");
  eat();
  return true;
}

// Returns 1 when an element is due, 0 at ']', and -1 after a failure. The ']' is left unconsumed
// for the caller to eat after leave(). first is cleared on the first element.
int Reader::next_element(bool& first) {
  auto next = peek_ws();
  if (!next) return fail_peek("EOF while parsing a list"), -1;
  if (*next == ']') return 0;
  if (first) {
    first = false;
    return 1;
  }
  if (*next != ',') return fail_peek("expected `,` or `]`"), -1;
  eat();
  next = peek_ws();
  // After a comma a value is due, as after a comma between object members.
  if (!next) return fail_peek("EOF while parsing a value"), -1;
  if (*next == ']') return fail_peek("trailing comma"), -1;
  return 1;
}

// Same return contract as next_element. The key is decoded and UTF-8-checked only when `key` is
// given; otherwise it is only scanned. A comma before the first key fails as "key must be a
// string".
int Reader::next_key(bool& first, std::string* key) {
  auto next = peek_ws();
  if (!next) return fail_peek("EOF while parsing an object"), -1;
  if (*next == '}') return 0;
  if (*next == ',' && !first) {
    eat();
    next = peek_ws();
  } else if (first) {
    first = false;
  } else {
    return fail_peek("expected `,` or `}`"), -1;
  }
  if (!next) return fail_peek("EOF while parsing a value"), -1;
  if (*next == '}') return fail_peek("trailing comma"), -1;
  if (*next != '"') return fail_peek("key must be a string"), -1;
  eat();
  if (key) key->clear();
  if (!parse_string_body(key, key != nullptr)) return -1;
  return 1;
}

bool Reader::colon() {
  const auto next = peek_ws();
  if (!next) return fail_peek("EOF while parsing an object");
  if (*next != ':') return fail_peek("expected `:`");
  eat();
  return true;
}

// Only ']' may close the record array. A comma followed by ']' is reported as a trailing comma,
// and anything else as trailing characters.
bool Reader::end_record_array() {
  auto next = peek_ws();
  if (!next) return fail_peek("EOF while parsing a list");
  if (*next == ']') {
    eat();
    return true;
  }
  if (*next == ',') {
    eat();
    next = peek_ws();
    if (next && *next == ']') return fail_peek("trailing comma");
  }
  return fail_peek("trailing characters");
}

// With a null `out`, nothing is built: strings are not decoded or UTF-8-checked, numbers are not
// computed, and container elements are skipped recursively.
bool Reader::read_value(nlohmann::json* out) {
  const auto next = peek_ws();
  if (!next) return fail_peek("EOF while parsing a value");
  switch (*next) {
    case 'n':
      eat();
      if (!parse_ident("ull")) return false;
      if (out) *out = nullptr;
      return true;
    case 't':
      eat();
      if (!parse_ident("rue")) return false;
      if (out) *out = true;
      return true;
    case 'f':
      eat();
      if (!parse_ident("alse")) return false;
      if (out) *out = false;
      return true;
    case '"': {
      eat();
      // Skipped strings are only scanned, so invalid escapes still fail but invalid UTF-8 and lone
      // surrogates pass.
      if (!out) return parse_string_body(nullptr, false);
      std::string text;
      if (!parse_string_body(&text, true)) return false;
      *out = std::move(text);
      return true;
    }
    case '[': {
      if (!enter()) return false;
      nlohmann::json items = nlohmann::json::array();
      bool first = true;
      for (;;) {
        const int more = next_element(first);
        if (more < 0) return false;
        if (more == 0) break;
        nlohmann::json item;
        if (!read_value(out ? &item : nullptr)) return false;
        if (out) items.push_back(std::move(item));
      }
      // leave() comes before eat(), which consumes the ']' that next_element returned 0 on.
      leave();
      eat();
      if (out) *out = std::move(items);
      return true;
    }
    case '{': {
      if (!enter()) return false;
      nlohmann::json members = nlohmann::json::object();
      bool first = true;
      std::string key;
      for (;;) {
        // Keys of a dropped object are not checked for UTF-8, like its other strings.
        const int more = next_key(first, out ? &key : nullptr);
        if (more < 0) return false;
        if (more == 0) break;
        if (!colon()) return false;
        nlohmann::json value;
        if (!read_value(out ? &value : nullptr)) return false;
        if (out) members[key] = std::move(value);  // a repeated key keeps its last value
      }
      leave();
      eat();
      if (out) *out = std::move(members);
      return true;
    }
    default: {
      Number number;
      if (*next == '-') {
        eat();
        if (!parse_number(true, number, out != nullptr)) return false;
      } else if (is_digit(*next)) {
        if (!parse_number(false, number, out != nullptr)) return false;
      } else {
        return fail_peek("expected value");
      }
      if (!out) return true;
      // Non-negative integers become unsigned JSON numbers, negative ones signed, and others
      // double.
      switch (number.kind) {
        case Number::Kind::unsigned_int: *out = number.u; break;
        case Number::Kind::signed_int: *out = number.i; break;
        case Number::Kind::floating: *out = number.f; break;
      }
      return true;
    }
  }
}

// The value is built in a local first, so `out` keeps its old content if parsing fails.
bool Reader::read_json_value(nlohmann::json& out) {
  nlohmann::json value;
  if (!read_value(&value)) return false;
  out = std::move(value);
  return true;
}

// Reads the next value with no output, so only its syntax is checked.
bool Reader::skip_value() { return read_value(nullptr); }

}  // namespace json_record

// Exposes quote_debug outside this file.
std::string debug_quote(std::string_view text) { return json_record::quote_debug(text); }

}  // namespace velmor
