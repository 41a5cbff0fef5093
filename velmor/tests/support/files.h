// Whole files for tests: reading and writing bytes, and the SHA-256 of a byte string.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmor_test {

// The file's bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& file);

// Replaces the file with `content`. Its folder must exist.
void write_file(const std::filesystem::path& file, std::string_view content);

// Creates the file's missing folders, then writes it like write_file.
void place_file(const std::filesystem::path& file, std::string_view content);

// place_file, then mode 0755.
void place_executable(const std::filesystem::path& file, std::string_view content);

// SHA-256 of a byte string as lower-case hex.
std::string sha256_hex(std::string_view bytes);

}  // namespace velmor_test
