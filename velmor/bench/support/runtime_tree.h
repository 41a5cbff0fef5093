// A deterministic, realistic gateway runtime tree for the unpack and install benchmarks:
// a large `node` binary, `openclaw.mjs`, and a node_modules tree of scoped and nested
// packages (long paths), their files, folder entries, `.bin` links to files and links from
// nested dependencies to top-level package folders. The same shape always gives the same
// entries in the same order, and the same archive bytes (no clock, owner or host in them).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace velmor_bench {

struct TreeShape {
  std::size_t entries = 37000;               // stop adding packages once this many entries exist
  std::uint64_t binary_bytes = 96ull << 20;  // size of `node`; about half of it compresses
};

struct TreeEntry {
  enum class Kind { Folder, File, Link } kind = Kind::File;
  std::string path;   // relative, "/"-separated; folders end with "/"
  std::string data;   // file bytes (empty for `node`, see below) or the link's target text
  std::uint32_t permissions = 0644;
};

struct TreeStats {
  std::size_t entries = 0, files = 0, folders = 0, links = 0;
  std::uint64_t file_bytes = 0;
  std::size_t longest_path = 0;
  std::uint64_t path_bytes = 0;
};

// Calls `sink` once per entry, in archive order (every folder before what it holds). The
// entry `node` comes with empty data: its bytes are produced by `binary_bytes_at`.
TreeStats generate_runtime_tree(const TreeShape& shape, const std::function<void(const TreeEntry&)>& sink);

// Bytes [offset, offset + size) of the `node` binary.
void binary_bytes_at(std::uint64_t offset, char* out, std::size_t size);

// The tree as a ZIP (deflated members, Unix modes, links as mode 0120777) or a tar.gz
// (ustar/pax, owner 0, time 0, no time stamp in the gzip header).
TreeStats write_runtime_zip(const std::filesystem::path& file, const TreeShape& shape);
TreeStats write_runtime_tar_gz(const std::filesystem::path& file, const TreeShape& shape);

}  // namespace velmor_bench
