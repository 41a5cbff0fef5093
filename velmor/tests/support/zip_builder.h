// ZIP archives for tests, written by python3's zipfile module.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmor_test {

struct ZipItem {
  ZipItem(std::string name_, std::string content_ = {}, bool deflate_ = true,
          std::optional<std::uint32_t> unix_mode_ = std::nullopt,
          std::optional<std::uint32_t> declared_size_ = std::nullopt, std::uint64_t filler_ = 0)
      : name(std::move(name_)), content(std::move(content_)), deflate(deflate_), unix_mode(unix_mode_),
        declared_size(declared_size_), filler(filler_) {}

  std::string name;                         // stored exactly as given ("a/", "../x", "C:/x")
  std::string content;                      // bytes; empty for folders
  bool deflate = true;                      // else stored
  std::optional<std::uint32_t> unix_mode;   // full st_mode (0100644, 0120777, ...) for host Unix
  std::optional<std::uint32_t> declared_size;  // patch the stored uncompressed size (a lying header)
  std::uint64_t filler = 0;                 // that many "x" bytes appended to the content
};

// The archive's bytes. Throws std::runtime_error when python3 fails.
std::string build_zip_with_python(const std::vector<ZipItem>& items);

// Runs `body` without the power to override file permissions and returns its text: in a
// forked child that drops to user and group 65534 ("nobody") when the test runs as root,
// else inline. Use it only from tests that have no threads of their own running.
std::string run_unprivileged(const std::function<std::string()>& body);

}  // namespace velmor_test
