/*
 * Prepares the folder an archive is unpacked into and removes what a failed unpack left. Staging
 * makes a uniquely named folder beside the destination, creating missing parents and remembering
 * them. place() then renames it into a missing destination or moves its children into an empty
 * one, and the destructor removes whatever was not placed. prepare_destination and discard_written
 * do the same when unpacking straight into the destination; remove_tree_at deletes a tree without
 * following links.
 */
#include "archive/unpack_destination.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "archive/zip_concat.h"
#include "velmor/base/private_files.h"
#include "velmor/base/text.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using zip_text::concat;

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The names in a folder (without "." and ".."); empty when it cannot be listed.
std::vector<std::string> list_names(int folder_fd) {
  std::vector<std::string> names;
  // fdopendir takes over its descriptor and closedir closes it, so a copy is listed; the copy
  // shares the original's position, hence rewinddir.
  const int copy = ::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return names;
  DIR* dir = ::fdopendir(copy);
  if (!dir) {
    ::close(copy);
    return names;
  }
  ::rewinddir(dir);
  while (dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

bool is_folder_at(int dir_fd, const std::string& name) {
  struct stat st {};
  return ::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// The folders of `folder` and above that do not exist yet, outermost first.
std::vector<fs::path> missing_folders(const fs::path& folder) {
  std::vector<fs::path> chain;
  fs::path missing = folder;
  struct stat any {};
  // For example, /a/b/c with only /a present collects /a/b/c and then /a/b, returned as /a/b,
  // /a/b/c; a relative path stops when its parent is empty.
  while (!missing.empty() && ::lstat(missing.c_str(), &any) != 0 && errno == ENOENT) {
    chain.push_back(missing);
    if (!missing.has_relative_path()) break;
    fs::path parent = missing.parent_path();
    if (parent == missing) break;
    missing = parent;
  }
  return {chain.rbegin(), chain.rend()};
}

void remove_created(const std::vector<fs::path>& created) {
  // Innermost first; rmdir removes only empty folders, so a created folder that now holds
  // something stays.
  for (auto it = created.rbegin(); it != created.rend(); ++it) ::rmdir(it->c_str());
}

}  // namespace

void remove_tree_at(int dir_fd, const std::string& name) {
  if (!is_folder_at(dir_fd, name)) {
    ::unlinkat(dir_fd, name.c_str(), 0);
    return;
  }
  // Walks depth first without recursion: only the current folder and, while climbing, its parent
  // are open, and path holds the names down from dir_fd.
  std::vector<std::string> path{name};  // from dir_fd down to `current`
  UniqueFd current(::openat(dir_fd, name.c_str(), kFolderFlags));
  while (current) {
    // Remove what is not a folder; go down into the first folder.
    std::optional<std::string> below;
    // Each visit lists the folder again, so after a subfolder is removed the next one is found.
    for (const std::string& child : list_names(current.get())) {
      if (is_folder_at(current.get(), child)) {
        below = child;
        break;
      }
      ::unlinkat(current.get(), child.c_str(), 0);
    }
    if (below) {
      UniqueFd next(::openat(current.get(), below->c_str(), kFolderFlags));
      if (!next) break;
      path.push_back(std::move(*below));
      current = std::move(next);
      continue;
    }
    // Empty now (or holding what could not be removed): remove it from its parent.
    if (path.size() == 1) break;
    // If a folder cannot be removed because something in it could not be unlinked, the walk stops
    // there.
    UniqueFd up(::openat(current.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    current.reset();
    if (!up || ::unlinkat(up.get(), path.back().c_str(), AT_REMOVEDIR) != 0) return;
    path.pop_back();
    current = std::move(up);
  }
  // The top folder is removed last; this fails, leaving it, when anything below remained.
  current.reset();
  ::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR);
}

Result<Destination> prepare_destination(const fs::path& destination, DestinationTexts texts) {
  Destination out;
  struct stat st {};
  if (::stat(destination.c_str(), &st) != 0) {
    // Missing: remember which folders are created so that a failed write can remove them.
    std::vector<fs::path> chain = missing_folders(destination);
    if (auto created = create_private_dirs(destination); !created)
      return fail(concat("create folder ", destination.string(), ": ", created.error().joined()));
    out.created = std::move(chain);
  } else {
    struct stat lst {};
    // stat follows links, so lstat tells a link to a folder from the folder itself.
    if (::lstat(destination.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) return fail(texts.is_link);
    std::error_code ec;
    fs::directory_iterator it(destination, ec);
    if (ec) return fail(concat("list ", destination.string(), ": ", os_error_text(ec)));
    if (it != fs::directory_iterator()) return fail(texts.not_empty);
  }
  std::error_code ec;
  fs::path root = fs::canonical(destination, ec);
  if (ec) return fail(concat("resolve ", destination.string(), ": ", os_error_text(ec)));
  out.root_text = root.string();
  // Opened by its canonical path, which is also root_text in failure texts.
  out.root = UniqueFd(::open(root.c_str(), kFolderFlags));
  if (!out.root) return fail(concat("open folder ", out.root_text, ": ", os_error_text(errno)));
  return out;
}

void discard_written(const std::string& root_text, const std::vector<fs::path>& created) {
  UniqueFd root(::open(root_text.c_str(), kFolderFlags));
  if (root)
    for (const std::string& child : list_names(root.get())) remove_tree_at(root.get(), child);
  // Only the root's contents are removed; the root and its parents go only if they were created
  // here and are empty.
  remove_created(created);
}

Result<Staging> Staging::create(const fs::path& destination) {
  // The counter is shared by every call in the process and the pid separates processes; a name
  // that exists already just takes the next number.
  static std::atomic<unsigned> counter{0};
  Staging staging;
  std::error_code ec;
  fs::path where = fs::absolute(destination, ec).lexically_normal();
  if (ec) return fail(concat("resolve ", destination.string(), ": ", os_error_text(ec)));
  // A trailing slash leaves an empty filename, so its folder is taken; names such as ".." are
  // resolved through the file system.
  if (!where.has_filename()) where = where.parent_path();
  const std::string name = where.filename().string();
  if (name.empty() || name == "." || name == "..") {
    where = fs::weakly_canonical(where, ec);
    if (ec) return fail(concat("resolve ", destination.string(), ": ", os_error_text(ec)));
  }
  staging.destination_ = destination;
  staging.parent_ = where.parent_path();
  staging.created_ = missing_folders(staging.parent_);
  if (auto created = create_private_dirs(staging.parent_); !created) {
    remove_created(staging.created_);
    staging.created_.clear();
    return fail(concat("create folder ", destination.string(), ": ", created.error().joined()));
  }
  fs::path parent_text = fs::canonical(staging.parent_, ec);
  staging.parent_fd_ = UniqueFd(::open(staging.parent_.c_str(), kFolderFlags));
  if (ec || !staging.parent_fd_) return fail(concat("open folder ", staging.parent_.string(), ": ", os_error_text(errno)));
  staging.destination_name_ = where.filename().string();
  staging.destination_text_ = (parent_text / where.filename()).string();
  // For example, destination /home/u/pkg in process 4242 gives .pkg.unpacking-4242-0 in /home/u.
  // Sharing the destination's parent keeps the later renames within one file system.
  const std::string base = (where.filename().string().starts_with('.') ? "" : ".") + where.filename().string() +
                           ".unpacking-" + std::to_string(::getpid()) + "-";
  for (;;) {
    std::string candidate = base + std::to_string(counter++);
    if (::mkdirat(staging.parent_fd_.get(), candidate.c_str(), kFolderPermissions) == 0) {
      staging.name_ = std::move(candidate);
      break;
    }
    if (errno != EEXIST)
      return fail(concat("create folder ", (parent_text / candidate).string(), ": ", os_error_text(errno)));
  }
  staging.folder_ = UniqueFd(::openat(staging.parent_fd_.get(), staging.name_.c_str(), kFolderFlags));
  if (!staging.folder_) return fail(concat("open folder ", (parent_text / staging.name_).string(), ": ", os_error_text(errno)));
  return staging;
}

Staging::~Staging() {
  // Nothing is removed unless the parent was opened. When place moved the children into an
  // existing destination, only the emptied staging folder is removed; an unplaced one goes with
  // everything in it, along with the parents it created.
  if (!parent_fd_) return;
  folder_.reset();
  if (!name_.empty()) {
    if (placed_) ::unlinkat(parent_fd_.get(), name_.c_str(), AT_REMOVEDIR);
    else remove_tree_at(parent_fd_.get(), name_);
  }
  if (!placed_) remove_created(created_);
}

Status Staging::place(DestinationTexts texts) {
  struct stat lst {};
  if (::lstat(destination_.c_str(), &lst) != 0) {
    if (errno != ENOENT) return fail(concat("create folder ", destination_.string(), ": ", os_error_text(errno)));
    // Missing: the staging folder becomes the destination.
    if (::renameat2(parent_fd_.get(), name_.c_str(), parent_fd_.get(), destination_name_.c_str(), RENAME_NOREPLACE) != 0)
      return fail(concat("move unpacked files into ", destination_text_, ": ", os_error_text(errno)));
    // RENAME_NOREPLACE refuses a destination that appeared after the lstat; clearing name_ leaves
    // the destructor nothing to remove.
    name_.clear();
    placed_ = true;
    return {};
  }
  if (S_ISLNK(lst.st_mode)) return fail(texts.is_link);
  std::error_code ec;
  fs::directory_iterator it(destination_, ec);
  if (ec) return fail(concat("list ", destination_.string(), ": ", os_error_text(ec)));
  if (it != fs::directory_iterator()) return fail(texts.not_empty);
  UniqueFd target(::open(destination_.c_str(), kFolderFlags));
  if (!target) return fail(concat("open folder ", destination_text_, ": ", os_error_text(errno)));
  std::vector<std::string> moved;
  for (const std::string& child : list_names(folder_.get())) {
    // If a move fails, the children already moved are removed so the destination is empty again;
    // the rest stay for the destructor.
    if (::renameat2(folder_.get(), child.c_str(), target.get(), child.c_str(), RENAME_NOREPLACE) != 0) {
      const int err = errno;
      for (const std::string& done : moved) remove_tree_at(target.get(), done);
      return fail(concat("move unpacked files into ", destination_text_, ": ", os_error_text(err)));
    }
    moved.push_back(child);
  }
  // Once placed, the destructor removes only the emptied staging folder and keeps the created
  // parents.
  placed_ = true;
  return {};
}

}  // namespace velmor
