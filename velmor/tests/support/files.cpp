/*
 * Small whole-file helpers for tests, built on std::filesystem streams, POSIX lstat and chmod, and
 * OpenSSL's one-shot digest; place_file and place_executable go through write_file, so every write
 * truncates and stores the bytes unchanged.
 */
#include "support/files.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "velmor/base/text.h"

namespace velmor_test {

std::map<std::string, unsigned> permissions_below(const std::filesystem::path& root) {
  std::map<std::string, unsigned> out;
  struct stat st {};
  // lstat reports a link itself rather than its target; masking with 07777 keeps the permission,
  // setuid, setgid and sticky bits and drops the file type, so a regular file of mode 0100644 is
  // stored as 0644.
  if (::lstat(root.c_str(), &st) == 0) out["."] = st.st_mode & 07777;
  std::error_code ec;
  // The first iteration error ends the walk and returns what was gathered so far instead of
  // throwing.
  for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (::lstat(it->path().c_str(), &st) != 0 || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) continue;
    out[std::filesystem::relative(it->path(), root).string()] = st.st_mode & 07777;
  }
  return out;
}

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return std::move(out).str();
}

void write_file(const std::filesystem::path& file, std::string_view content) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

void place_file(const std::filesystem::path& file, std::string_view content) {
  std::filesystem::create_directories(file.parent_path());
  write_file(file, content);
}

void place_executable(const std::filesystem::path& file, std::string_view content) {
  place_file(file, content);
  ::chmod(file.c_str(), 0755);
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // For SHA-256 EVP_Digest sets length to 32, so the result is 64 hex characters.
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  return velmor::hex_lower(std::string_view(reinterpret_cast<const char*>(digest), length));
}

}  // namespace velmor_test
