// Whole files for tests: reading and writing bytes, the modes of a tree, and the SHA-256 of a
// byte string.
#pragma once

#include <filesystem>
#include <map>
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

// The permission bits (st_mode & 07777) of `root` (as ".") and of every folder and regular
// file below it, by path relative to it; links are left out and never followed.
std::map<std::string, unsigned> permissions_below(const std::filesystem::path& root);

// SHA-256 of a byte string as lower-case hex.
std::string sha256_hex(std::string_view bytes);

}  // namespace velmor_test
