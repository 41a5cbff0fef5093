// Builds small gateway runtime archives (ZIP or tar.gz) for tests:
// a top-level executable `node` and `openclaw.mjs`, plus any extra entries.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"  // read_file, write_file and sha256_hex, which archive tests use

namespace velmor_test {

struct ArchiveEntry {
  std::string name;     // relative path inside the archive
  std::string content;  // file bytes
  mode_t mode = 0644;   // permission bits; with the type S_IFLNK a symbolic link to `content`
};

// The entries of a minimal runtime: `node` (0755 shell script) and `openclaw.mjs`.
std::vector<ArchiveEntry> runtime_entries();

// Writes `entries` as an archive of `type` ("zip", "tar.gz" or "tgz") to `file`.
// ZIP members are stored when `store` is set, deflated otherwise. Aborts the test on failure.
void write_archive(const std::filesystem::path& file, const std::string& type,
                   const std::vector<ArchiveEntry>& entries, bool store = false);

}  // namespace velmor_test
