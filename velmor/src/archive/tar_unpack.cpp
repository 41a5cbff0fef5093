// tar.gz in one pass: the archive is decompressed once. Each member is checked as its
// header arrives (name, type, duplicates, hard link target) and, while nothing is wrong,
// written into a staging folder beside the destination. The checks that need the whole
// archive (no entry below a file or a link; every symlink, followed through the archive's
// other symlinks, stays inside) run at the end, and only then does the tree move into the
// destination. Any refusal removes the staging folder: the destination is left as it was.
//
// The failure reported is the one a check-everything-first unpacker would report: member
// checks in archive order, then the crossing check, then the symlinks, and a write failure
// only when every check passed. Writing stops at the first write failure or the first
// member that crosses a file or link; reading goes on to find the failure to report.
#include "archive/tar_unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive/link_walk.h"
#include "archive/path_tree.h"
#include "archive/tree_writer.h"
#include "archive/unpack_destination.h"
#include "archive/zip_concat.h"
#include "velmor/base/text.h"

namespace velmor {
namespace {

using Node = PathTree::Node;
using zip_text::concat;
using zip_text::joined;

constexpr std::size_t kTarReadBuffer = 0x8000;
// Members deeper than this are not written in the first pass: each of their files costs a
// walk down its whole path, and writing them only to remove them again when a later check
// refuses the archive would cost more than reading the archive twice. When one turns up
// the first pass only checks, and a second pass (the same checks, writing every member)
// unpacks an archive that passed.
constexpr std::size_t kFirstPassDepth = 64;
constexpr std::size_t kAnyDepth = static_cast<std::size_t>(-1);

struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

std::string archive_error(archive* a) {
  return archive_error_string(a) ? archive_error_string(a) : "corrupt tar archive";
}

Result<ArchivePtr> open_tar_gz(int fd) {
  ArchivePtr a(archive_read_new());
  if (!a) return fail("cannot start the tar reader");
  archive_read_support_filter_gzip(a.get());
  archive_read_support_format_tar(a.get());
  if (::lseek(fd, 0, SEEK_SET) != 0) return fail(concat("seek: ", os_error_text(errno)));
  if (archive_read_open_fd(a.get(), fd, kTarReadBuffer) != ARCHIVE_OK)
    return fail(archive_error_string(a.get()) ? archive_error_string(a.get()) : "cannot read the archive");
  return a;
}

// Splits a tar member name into components (views into `name`): "." and empty pieces
// dropped; absolute names and ".." refused. No components means the root itself.
Status tar_components(std::string_view name, std::string_view what, std::vector<std::string_view>& parts) {
  parts.clear();
  if (!name.empty() && name.front() == '/') return fail(concat("absolute path in tar ", what, ": ", name));
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view piece = name.substr(start, end - start);
    if (piece == "..") return fail(concat("parent component in tar ", what, ": ", name));
    if (!piece.empty() && piece != ".") parts.push_back(piece);
    start = end + 1;
  }
  return {};
}

enum class Kind : std::uint8_t { kNone, kFolder, kFile, kSymlink, kHardlink };

// What the pass knows of each path node.
struct TarPaths {
  PathTree tree;  // tar names are case-sensitive: a component is its own key
  std::vector<Kind> kinds;            // per node: the member at exactly this path
  std::vector<std::uint8_t> folders;  // per node: a proper prefix of a member, or a folder member
  std::unordered_map<Node, std::string> symlinks;  // symlink node -> target text
  std::vector<Node> symlink_order;                  // archive order

  void cover_new_nodes() {
    kinds.resize(tree.size(), Kind::kNone);
    folders.resize(tree.size(), 0);
  }
  [[nodiscard]] bool crosses(Node node) const {
    return folders[node] && kinds[node] != Kind::kNone && kinds[node] != Kind::kFolder;
  }
};

// The rules of a tar symlink's walk (see LinkWalker): it may pass through paths the archive
// does not name, and is refused when it climbs above the destination or takes more than 256
// hops. `where` names the symlink being checked in failure texts.
struct TarSymlinkRules {
  static constexpr std::string_view kSeparators = "/";
  const TarPaths& paths;
  std::string where;

