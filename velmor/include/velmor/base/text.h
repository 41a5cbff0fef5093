// Small text helpers the gateway modules share: UTF-8 checks and repair, white space,
// ASCII case, environment variables as text, lower-case hexadecimal and the operating
// system's text for an error number.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "velmor/base/result.h"

namespace velmor {

// Length of the well-formed UTF-8 sequence at the start of `text`; 0 when there is none
// (empty text, a byte that starts no sequence, a cut or ill-formed sequence).
std::size_t utf8_sequence_length(std::string_view text);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool text_is_utf8(std::string_view text);

// Appends the UTF-8 form of a Unicode scalar value (not a surrogate, at most U+10FFFF).
void append_utf8(std::string& out, char32_t code_point);

// The bytes as UTF-8 text: each ill-formed piece (the longest start of a well-formed
// sequence, or else one byte) becomes one U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Unicode White_Space: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F and U+3000.
bool is_white_space(char32_t code_point);

// Trims white space at both ends: blank, tab, line breaks, vertical tab, form feed and the
// Unicode white-space characters beyond ASCII (no-break space, ideographic space, ...).
std::string_view trim_white(std::string_view text);

// Whether the text is empty once trimmed: nothing but white space. Text that is not valid
// UTF-8 is not blank.
bool is_blank(std::string_view text);

// The text when it has at most `max_bytes` bytes; else its first bytes (at most `max_bytes`,
// ending on a whole UTF-8 sequence) followed by "... (<size> bytes)" (how a long address or other
// outside input shows in a log line or failure text).
std::string shortened(std::string_view text, std::size_t max_bytes);
// How much of an outside text (a path, a name) a refusal quotes.
inline constexpr std::size_t kQuotedTextBytes = 200;

// The text as a log line may carry it: each C0 control and DEL written as "\xNN"; each C1
// control (U+0080..U+009F), Unicode line break (U+2028, U+2029) and bidirectional control
// (U+061C, U+200E, U+200F, U+202A..U+202E, U+2066..U+2069) as "\uNNNN"; and each byte that is
// not part of well-formed UTF-8 as "\xNN". So no outside text can end the line, start a forged
// one, move or clear a terminal's lines, or turn the order in which the line is shown. Every
// other character stays as it is (Chinese text stays readable), and a text that needs none of
// this comes back unchanged. Written twice, a text reads as written once.
std::string one_line(std::string_view text);

// Whether the text is well-formed UTF-8 with no character that one_line escapes (no control,
// line break or bidirectional control): a name that may stand in a folder's name, a log line
// or a refusal as it is.
bool is_plain_text(std::string_view text);

// An outside name (an id, a slug, an archive entry) as a refusal quotes it: cut to
// kQuotedTextBytes with shortened (its start kept, its size said), then made one line with
// one_line. However long or strange the name, the text stays readable.
std::string quoted_name(std::string_view name);

// The URL without its trailing "/" characters.
std::string trim_trailing_slashes(std::string_view url);

// The text with the ASCII letters A-Z made lower-case; every other byte stays.
std::string ascii_lower(std::string_view text);

// Whether the two texts are equal once their ASCII letters are made lower-case.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// An environment variable's value when it is set and valid UTF-8 text; none otherwise.
std::optional<std::string> unicode_env(const char* name);

// Lower-case hexadecimal, two digits per byte.
std::string hex_lower(std::string_view bytes);

// The value of one hexadecimal digit (0-9, a-f, A-F); -1 for any other byte.
int hex_digit_value(char c);

// The bytes each "%" followed by two hexadecimal digits stands for; a "%" without two
// digits after it stays as it is, and so does every other byte (no UTF-8 check: callers
// that need text repair it with lossy_utf8).
std::string percent_decode(std::string_view text);

// The operating system's text for an error number, the one form every failed system call
// shows: "<strerror text> (os error <number>)".
std::string os_error_text(int code);
// The same for an error code of the system or generic category; another category's code
// gives its own message.
std::string os_error_text(const std::error_code& error);
// os_error_text as an error value, the root of an error chain.
Error os_error(int code);
Error os_error(const std::error_code& error);

}  // namespace velmor
