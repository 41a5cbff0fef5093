#include "velmor/base/text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <utility>

namespace velmor {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

struct Utf8Case {
  std::string name;
  std::string bytes;
  bool well_formed;
  std::string lossy;
};

TEST(TextTest, Utf8CheckAndRepair) {
  const std::string R = kReplacement;
  const Utf8Case cases[] = {
      {"empty", "", true, ""},
      {"ascii", "abc\x7f", true, "abc\x7f"},
      {"two to four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"last code point", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},
      {"lone continuation", "a\x80z", false, "a" + R + "z"},
      {"bytes that start nothing", "\xC0\xC1\xF5\xFF", false, R + R + R + R},
      {"overlong two bytes", "\xC0\xAF", false, R + R},
      {"overlong three bytes", "\xE0\x80\xAF", false, R + R + R},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", false, R + R + R + R},
      {"surrogate", "\xED\xA0\x80", false, R + R + R},
      {"past U+10FFFF", "\xF4\x90\x80\x80", false, R + R + R + R},
      // A cut sequence is one piece: the longest start of a well-formed sequence.
      {"cut three bytes", "\xE2\x82" "x", false, R + "x"},
      {"cut four bytes at the end", "ok\xF0\x9F\x98", false, "ok" + R},
      {"cut then a new lead", "\xE2\x82\xE2\x82\xAC", false, R + "\xE2\x82\xAC"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_is_utf8(c.bytes), c.well_formed) << c.name;
    EXPECT_EQ(lossy_utf8(c.bytes), c.lossy) << c.name;
    EXPECT_TRUE(text_is_utf8(lossy_utf8(c.bytes))) << c.name;
  }
}

TEST(TextTest, AppendUtf8) {
  const struct {
    char32_t code_point;
    std::string bytes;
  } cases[] = {
      {0x00, std::string(1, '\0')}, {0x7F, "\x7F"},         {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},          {0x800, "\xE0\xA0\x80"}, {0xD7FF, "\xED\x9F\xBF"},
      {0xE000, "\xEE\x80\x80"},    {0xFFFF, "\xEF\xBF\xBF"}, {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    std::string out = "a";
    append_utf8(out, c.code_point);
    EXPECT_EQ(out, "a" + c.bytes) << static_cast<unsigned>(c.code_point);
  }
  // Every scalar value becomes one well-formed sequence, and the sequences rise with the
  // code points (as UTF-8 keeps their order), so no two values share one.
  std::string previous;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string out;
    append_utf8(out, cp);
    ASSERT_EQ(utf8_sequence_length(out), out.size()) << static_cast<unsigned>(cp);
    if (cp > 0) {
      ASSERT_LT(previous, out) << static_cast<unsigned>(cp);
    }
    previous = std::move(out);
  }
}

TEST(TextTest, SequenceLengthAtTheStart) {
  const struct {
    std::string bytes;
    std::size_t length;
  } cases[] = {
      {"", 0},           {"a\xC3", 1},           {"\xC3\xA9x", 2},          {"\xE2\x82\xAC", 3},
      {"\xF0\x9F\x98\x80", 4}, {"\xE2\x82", 0}, {"\x80", 0},                {"\xED\xA0\x80", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_sequence_length(c.bytes), c.length) << c.bytes;
}

TEST(TextTest, TrimWhiteRemovesUnicodeWhiteSpaceAtBothEnds) {
  const struct {
    std::string text;
    std::string trimmed;
  } cases[] = {
      {"", ""},
      {" \t\n\r\v\f", ""},
      {" 18789\n", "18789"},
      {"\xC2\xA0value\xE3\x80\x80", "value"},  // no-break space, ideographic space
      {"\xC2\x85\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F x y \t", "x y"},
      {"a\xC2\xA0" "b", "a\xC2\xA0" "b"},  // white space inside stays
      {"\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a"},  // zero-width space is not white space
      {"\xC0\xA0" "a", "\xC0\xA0" "a"},  // nor is an overlong blank
      {"a\xA0", "a\xA0"},                // nor a lone continuation byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_white(c.text), c.trimmed) << c.text;
    EXPECT_EQ(is_blank(c.text), c.trimmed.empty()) << "blank is what trims to nothing: " << c.text;
  }
}

TEST(TextTest, WhiteSpaceCodePoints) {
  for (char32_t cp : {0x09, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000}) {
    EXPECT_TRUE(is_white_space(cp)) << static_cast<unsigned>(cp);
  }
  for (char32_t cp : {0x08, 0x0E, 0x1F, 0x41, 0x84, 0x200B, 0x2027, 0xFEFF}) {
    EXPECT_FALSE(is_white_space(cp)) << static_cast<unsigned>(cp);
  }
}

TEST(TextTest, TrailingSlashesGo) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"/", ""}, {"http://p:1//", "http://p:1"}, {"http://p/a/", "http://p/a"}, {"/a/b", "/a/b"}};
  for (const auto& [url, trimmed] : cases) EXPECT_EQ(trim_trailing_slashes(url), trimmed) << url;
}

