// Message building for the ZIP reader and the unpacker (GCC 12 has no <format>).
#pragma once

#include <concepts>
#include <string>
#include <string_view>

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

}  // namespace velmor::zip_text
