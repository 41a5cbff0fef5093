// ZIP archives for tests, written by python3's zipfile module, plus a scratch folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmor_test {

struct ZipItem {
  std::string name;                         // stored exactly as given ("a/", "../x", "C:/x")
  std::string content;                      // bytes; empty for folders
  bool deflate = true;                      // else stored
  std::optional<std::uint32_t> unix_mode;   // full st_mode (0100644, 0120777, ...) for host Unix
  std::optional<std::uint32_t> declared_size;  // patch the stored uncompressed size (a lying header)
};

// The archive's bytes. Throws std::runtime_error when python3 fails.
std::string build_zip_with_python(const std::vector<ZipItem>& items);

// A fresh folder under the system's temporary folder, removed with its content at the end.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string read_whole_file(const std::filesystem::path& path);
void write_whole_file(const std::filesystem::path& path, const std::string& content);

}  // namespace velmor_test
