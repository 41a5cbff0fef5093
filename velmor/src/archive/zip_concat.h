// Message building for the ZIP reader and the unpackers (GCC 12 has no <format>).
#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <vector>

namespace velmor::zip_text {

inline void append(std::string& out, std::string_view text) { out += text; }
inline void append(std::string& out, const char* text) { out += text; }
inline void append(std::string& out, const std::string& text) { out += text; }
template <std::integral T>
void append(std::string& out, T value) {
  out += std::to_string(value);
}

template <typename... Args>
std::string concat(const Args&... args) {
  std::string out;
  (append(out, args), ...);
  return out;
}

// Path components joined with "/".
inline std::string joined(const std::vector<std::string_view>& parts) {
  std::string out;
  for (const auto part : parts) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

}  // namespace velmor::zip_text
