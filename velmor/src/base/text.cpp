#include "velmor/base/text.h"

#include <cstdlib>
#include <cstring>

namespace velmor {
namespace {

// How the bytes at the start of `text` read as UTF-8: `length` bytes that form one
// well-formed sequence (`complete`), or else the longest start of one (0 when the first
// byte starts none).
struct Utf8Prefix {
  std::size_t length = 0;
  bool complete = false;
};

Utf8Prefix utf8_prefix(std::string_view text) {
  const unsigned char c = static_cast<unsigned char>(text[0]);
  if (c < 0x80) return {1, true};
  // Length and the allowed range of the second byte for each lead byte.
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xbf;
  if (c >= 0xc2 && c <= 0xdf) length = 2;
  else if (c == 0xe0) length = 3, low = 0xa0;
  else if ((c >= 0xe1 && c <= 0xec) || c == 0xee || c == 0xef) length = 3;
  else if (c == 0xed) length = 3, high = 0x9f;
  else if (c == 0xf0) length = 4, low = 0x90;
  else if (c >= 0xf1 && c <= 0xf3) length = 4;
  else if (c == 0xf4) length = 4, high = 0x8f;
  if (length == 0) return {0, false};
  std::size_t good = 1;
  while (good < length && good < text.size()) {
    const unsigned char next = static_cast<unsigned char>(text[good]);
    const bool fits = good == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xbf);
    if (!fits) break;
    ++good;
  }
  return {good, good == length};
}

// The code point of one well-formed sequence.
char32_t decode_sequence(std::string_view sequence) {
  const unsigned char lead = static_cast<unsigned char>(sequence[0]);
  if (sequence.size() == 1) return lead;
  char32_t cp = lead & (0x7f >> sequence.size());
  for (std::size_t k = 1; k < sequence.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(sequence[k]) & 0x3f);
  return cp;
}

// Length of the white-space character that `text` starts with, 0 when it starts with none.
std::size_t white_prefix(std::string_view text) {
  if (text.empty()) return 0;
  const std::size_t length = utf8_sequence_length(text);
  return length > 0 && is_white_space(decode_sequence(text.substr(0, length))) ? length : 0;
}

// Length of the white-space character that `text` ends with, 0 when it ends with none.
std::size_t white_suffix(std::string_view text) {
  for (std::size_t length = 1; length <= 4 && length <= text.size(); ++length) {
    const std::string_view tail = text.substr(text.size() - length);
    if (utf8_sequence_length(tail) == length && is_white_space(decode_sequence(tail))) return length;
  }
  return 0;
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view text) {
  if (text.empty()) return 0;
  const Utf8Prefix prefix = utf8_prefix(text);
  return prefix.complete ? prefix.length : 0;
}

bool text_is_utf8(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = utf8_sequence_length(text);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const Utf8Prefix prefix = utf8_prefix(bytes);
    if (prefix.complete) {
      out.append(bytes.substr(0, prefix.length));
    } else {
      out += "\xEF\xBF\xBD";
    }
    bytes.remove_prefix(prefix.length == 0 ? 1 : prefix.length);
  }
  return out;
}

bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

std::string_view trim_white(std::string_view text) {
  while (std::size_t n = white_prefix(text)) text.remove_prefix(n);
  while (std::size_t n = white_suffix(text)) text.remove_suffix(n);
  return text;
}

bool is_blank(std::string_view text) { return trim_white(text).empty(); }

std::string shortened(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  std::size_t cut = max_bytes;
  // Back to the start of the sequence the cut would split (continuation bytes are 10xxxxxx).
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "... (" + std::to_string(text.size()) + " bytes)";
}

namespace {

// Characters a log line never carries as they are: those a terminal acts on or that change how
// the text around them is shown. C0 and C1 controls and DEL (a terminal moves its cursor, clears
// lines or starts an escape sequence on them), the Unicode line breaks, and the bidirectional
// controls (they turn the order in which the rest of the line is shown).
bool kept_off_log_lines(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return true;
  switch (cp) {
    case 0x061C:                                         // Arabic letter mark
    case 0x200E: case 0x200F:                            // left-to-right, right-to-left marks
    case 0x2028: case 0x2029:                            // line and paragraph separators
    case 0x202A: case 0x202B: case 0x202C: case 0x202D: case 0x202E:  // embeddings, overrides
    case 0x2066: case 0x2067: case 0x2068: case 0x2069:  // isolates
      return true;
    default:
      return false;
  }
}

void append_escaped_byte(std::string& line, unsigned char byte) {
  static constexpr char kDigits[] = "0123456789abcdef";
  line += "\\x";
  line += kDigits[byte >> 4];
  line += kDigits[byte & 0xf];
}

void append_escaped_code_point(std::string& line, char32_t cp) {
  static constexpr char kDigits[] = "0123456789abcdef";
  line += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) line += kDigits[(cp >> shift) & 0xf];
}

}  // namespace

std::string one_line(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  while (!text.empty()) {
    const Utf8Prefix prefix = utf8_prefix(text);
    if (!prefix.complete) {
      // Not UTF-8: each byte of the ill-formed piece is written as its value (a lone 0x9B is a
      // terminal's eight-bit escape).
      const std::size_t bad = prefix.length == 0 ? 1 : prefix.length;
      for (std::size_t k = 0; k < bad; ++k) append_escaped_byte(line, static_cast<unsigned char>(text[k]));
      text.remove_prefix(bad);
      continue;
    }
    const std::string_view sequence = text.substr(0, prefix.length);
    const char32_t cp = decode_sequence(sequence);
    if (cp < 0x80 && kept_off_log_lines(cp)) append_escaped_byte(line, static_cast<unsigned char>(cp));
    else if (kept_off_log_lines(cp)) append_escaped_code_point(line, cp);
    else line.append(sequence);
    text.remove_prefix(prefix.length);
  }
  return line;
}

bool is_plain_text(std::string_view text) { return text_is_utf8(text) && one_line(text) == text; }

std::string quoted_name(std::string_view name) { return one_line(shortened(name, kQuotedTextBytes)); }

std::string trim_trailing_slashes(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return std::string(url);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return out;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::optional<std::string> unicode_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !text_is_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::string hex_lower(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int high = text[i] == '%' && i + 2 < text.size() ? hex_digit_value(text[i + 1]) : -1;
    const int low = high >= 0 ? hex_digit_value(text[i + 2]) : -1;
    if (low >= 0) {
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string os_error_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

Error os_error(int code) { return Error(os_error_text(code)); }
Error os_error(const std::error_code& error) { return Error(os_error_text(error)); }

std::string os_error_text(const std::error_code& error) {
  if (error.category() == std::system_category() || error.category() == std::generic_category()) {
    return os_error_text(error.value());
  }
  return error.message();
}

}  // namespace velmor
