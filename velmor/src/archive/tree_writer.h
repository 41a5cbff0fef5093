// Writes an unpacked archive's folders, files and links under one open root folder, the
// paths given as nodes of a PathTree (their spellings are the names on disk).
//
// Every path is walked component by component with O_NOFOLLOW and files are created with
// O_EXCL, so nothing is ever written through a link or over an existing file. The open
// folders along the last path walked stay open (up to a depth), so a tree written in the
// usual order (every folder before what it holds) opens each folder about once.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <cstring>
#include <string>
#include <vector>

#include "archive/path_tree.h"
#include "velmor/base/result.h"
#include "velmor/base/unique_fd.h"

namespace velmor {

// Unpacked files are the user's alone, like the rest of the profile: 0700 for a file the
// entry's Unix mode marks executable (by anyone), else 0600; never setuid/setgid/sticky.
inline mode_t file_permissions(std::optional<std::uint32_t> unix_mode) {
  return unix_mode && (*unix_mode & 0111) != 0 ? 0700 : 0600;
}

class TreeWriter {
 public:
  using Node = PathTree::Node;

  // `root_text` names the root in failure texts (it need not be where `root` lies).
  TreeWriter(const PathTree& tree, UniqueFd root, std::string root_text);

  // The root text joined with the node's path.
  [[nodiscard]] std::string full(Node node) const;

  // The open folder at `node`, created with its missing parents (0700).
  // The descriptor stays owned by the writer, valid until the next call.
  Result<int> folder(Node node);
  Status make_folder(Node node);

  // Creates a new file at `node` and fills it from `pull(buffer, size)`, which returns the
  // bytes it put there and 0 at the end.
  template <typename Pull>
  Status write_file(Node node, mode_t permissions, Pull&& pull);

  // A symbolic link at `node` holding `target` as its text.
  Status make_symlink(Node node, const std::string& target);
  // A hard link at `node` to the file at `target`.
  Status make_hardlink(Node node, Node target);
  // Whether the path (links not followed) is a folder; the root is one.
  Result<bool> is_folder(Node node);

 private:
  struct OpenFolder {
    Node node;
    UniqueFd fd;
  };
  Result<UniqueFd> create_file(Node node, mode_t permissions);
  Status write_all(Node node, int fd, const char* data, std::size_t size);
  Status close_file(Node node, UniqueFd file);
  const char* name_of(Node node);

  const PathTree& tree_;
  UniqueFd root_;
  std::string root_text_;
  std::vector<OpenFolder> open_;  // the folders from the root down along the last path walked
  UniqueFd last_;                 // the last folder returned when it lies deeper than open_ reaches
  Node last_node_ = PathTree::kNone;
  std::vector<Node> chain_;       // scratch
  std::string name_;              // scratch: a NUL-terminated component
  std::vector<char> buffer_;      // file copy buffer
};

template <typename Pull>
Status TreeWriter::write_file(Node node, mode_t permissions, Pull&& pull) {
  VELMOR_TRY(UniqueFd out, create_file(node, permissions));
  if (buffer_.empty()) buffer_.resize(1 << 20);
  for (;;) {
    VELMOR_TRY(std::size_t got, pull(buffer_.data(), buffer_.size()));
    if (got == 0) break;
    VELMOR_TRY_STATUS(write_all(node, out.get(), buffer_.data(), got));
  }
  return close_file(node, std::move(out));
}

}  // namespace velmor