// A name is plain text when nothing in it is escaped on a log line; a refusal quotes any name
// cut to its start and on one line.
TEST(TextTest, PlainTextAndQuotedNames) {
  const struct {
    std::string name;
    bool plain;
    std::string quoted;
  } cases[] = {
      {"a1", true, "a1"},
      {"销售助理 2", true, "销售助理 2"},
      {"", true, ""},
      {std::string("a\0b", 3), false, "a\\x00b"},
      {"a\tb", false, "a\\x09b"},
      {"a\x1b[31mb", false, "a\\x1b[31mb"},
      {"a\x7f", false, "a\\x7f"},
      {"a\xC2\x9B" "b", false, "a\\u009bb"},
      {"\xE2\x80\xAE" "cod.exe", false, "\\u202ecod.exe"},
      {"a\xE2\x81\xA6" "b", false, "a\\u2066b"},
      {"a\xE2\x80\xA9" "b", false, "a\\u2029b"},
      {"a\xC0\xAF", false, "a\\xc0\\xaf"},
      {std::string(300, 'n'), true, std::string(200, 'n') + "... (300 bytes)"},
      {std::string(199, 'n') + "\xE4\xB8\xAD\n", false, std::string(199, 'n') + "... (203 bytes)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_plain_text(c.name), c.plain) << c.quoted;
    EXPECT_EQ(quoted_name(c.name), c.quoted);
  }
}

TEST(TextTest, ShortenedKeepsTheStartAndTellsTheSize) {
  const struct {
    std::string text;
    std::size_t max_bytes;
    std::string shown;
  } cases[] = {
      {"", 4, ""},
      {"abcd", 4, "abcd"},
      {"abcde", 4, "abcd... (5 bytes)"},
      {"korvex://localhost/x", 0, "... (20 bytes)"},
      {"ab\xE4\xB8\xADx", 4, "ab... (6 bytes)"},  // the cut would split 中
      {"ab\xE4\xB8\xADx", 5, "ab\xE4\xB8\xAD... (6 bytes)"},
      {std::string(10'000'000, 'a'), 200, std::string(200, 'a') + "... (10000000 bytes)"},
  };
  for (const auto& c : cases) EXPECT_EQ(shortened(c.text, c.max_bytes), c.shown) << c.text.size();
}

// Outside text quoted in a log line stays on that line: no byte of it ends the line or starts a
// forged one, and everything else (UTF-8 text included) is kept as it was.
TEST(TextTest, OneLineKeepsOutsideTextOnItsLogLine) {
  using namespace std::string_literals;
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"https://a.example/p?q=1#x", "https://a.example/p?q=1#x"},
      {"\xE4\xB8\xAD\xE6\x96\x87 caf\xC3\xA9", "\xE4\xB8\xAD\xE6\x96\x87 caf\xC3\xA9"},
      {"x\n[navigation] forged", R"(x\x0a[navigation] forged)"},
      {"x\r\n[store] forged\n", R"(x\x0d\x0a[store] forged\x0a)"},
      {"a\0b"s, R"(a\x00b)"},
      {"\t\x0b\x0c\x1b[2K\x1f\x7f", R"(\x09\x0b\x0c\x1b[2K\x1f\x7f)"},
      {"a\xC2\x85" "b\xE2\x80\xA8" "c\xE2\x80\xA9" "d", R"(a\u0085b\u2028c\u2029d)"},
      // Neighbours of the line breaks stay as they are; the C1 control before them, the
      // bidirectional control after them and the cut sequence at the end do not.
      {"\xC2\x84\xC2\xA0\xE2\x80\xA7\xE2\x80\xAA\xC2", "\\u0084\xC2\xA0\xE2\x80\xA7\\u202a\\xc2"},
      {"\xE2\x80", R"(\xe2\x80)"},
      {R"(already \x0a written)", R"(already \x0a written)"},
  };
  for (const auto& [text, quoted] : cases) {
    EXPECT_EQ(one_line(text), quoted) << quoted;
    EXPECT_EQ(one_line(text).find_first_of("\r\n"s), std::string::npos) << quoted;
  }
}

