/*
 * Creates folders, files and links below one root descriptor by walking each node's path with
 * openat and O_NOFOLLOW, making any folders that are missing. folder() keeps the descriptors of
 * the last path walked in open_ for its first 64 levels, and a deeper last folder in last_, so the
 * next path reuses the shared prefix. Every create call finds its parent through folder(), and a
 * descriptor it returns is valid only until its next call.
 */
#include "archive/tree_writer.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "archive/unpack_destination.h"
#include "archive/zip_concat.h"
#include "velmor/base/text.h"

namespace velmor {
namespace {

using zip_text::concat;

// Folders kept open along the last path walked; deeper ones are opened as needed.
constexpr std::size_t kOpenDepth = 64;

}  // namespace

TreeWriter::TreeWriter(const PathTree& tree, UniqueFd root, std::string root_text)
    : tree_(tree), root_(std::move(root)), root_text_(std::move(root_text)) {}

std::string TreeWriter::full(Node node) const {
  return node == PathTree::kRoot ? root_text_ : concat(root_text_, "/", tree_.path(node));
}

const char* TreeWriter::name_of(Node node) {
  // Copied so the name is NUL-terminated for the system calls; the pointer is valid only until the
  // next name_of call.
  name_.assign(tree_.spelling(node));
  return name_.c_str();
}

Result<int> TreeWriter::folder(Node node) {
  if (node == PathTree::kRoot) return root_.get();
  // A deep folder asked for again, as for several files in it, is returned without a walk.
  if (node == last_node_ && last_) return last_.get();
  tree_.chain(node, chain_);
  std::size_t kept = 0;
  while (kept < open_.size() && kept < chain_.size() && open_[kept].node == chain_[kept]) ++kept;
  open_.resize(kept);
  int at = kept ? open_.back().fd.get() : root_.get();
  UniqueFd deep;
  for (std::size_t i = kept; i < chain_.size(); ++i) {
    const char* name = name_of(chain_[i]);
    int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      // EEXIST is accepted, so a folder that appeared between the two calls is simply opened; a
      // link or file in the way makes the open fail.
      if (::mkdirat(at, name, kFolderPermissions) != 0 && errno != EEXIST)
        return fail(concat("create folder ", full(chain_[i]), ": ", os_error_text(errno)));
      fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) return fail(concat("open folder ", full(chain_[i]), ": ", os_error_text(errno)));
    if (i < kOpenDepth) {
      open_.push_back({chain_[i], UniqueFd(fd)});
    } else {
      // Past the kept depth, each folder replaces the one above it, which is closed only after it
      // was used to open this one.
      deep = UniqueFd(fd);
    }
    at = fd;
  }
  if (chain_.size() <= kOpenDepth) return open_.back().fd.get();
  last_ = std::move(deep);
  last_node_ = node;
  return last_.get();
}

Status TreeWriter::make_folder(Node node) {
  VELMOR_TRY(int fd, folder(node));
  (void)fd;
  return {};
}

Result<UniqueFd> TreeWriter::create_file(Node node, mode_t permissions) {
  VELMOR_TRY(int dir, folder(tree_.parent(node)));
  UniqueFd out(::openat(dir, name_of(node), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions));
  if (!out) return fail(concat("create ", full(node), ": ", os_error_text(errno)));
  return out;
}

Status TreeWriter::write_all(Node node, int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(concat("write ", full(node), ": ", os_error_text(errno)));
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return {};
}

Status TreeWriter::close_file(Node node, UniqueFd file) {
  // Released first so that the descriptor is closed once, here, and a failing close is reported
  // like a failing write.
  if (::close(file.release()) != 0) return fail(concat("write ", full(node), ": ", os_error_text(errno)));
  return {};
}

Status TreeWriter::make_symlink(Node node, const std::string& target) {
  VELMOR_TRY(int dir, folder(tree_.parent(node)));
  if (::symlinkat(target.c_str(), dir, name_of(node)) != 0) return fail(os_error(errno));
  return {};
}

Status TreeWriter::make_hardlink(Node node, Node target) {
  VELMOR_TRY(int target_dir_fd, folder(tree_.parent(target)));
  // Keep the target's folder open while the link's own folder is looked up.
  UniqueFd target_dir(::fcntl(target_dir_fd, F_DUPFD_CLOEXEC, 0));
  if (!target_dir) return fail(os_error(errno));
  const std::string target_name(tree_.spelling(target));
  VELMOR_TRY(int dir, folder(tree_.parent(node)));
  if (::linkat(target_dir.get(), target_name.c_str(), dir, name_of(node), 0) != 0) return fail(os_error(errno));
  return {};
}

Result<bool> TreeWriter::is_folder(Node node) {
  if (node == PathTree::kRoot) return true;
  VELMOR_TRY(int dir, folder(tree_.parent(node)));
  struct stat st {};
  if (::fstatat(dir, name_of(node), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return fail(concat("stat ", full(node), ": ", os_error_text(errno)));
  return S_ISDIR(st.st_mode);
}

}  // namespace velmor