  const std::string& target(Node link) const { return paths.symlinks.at(link); }
  bool is_link(Node node) const { return paths.symlinks.contains(node); }
  static std::string_view key(std::string_view component) { return component; }
  static Status unnamed(Node, std::string_view) { return {}; }
  static Status entered(Node, bool) { return {}; }
  static Status left_link(Node, bool) { return {}; }
  Error escapes() const { return Error(concat("tar symlink leads outside the destination: ", where)); }
  Error too_deep() const { return Error(concat("cyclic or excessively deep tar symlink chain: ", where)); }
};

class TarPass {
 public:
  TarPass(archive* a, TarPaths& paths, TreeWriter& writer, std::size_t write_depth)
      : a_(a), paths_(paths), writer_(writer), write_depth_(write_depth) {}

  // Whether a member too deep for this pass was left unwritten.
  [[nodiscard]] bool deferred() const { return deferred_; }

  Status run() {
    archive_entry* e = nullptr;
    for (;;) {
      const int rc = archive_read_next_header(a_, &e);
      if (rc == ARCHIVE_EOF) break;
      if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return fail(archive_error(a_));
      VELMOR_TRY_STATUS(member(e));
    }
    // No entry may lie below a file or a link (the first such path met is reported).
    for (Node node = 1; node < paths_.tree.size(); ++node)
      if (paths_.crosses(node)) return fail(concat("tar entry traverses a link or file: ", paths_.tree.key(node)));
    // Every symlink, followed through the archive's other symlinks, stays inside.
    TarSymlinkRules rules{paths_, {}};
    LinkWalker<TarSymlinkRules> walker(paths_.tree, rules);
    for (const Node node : paths_.symlink_order) {
      rules.where = paths_.tree.path(node);
      VELMOR_TRY_STATUS(walker.walk(node));
    }
    if (write_failure_) return fail(std::move(*write_failure_));
    return {};
  }

 private:
  // Checks one member and, while writing goes on, writes it.
  Status member(archive_entry* e) {
    const char* pathname = archive_entry_pathname(e);
    const std::string name = pathname ? pathname : "";
    VELMOR_TRY_STATUS(tar_components(name, "entry", components_));
    const char* hardlink = archive_entry_hardlink(e);
    const mode_t type = archive_entry_filetype(e);
    Kind kind = Kind::kFile;
    std::string link_text;
    Node hardlink_target = PathTree::kNone;
    std::string hardlink_name;
    if (hardlink) {
      kind = Kind::kHardlink;
      hardlink_name = hardlink;
      VELMOR_TRY_STATUS(tar_components(hardlink_name, "hard link target", link_components_));
      Node target = PathTree::kRoot;
      for (const auto part : link_components_)
        if (target != PathTree::kNone) target = paths_.tree.find(target, part);
      if (link_components_.empty() || target == PathTree::kNone || paths_.kinds[target] != Kind::kFile)
        return fail(concat("tar hard link target is not an earlier file of the archive: ", name));
      hardlink_target = target;
    } else if (type == AE_IFDIR) {
      kind = Kind::kFolder;
    } else if (type == AE_IFREG) {
      kind = Kind::kFile;
    } else if (type == AE_IFLNK) {
      kind = Kind::kSymlink;
      const char* text = archive_entry_symlink(e);
      link_text = text ? text : "";
      if (link_text.empty() || link_text.front() == '/')
        return fail(concat("tar symlink target is absolute or empty: ", name));
    } else {
      return fail(concat("unsupported tar entry type: ", name));
    }
    if (components_.empty()) {
      if (kind != Kind::kFolder) return fail(concat("tar entry without a name: ", name));
      return {};  // the destination itself
    }
    chain_.clear();
    Node node = PathTree::kRoot;
    for (const auto part : components_) chain_.push_back(node = paths_.tree.intern(node, part, part));
    paths_.cover_new_nodes();
    if (paths_.kinds[node] != Kind::kNone) {
      if (paths_.kinds[node] == Kind::kFolder && kind == Kind::kFolder) return {};  // a folder named again
      return fail(concat("duplicate tar entry: ", joined(components_)));
    }
    paths_.kinds[node] = kind;
    // A member below a file or link, or a file or link where an earlier member needs a
    // folder, fails the crossing check at the end: nothing more is written.
    bool crosses = paths_.crosses(node);
    for (std::size_t n = 0; n + 1 < chain_.size(); ++n) {
      paths_.folders[chain_[n]] = 1;
      crosses = crosses || paths_.crosses(chain_[n]);
    }
    if (kind == Kind::kFolder) paths_.folders[node] = 1;
    if (kind == Kind::kSymlink) {
      paths_.symlinks.emplace(node, link_text);
      paths_.symlink_order.push_back(node);
    }
    if (crosses) writing_ = false;
    if (writing_ && chain_.size() > write_depth_) {
      deferred_ = true;
      writing_ = false;
    }
    if (!writing_) return {};
    return write(e, node, kind, link_text, hardlink_target);
  }