// Every character a terminal acts on, or that turns how the rest of the line is shown, is
// written as its value; text without them, Chinese and emoji among it, is kept byte for byte.
TEST(TextTest, OneLineWritesTerminalControlsAndBidirectionalControlsAsTheirValues) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    std::string text;
    std::string quoted;
  };
  const Case cases[] = {
      {"escape sequence that clears the line", "a\x1b[2K\x1b[1Ab", R"(a\x1b[2K\x1b[1Ab)"},
      {"bell and backspace", "a\x07\x08" "b", R"(a\x07\x08b)"},
      {"NUL", "id\0x"s, R"(id\x00x)"},
      {"C1 control sequence introducer", "a\xC2\x9B" "2Kb", R"(a\u009b2Kb)"},
      {"C1 operating system command", "\xC2\x9D" "0;title\xC2\x9C", R"(\u009d0;title\u009c)"},
      {"first and last C1 control", "\xC2\x80\xC2\x9F", R"(\u0080\u009f)"},
      {"next line", "a\xC2\x85" "b", R"(a\u0085b)"},
      {"right-to-left override", "invoice\xE2\x80\xAE" "fdp.exe", R"(invoice\u202efdp.exe)"},
      {"embeddings and pop", "\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", R"(\u202a\u202b\u202c\u202d)"},
      {"isolates", "\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", R"(\u2066\u2067\u2068\u2069)"},
      {"marks", "\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C", R"(\u200e\u200f\u061c)"},
      {"raw eight-bit CSI and OSC bytes", "a\x9B" "2K\x9D" "b", R"(a\x9b2K\x9db)"},
      {"a lone lead byte", "a\xC3", R"(a\xc3)"},
      {"an overlong slash", "\xC0\xAF", R"(\xc0\xaf)"},
      {"a surrogate", "\xED\xA0\x80", R"(\xed\xa0\x80)"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", R"(\xf4\x90\x80\x80)"},
      {"bytes that start nothing", "\xF8\xFF", R"(\xf8\xff)"},
      {"Chinese", "\xE5\xB7\xB2\xE6\x9C\x89\xE6\xB4\xBB runtime", "\xE5\xB7\xB2\xE6\x9C\x89\xE6\xB4\xBB runtime"},
      {"emoji with a joiner", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"},
      {"no-break and ideographic spaces", "a\xC2\xA0" "b\xE3\x80\x80" "c", "a\xC2\xA0" "b\xE3\x80\x80" "c"},
      {"a backslash", R"(C:\x1b)", R"(C:\x1b)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string quoted = one_line(c.text);
    EXPECT_EQ(quoted, c.quoted);
    EXPECT_EQ(one_line(quoted), quoted) << "written twice reads as written once";
    EXPECT_TRUE(text_is_utf8(quoted));
    for (const unsigned char byte : quoted) EXPECT_FALSE(byte < 0x20 || byte == 0x7f) << int(byte);
    EXPECT_EQ(quoted.find("\xC2\x9B"), std::string::npos);
    EXPECT_EQ(quoted.find("\xE2\x80\xAE"), std::string::npos);
  }
}

TEST(TextTest, PercentDecoding) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"plain/path", "plain/path"},
      {"a%20b", "a b"},
      {"%41%62%7e", "Ab~"},
      {"%e4%b8%ad", "\xE4\xB8\xAD"},
      {"%E2%82", "\xE2\x82"},  // bytes, not text: a cut sequence stays cut
      {"%00", std::string(1, '\0')},
      {"100%", "100%"},
      {"%4", "%4"},
      {"%4g%g4", "%4g%g4"},
      {"%%41", "%A"},
      {"%2541", "%41"},  // decoded once
      {"a+b", "a+b"},    // "+" is form encoding's business
  };
  for (const auto& [encoded, decoded] : cases) EXPECT_EQ(percent_decode(encoded), decoded) << encoded;
}

TEST(TextTest, AsciiCase) {
  EXPECT_EQ(ascii_lower("Content-Type: UTF-8 \xC3\x84\xC4"), "content-type: utf-8 \xC3\x84\xC4");
  const struct {
    std::string a, b;
    bool equal;
  } cases[] = {
      {"", "", true},
      {"ABCdef09", "abcDEF09", true},
      {"abc", "abcd", false},
      {"@[`{", "@[`{", true},
      {"@", "`", false},  // 0x40 and 0x60 differ by 32 but are not letters
      {"[", "{", false},
      {"\xC4", "\xE4", false},  // bytes beyond ASCII are compared as they are
  };
  for (const auto& c : cases) EXPECT_EQ(equal_ignoring_ascii_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST(TextTest, UnicodeEnvironmentVariable) {
  const char* kName = "VELMOR_TEXT_TEST_VALUE";
  ::unsetenv(kName);
  EXPECT_EQ(unicode_env(kName), std::nullopt);
  ::setenv(kName, "", 1);
  EXPECT_EQ(unicode_env(kName), "");
  ::setenv(kName, "Z\xC3\xBCrich", 1);
  EXPECT_EQ(unicode_env(kName), "Z\xC3\xBCrich");
  ::setenv(kName, "Z\xFCrich", 1);  // Latin-1, not UTF-8
  EXPECT_EQ(unicode_env(kName), std::nullopt);
  ::unsetenv(kName);
}

TEST(TextTest, HexAndOsErrorText) {
  EXPECT_EQ(hex_lower(""), "");
  EXPECT_EQ(hex_lower(std::string("\x00\x0f\xa5\xff", 4)), "000fa5ff");
  EXPECT_EQ(os_error_text(ENOTDIR), std::string(std::strerror(ENOTDIR)) + " (os error " + std::to_string(ENOTDIR) + ")");
  EXPECT_EQ(os_error_text(EEXIST), "File exists (os error 17)");
  // Error codes of the system give the same text; another category keeps its own message.
  EXPECT_EQ(os_error_text(std::make_error_code(std::errc::permission_denied)), "Permission denied (os error 13)");
  EXPECT_EQ(os_error_text(std::error_code(ENOENT, std::system_category())), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(std::make_error_code(std::future_errc::no_state)),
            std::make_error_code(std::future_errc::no_state).message());
  EXPECT_EQ(os_error(EACCES).joined(), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace velmor
