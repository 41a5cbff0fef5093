// Entry names under the Windows name rules, and case-insensitive identity keys.
#include "archive/zip_names.h"

#include <unicode/ucasemap.h>

#include <algorithm>
#include <array>
#include <memory>

#include "velmor/archive/unpack.h"

namespace velmor {
namespace {

// Windows keeps a device name reserved whatever extension follows, so only the part before the
// first "." is compared. For example, "con.txt" gives the stem "con", which is upper-cased to
// "CON" and rejected. Stems whose length matches none of the listed names are turned away before
// any copying.
bool is_reserved_stem(std::string_view piece) {
  const std::string_view stem = piece.substr(0, piece.find('.'));
  if (stem.size() != 3 && stem.size() != 4 && stem.size() != 6 && stem.size() != 7) return false;
  // Seven bytes hold the longest listed name, and the size check above keeps the copy within them.
  std::array<char, 7> upper{};
  for (std::size_t i = 0; i < stem.size(); ++i) {
    const char c = stem[i];
    upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  const std::string_view text(upper.data(), stem.size());
  static constexpr std::array<std::string_view, 24> kReserved = {
      "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5",   "COM6",   "COM7",
      "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7",   "LPT8",   "LPT9",
      "CONIN$", "CONOUT$"};
  return std::find(kReserved.begin(), kReserved.end(), text) != kReserved.end();
}

// Separators never reach here, because split_zip_name cuts at "/" and "\". This looks only at the
// bytes of one component.
bool has_invalid_character(std::string_view piece) {
  for (std::size_t i = 0; i < piece.size(); ++i) {
    auto c = static_cast<unsigned char>(piece[i]);
    if (c < 0x20 || c == 0x7F) return true;
    switch (c) {
      case '<': case '>': case ':': case '"': case '|': case '?': case '*':
        return true;
      default:
        break;
    }
    // U+0080..U+009F are encoded as C2 80..C2 9F.
    if (c == 0xC2 && i + 1 < piece.size()) {
      auto d = static_cast<unsigned char>(piece[i + 1]);
      if (d >= 0x80 && d <= 0x9F) return true;
    }
  }
  return false;
}

// Full Unicode lower case through ICU (locale-independent, final sigma included).
std::string icu_lower(std::string_view text) {
  struct CaseMapCloser {
    void operator()(UCaseMap* map) const { ucasemap_close(map); }
  };
  // Each thread opens one case map on first use, and it is closed when the thread ends. If opening
  // fails, the pointer stays null and text is returned unchanged.
  thread_local std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    return std::unique_ptr<UCaseMap, CaseMapCloser>(ucasemap_open("", 0, &status));
  }();
  // Longer text would not fit the int32_t lengths that ICU takes.
  if (!map || text.size() > 0x3FFFFFFF) return std::string(text);
  // Lower case can be longer than the input, so the first try has 16 spare bytes. On overflow ICU
  // reports the length it needs, and the second try uses exactly that plus one.
  std::string out(text.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                                          static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(length) + 1, '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::string(text);
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  // If the second try still fails to fit, the text is kept as it was.
  return std::string(text);
}

}  // namespace

Status split_zip_name(std::string_view name, bool allow_parent, std::vector<std::string_view>& components) {
  components.clear();
  if (name.empty() || name.front() == '/' || name.front() == '\\') return fail("absolute or empty ZIP path");
  std::size_t start = 0;
  // The "<=" lets the piece after the last separator be handled. For example, "a/b/" gives "a",
  // "b" and an empty piece that is skipped, after which start passes the end.
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view piece = name.substr(start, end - start);
    start = end + 1;
    // Empty pieces from doubled separators, and "." pieces, add nothing to the path and are
    // dropped.
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") {
      if (!allow_parent) return fail("parent component in ZIP entry");
      components.push_back(piece);
      continue;
    }
    // Windows drops a trailing space or dot, so such a name could land on another entry's file.
    if (piece.back() == ' ' || piece.back() == '.') return fail("ambiguous Windows ZIP name");
    if (has_invalid_character(piece)) return fail("invalid Windows ZIP name");
    if (is_reserved_stem(piece)) return fail("reserved Windows ZIP name");
    components.push_back(piece);
  }
  // With allow_parent an empty list is accepted, for example for "./" or for a path made only of
  // separators and dots.
  if (components.empty() && !allow_parent) return fail("empty ZIP entry path");
  return {};
}

std::string zip_key(std::string_view component) {
  // ASCII text maps to ASCII lower case; anything else goes through ICU.
  if (std::all_of(component.begin(), component.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(component);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  return icu_lower(component);
}

Result<std::vector<std::string>> validate_zip_entry_name(std::string_view name, bool allow_parent) {
  std::vector<std::string_view> views;
  VELMOR_TRY_STATUS(split_zip_name(name, allow_parent, views));
  // The views point into `name`, so they are copied into owned strings before returning.
  return std::vector<std::string>(views.begin(), views.end());
}

// The whole path goes through zip_key at once. This gives the same key as joining its components'
// keys, because no lower-case mapping crosses a "/".
std::string zip_path_key(std::string_view relative_path) { return zip_key(relative_path); }

}  // namespace velmor