  Status write(archive_entry* e, Node node, Kind kind, const std::string& link_text, Node hardlink_target) {
    Status written;
    bool read_failed = false;
    switch (kind) {
      case Kind::kHardlink:
        written = with_context(writer_.make_hardlink(node, hardlink_target), concat("create hard link ", writer_.full(node)));
        break;
      case Kind::kFolder:
        written = writer_.make_folder(node);
        break;
      case Kind::kSymlink:
        written = with_context(writer_.make_symlink(node, link_text), concat("create symlink ", writer_.full(node)));
        break;
      default: {
        const auto mode = static_cast<std::uint32_t>(archive_entry_mode(e));
        written = writer_.write_file(node, file_permissions(mode), [&](char* out, std::size_t n) -> Result<std::size_t> {
          const la_ssize_t got = archive_read_data(a_, out, n);
          if (got < 0) {
            read_failed = true;
            return fail(archive_error(a_));
          }
          return static_cast<std::size_t>(got);
        });
        break;
      }
    }
    if (written) return {};
    writing_ = false;
    if (read_failed) {
      // The archive broke inside this member: what reading on reports is what a reader
      // that skipped the member's data would have met here.
      archive_entry* next = nullptr;
      const int rc = archive_read_next_header(a_, &next);
      if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN && rc != ARCHIVE_EOF) return fail(archive_error(a_));
      return fail(std::move(written.error()));
    }
    if (!write_failure_) write_failure_ = std::move(written.error());
    return {};
  }

  archive* a_;
  TarPaths& paths_;
  TreeWriter& writer_;
  std::size_t write_depth_;
  bool writing_ = true;
  bool deferred_ = false;
  std::optional<Error> write_failure_;
  std::vector<std::string_view> components_, link_components_;
  std::vector<Node> chain_;
};

}  // namespace

Status extract_tar_gz(const std::filesystem::path& archive_path, const std::filesystem::path& destination) {
  UniqueFd fd(::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fail(concat("open ", archive_path.string(), ": ", os_error_text(errno)));
  // One pass over the archive into a new staging folder; true when it left members unwritten.
  auto pass = [&](std::optional<Staging>& staging, std::size_t write_depth) -> Result<bool> {
    VELMOR_TRY(ArchivePtr a, open_tar_gz(fd.get()));
    staging.reset();
    VELMOR_TRY(Staging fresh, Staging::create(destination));
    staging.emplace(std::move(fresh));
    TarPaths paths;
    TreeWriter writer(paths.tree, UniqueFd(::fcntl(staging->fd(), F_DUPFD_CLOEXEC, 0)), staging->destination_text());
    TarPass tar(a.get(), paths, writer, write_depth);
    VELMOR_TRY_STATUS(tar.run());
    return tar.deferred();
  };
  auto unpack = [&]() -> Status {
    std::optional<Staging> staging;
    VELMOR_TRY(bool deferred, pass(staging, kFirstPassDepth));
    if (deferred) VELMOR_TRY_STATUS(pass(staging, kAnyDepth));
    return staging->place({"destination is a link", "destination must be empty"});
  };
  return with_context(unpack(), "tar.gz unpack");
}

}  // namespace velmor
