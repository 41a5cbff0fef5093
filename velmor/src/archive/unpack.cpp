// Safe unpacking: a policy that validates names, case collisions, crossings and
// links before anything is written, and a writer that creates folders, files and
// links under one open root folder without ever following a link.
#include "velmor/archive/unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/ucasemap.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "archive/zip_concat.h"
#include "velmor/archive/zip_reader.h"
#include "velmor/base/text.h"
#include "velmor/base/unique_fd.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using zip_text::concat;

constexpr std::uint64_t kMaxLinkTarget = 0x8000;
constexpr int kMaxLinkHops = 0x100;
constexpr std::size_t kTarReadBuffer = 0x8000;
constexpr std::size_t kCopyBuffer = 1 << 20;

constexpr std::uint32_t kTypeMask = 0xF000;
constexpr std::uint32_t kTypeFolder = 0x4000;
constexpr std::uint32_t kTypeLink = 0xA000;
constexpr std::uint32_t kTypeFile = 0x8000;

std::string errno_text(int err) { return std::strerror(err); }

std::string join(const std::vector<std::string>& parts, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  return out;
}
std::string join(const std::vector<std::string>& parts) { return join(parts, parts.size()); }

// ---------------------------------------------------------------------------
// File descriptors and the tree writer.

// Permission bits for a regular file from an entry's Unix mode: the entry's
// read and execute bits, always owner read/write, never setuid/setgid/sticky.
mode_t file_permissions(std::optional<std::uint32_t> unix_mode) {
  if (!unix_mode) return 0644;
  return static_cast<mode_t>((*unix_mode & 0755) | 0600);
}

// Writes under one open root folder. Every path is walked component by
// component with O_NOFOLLOW, so nothing is ever created through a link.
class TreeWriter {
 public:
  TreeWriter(UniqueFd root, std::string root_text) : root_(std::move(root)), root_text_(std::move(root_text)) {}

  [[nodiscard]] std::string full(const std::vector<std::string>& parts, std::size_t count) const {
    return count == 0 ? root_text_ : concat(root_text_, "/", join(parts, count));
  }
  [[nodiscard]] std::string full(const std::vector<std::string>& parts) const { return full(parts, parts.size()); }

  // The folder that holds parts[count-1]... i.e. the first `count` components,
  // created as needed. The descriptor stays owned by the writer.
  Result<int> folder(const std::vector<std::string>& parts, std::size_t count) {
    if (count == 0) return root_.get();
    std::string key = join(parts, count);
    if (cached_ && cached_key_ == key) return cached_.get();
    UniqueFd current;
    int at = root_.get();
    for (std::size_t i = 0; i < count; ++i) {
      int fd = ::openat(at, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0 && errno == ENOENT) {
        if (::mkdirat(at, parts[i].c_str(), 0755) != 0 && errno != EEXIST)
          return fail(concat("create folder ", full(parts, i + 1), ": ", errno_text(errno)));
        fd = ::openat(at, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      }
      if (fd < 0) return fail(concat("open folder ", full(parts, i + 1), ": ", errno_text(errno)));
      current = UniqueFd(fd);
      at = current.get();
    }
    cached_ = std::move(current);
    cached_key_ = std::move(key);
    return cached_.get();
  }

  Status make_folder(const std::vector<std::string>& parts) {
    VELMOR_TRY(int fd, folder(parts, parts.size()));
    (void)fd;
    return {};
  }

  // Creates a new file (never replacing anything, never through a link) and
  // fills it from `pull`, which returns 0 at the end.
  template <typename Pull>
  Status write_file(const std::vector<std::string>& parts, mode_t permissions, Pull&& pull) {
    VELMOR_TRY(int dir, folder(parts, parts.size() - 1));
    const std::string& name = parts.back();
    UniqueFd out(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions));
    if (!out) return fail(concat("create ", full(parts), ": ", errno_text(errno)));
    if (buffer_.empty()) buffer_.resize(kCopyBuffer);
    for (;;) {
      VELMOR_TRY(std::size_t got, pull(buffer_.data(), buffer_.size()));
      if (got == 0) break;
      const char* p = buffer_.data();
      while (got > 0) {
        ssize_t written = ::write(out.get(), p, got);
        if (written < 0) {
          if (errno == EINTR) continue;
          return fail(concat("write ", full(parts), ": ", errno_text(errno)));
        }
        p += written;
        got -= static_cast<std::size_t>(written);
      }
    }
    if (::close(out.release()) != 0) return fail(concat("write ", full(parts), ": ", errno_text(errno)));
    return {};
  }

  Status make_symlink(const std::vector<std::string>& parts, const std::string& target) {
    VELMOR_TRY(int dir, folder(parts, parts.size() - 1));
    if (::symlinkat(target.c_str(), dir, parts.back().c_str()) != 0) return fail(errno_text(errno));
    return {};
  }

  // A hard link at `parts` to the existing file at `target` (both under root).
  Status make_hardlink(const std::vector<std::string>& parts, const std::vector<std::string>& target) {
    VELMOR_TRY(int target_dir_fd, folder(target, target.size() - 1));
    // Keep the target folder open while the link's own folder is looked up.
    UniqueFd target_dir(::fcntl(target_dir_fd, F_DUPFD_CLOEXEC, 0));
    if (!target_dir) return fail(errno_text(errno));
    VELMOR_TRY(int dir, folder(parts, parts.size() - 1));
    if (::linkat(target_dir.get(), target.back().c_str(), dir, parts.back().c_str(), 0) != 0)
      return fail(errno_text(errno));
    return {};
  }

  // Whether the path (links not followed) is a folder; the root is one.
  Result<bool> is_folder(const std::vector<std::string>& parts) {
    if (parts.empty()) return true;
    VELMOR_TRY(int dir, folder(parts, parts.size() - 1));
    struct stat st {};
    if (::fstatat(dir, parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      return fail(concat("stat ", full(parts), ": ", errno_text(errno)));
    return S_ISDIR(st.st_mode);
  }

 private:
  UniqueFd root_;
  std::string root_text_;
  UniqueFd cached_;
  std::string cached_key_;
  std::vector<char> buffer_;
};

// ---------------------------------------------------------------------------
// Destination folder.

struct Destination {
  UniqueFd root;
  std::string root_text;            // canonical absolute path
  std::vector<fs::path> created;    // folders this call created, outermost first
};

struct DestinationTexts {
  const char* is_link;
  const char* not_empty;
};

Result<Destination> prepare_destination(const fs::path& destination, DestinationTexts texts) {
  Destination out;
  struct stat st {};
  if (::stat(destination.c_str(), &st) != 0) {
    // Missing: remember which folders are created so that a failed write can remove them.
    fs::path missing = destination;
    std::vector<fs::path> chain;
    struct stat any {};
    while (!missing.empty() && ::lstat(missing.c_str(), &any) != 0 && errno == ENOENT) {
      chain.push_back(missing);
      if (!missing.has_relative_path()) break;
      fs::path parent = missing.parent_path();
      if (parent == missing) break;
      missing = parent;
    }
    std::error_code ec;
    fs::create_directories(destination, ec);
    if (ec) return fail(concat("create folder ", destination.string(), ": ", ec.message()));
    out.created.assign(chain.rbegin(), chain.rend());
  } else {
    struct stat lst {};
    if (::lstat(destination.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) return fail(texts.is_link);
    std::error_code ec;
    fs::directory_iterator it(destination, ec);
    if (ec) return fail(concat("list ", destination.string(), ": ", ec.message()));
    if (it != fs::directory_iterator()) return fail(texts.not_empty);
  }
  std::error_code ec;
  fs::path root = fs::canonical(destination, ec);
  if (ec) return fail(concat("resolve ", destination.string(), ": ", ec.message()));
  out.root_text = root.string();
  out.root = UniqueFd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!out.root) return fail(concat("open folder ", out.root_text, ": ", errno_text(errno)));
  return out;
}

// Removes what a failed write left: everything in the (formerly empty) root,
// then the folders this call created. Links are removed, never followed.
void discard_written(const std::string& root_text, const std::vector<fs::path>& created) {
  std::error_code ec;
  std::vector<fs::path> children;
  for (fs::directory_iterator it(root_text, ec), end; !ec && it != end; it.increment(ec))
    children.push_back(it->path());
  for (const auto& child : children) fs::remove_all(child, ec);
  for (auto it = created.rbegin(); it != created.rend(); ++it) ::rmdir(it->c_str());
}

// ---------------------------------------------------------------------------
// Names and keys.

bool is_reserved_stem(std::string_view piece) {
  std::string stem(piece.substr(0, piece.find('.')));
  for (char& c : stem)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  static const std::unordered_set<std::string> kReserved = {
      "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5",  "COM6",   "COM7",
      "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7",  "LPT8",   "LPT9",
      "CONIN$", "CONOUT$"};
  return kReserved.contains(stem);
}

bool has_invalid_character(std::string_view piece) {
  for (std::size_t i = 0; i < piece.size(); ++i) {
    auto c = static_cast<unsigned char>(piece[i]);
    if (c < 0x20 || c == 0x7F) return true;
    switch (c) {
      case '<': case '>': case ':': case '"': case '|': case '?': case '*':
        return true;
      default:
        break;
    }
    // U+0080..U+009F are encoded as C2 80..C2 9F.
    if (c == 0xC2 && i + 1 < piece.size()) {
      auto d = static_cast<unsigned char>(piece[i + 1]);
      if (d >= 0x80 && d <= 0x9F) return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// ZIP policy.

struct ZipRecord {
  std::string relative;                 // components joined with "/"
  std::vector<std::string> components;
  std::optional<std::string> link_target;
  std::size_t index = 0;
  bool is_folder = false;
  std::optional<std::uint32_t> unix_mode;
  std::uint32_t node = 0;               // the record's path in the path table
};

// Every path the archive names, one node per key, each node holding its parent,
// its last component's key and its first-met spelling. The key of a path is the
// keys of its components joined with "/" (no lower-case mapping looks across a
// "/"), so a path of n components costs n nodes, not n prefixes of growing
// length: a name of many thousand components stays cheap in memory and time.
class PathTable {
 public:
  static constexpr std::uint32_t kRoot = 0;
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;

  PathTable() { nodes_.push_back({kNone, {}, {}}); }

  // The child of `parent` with the key `part`, created with `spelling` when new.
  std::uint32_t intern(std::uint32_t parent, const std::string& part, const std::string& spelling) {
    auto [it, added] = index_.try_emplace(child_key(parent, part), static_cast<std::uint32_t>(nodes_.size()));
    if (added) nodes_.push_back({parent, part, spelling});
    return it->second;
  }
  [[nodiscard]] std::uint32_t find(std::uint32_t parent, const std::string& part) const {
    auto it = index_.find(child_key(parent, part));
    return it == index_.end() ? kNone : it->second;
  }
  // The key of a path (lower case, "/"-joined); "" for the root.
  [[nodiscard]] std::string key(std::uint32_t node) const {
    std::vector<const std::string*> parts;
    for (; node != kRoot; node = nodes_[node].parent) parts.push_back(&nodes_[node].part);
    std::string out;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
      if (!out.empty()) out += '/';
      out += **it;
    }
    return out;
  }
  // The on-disk components: the first spelling met for every folder on the way.
  [[nodiscard]] std::uint32_t parent(std::uint32_t node) const { return nodes_[node].parent; }
  [[nodiscard]] std::vector<std::string> on_disk(std::uint32_t node) const {
    std::vector<std::string> out;
    for (; node != kRoot; node = nodes_[node].parent) out.push_back(nodes_[node].spelling);
    std::reverse(out.begin(), out.end());
    return out;
  }

 private:
  struct Node {
    std::uint32_t parent;
    std::string part;
    std::string spelling;
  };
  static std::string child_key(std::uint32_t parent, const std::string& part) {
    std::string out(reinterpret_cast<const char*>(&parent), sizeof parent);
    out += part;
    return out;
  }
  std::vector<Node> nodes_;
  std::unordered_map<std::string, std::uint32_t> index_;
};

struct ZipScan {
  std::vector<ZipRecord> records;
  PathTable paths;
  std::unordered_set<std::uint32_t> entry_keys;
  std::unordered_set<std::uint32_t> folder_keys;
  std::vector<std::uint32_t> folder_key_order;  // reporting order of the crossing check
  std::unordered_set<std::uint32_t> file_keys;
  std::unordered_map<std::uint32_t, std::string> links;  // key -> target text

  void add_folder_key(std::uint32_t node) {
    if (folder_keys.insert(node).second) folder_key_order.push_back(node);
  }
};

Result<ZipScan> scan_zip(const ZipReader& reader) {
  ZipScan scan;
  scan.records.reserve(reader.size());
  for (std::size_t i = 0; i < reader.size(); ++i) {
    const ZipEntryInfo& entry = reader.entry(i);
    VELMOR_TRY_STATUS(reader.check_entry(i));
    auto components = validate_zip_entry_name(entry.name, false);
    if (!components) return fail(std::move(components.error()).context(concat("unsafe ZIP entry ", entry.name)));
    ZipRecord record;
    record.components = std::move(*components);
    record.relative = join(record.components);
    record.index = i;
    record.unix_mode = entry.unix_mode;
    // The path's nodes; the first spelling met names each folder on disk, so
    // names that differ only in case share one folder.
    std::vector<std::uint32_t> chain;
    chain.reserve(record.components.size());
    std::uint32_t node = PathTable::kRoot;
    for (const auto& component : record.components) {
      node = scan.paths.intern(node, zip_path_key(component), component);
      chain.push_back(node);
    }
    record.node = node;
    if (!scan.entry_keys.insert(node).second)
      return fail(concat("duplicate/case-colliding ZIP entry: ", record.relative));

    const std::uint32_t type = entry.unix_mode ? (*entry.unix_mode & kTypeMask) : 0;
    const bool is_link = type == kTypeLink;
    if (is_link) {
      if (entry.uncompressed_size > kMaxLinkTarget) return fail("ZIP link target too long");
      VELMOR_TRY(auto stream, reader.open_entry(i));
      VELMOR_TRY(std::string target, stream.read_all(kMaxLinkTarget));
      if (!text_is_utf8(target)) return fail(concat("ZIP link target is not valid UTF-8: ", record.relative));
      auto checked = validate_zip_entry_name(target, true);
      if (!checked) return fail(std::move(checked.error()).context(concat("unsafe ZIP link: ", record.relative)));
      scan.links[node] = target;
      record.link_target = std::move(target);
    } else if (type != 0 && type != kTypeFolder && type != kTypeFile) {
      return fail(concat("unsupported ZIP entry type: ", record.relative));
    }

    // Proper prefixes are folders.
    for (std::size_t n = 0; n + 1 < chain.size(); ++n) scan.add_folder_key(chain[n]);
    record.is_folder = entry.ends_with_separator && !is_link;
    if (record.is_folder) {
      scan.add_folder_key(node);
    } else if (!is_link) {
      scan.file_keys.insert(node);
    }
    scan.records.push_back(std::move(record));
  }
  return scan;
}

Status check_crossings(const ZipScan& scan) {
  for (const auto node : scan.folder_key_order)
    if (scan.links.contains(node) || scan.file_keys.contains(node))
      return fail(concat("ZIP entry traverses a link or file: ", scan.paths.key(node)));
  return {};
}

// Resolves the archive's links. Resolving a link walks its folder and then its
// target, component by component; a link met on the way counts one hop and
// continues with that link's own target. Each link's walk is done once and
// remembered (where it ends, how many hops it took), so a link met again costs
// one step: many links through one long chain stay linear in the archive's size
// instead of links x hops x target length. Every outcome, and every failure text,
// is the one the step-by-step walk gives.
class LinkResolver {
 public:
  explicit LinkResolver(const ZipScan& scan) : scan_(scan) {}

  // The node the link at `link` leads to (the root when it leads back to the
  // destination itself).
  Result<std::uint32_t> resolve(std::uint32_t link) {
    VELMOR_TRY(Walk walk, walk_link(link, kMaxLinkHops));
    return walk.node;
  }

 private:
  struct Walk {
    std::uint32_t node;
    int hops;
  };

  // Walks one link's target from the link's folder, with at most `budget` hops
  // (what the outermost walk has left).
  Result<Walk> walk_link(std::uint32_t link, int budget) {
    if (auto known = done_.find(link); known != done_.end()) {
      if (known->second.hops > budget) return fail("cyclic or excessively deep ZIP link chain");
      return known->second;
    }
    // The target's components are read from its text as the walk goes (it was
    // validated: only the empty and "." pieces need skipping), so a walk nested
    // 256 links deep holds no copies of their targets.
    const std::string& text = scan_.links.at(link);
    VELMOR_TRY_STATUS(validate_zip_entry_name(text, true));
    std::size_t cursor = 0;
    auto next_component = [&]() -> std::optional<std::string_view> {
      while (cursor <= text.size()) {
        std::size_t end = text.find_first_of("/\\", cursor);
        if (end == std::string::npos) end = text.size();
        std::string_view piece(text.data() + cursor, end - cursor);
        cursor = end + 1;
        if (!piece.empty() && piece != ".") return piece;
      }
      return std::nullopt;
    };
    std::optional<std::string_view> upcoming = next_component();
    std::uint32_t at = scan_.paths.parent(link);
    int hops = 0;
    while (upcoming) {
      const std::string_view component = *upcoming;
      upcoming = next_component();
      const bool last = !upcoming;
      if (component == "..") {
        if (at == PathTable::kRoot) return fail("ZIP link escapes installation root");
        at = scan_.paths.parent(at);
        continue;
      }
      const std::string part = zip_path_key(component);
      const std::uint32_t node = scan_.paths.find(at, part);
      if (node == PathTable::kNone) {
        // A path the archive never names: in none of the tables.
        const std::string above = scan_.paths.key(at);
        return fail(concat("ZIP link target missing or traverses a file: ", above.empty() ? part : above + "/" + part));
      }
      if (scan_.links.contains(node)) {
        if (hops + 1 > budget) return fail("cyclic or excessively deep ZIP link chain");
        VELMOR_TRY(Walk inner, walk_link(node, budget - hops - 1));
        hops += 1 + inner.hops;
        at = inner.node;
        // The inner walk accepted a file only as its last step; here more may follow.
        if (!last && scan_.file_keys.contains(at))
          return fail(concat("ZIP link target missing or traverses a file: ", scan_.paths.key(at)));
        continue;
      }
      at = node;
      if (scan_.folder_keys.contains(node) || (last && scan_.file_keys.contains(node))) continue;
      return fail(concat("ZIP link target missing or traverses a file: ", scan_.paths.key(node)));
    }
    Walk walk{at, hops};
    done_.emplace(link, walk);
    return walk;
  }

  const ZipScan& scan_;
  std::unordered_map<std::uint32_t, Walk> done_;
};

// The relative text of a symbolic link at `link` (components) to `target`.
std::string relative_link_text(const std::vector<std::string>& link, const std::vector<std::string>& target) {
  std::string text;
  for (std::size_t i = 0; i + 1 < link.size(); ++i) text += text.empty() ? ".." : "/..";
  for (const auto& part : target) {
    if (!text.empty()) text += '/';
    text += part;
  }
  return text.empty() ? "." : text;
}

Status write_zip(const ZipReader& reader, const ZipScan& scan,
                 const std::vector<std::pair<const ZipRecord*, std::uint32_t>>& resolved_links, TreeWriter& writer) {
  // Folders and files, in archive order.
  for (const ZipRecord& record : scan.records) {
    if (record.components.empty()) return fail("missing ZIP entry parent");
    const std::vector<std::string> path = scan.paths.on_disk(record.node);
    VELMOR_TRY(int parent, writer.folder(path, path.size() - 1));
    (void)parent;
    if (record.link_target) continue;
    if (record.is_folder) {
      VELMOR_TRY_STATUS(writer.make_folder(path));
      continue;
    }
    VELMOR_TRY(auto stream, reader.open_entry(record.index));
    VELMOR_TRY_STATUS(writer.write_file(path, file_permissions(record.unix_mode), [&stream](char* out, std::size_t n) {
      return stream.read(out, n);
    }));
  }
  // Links, after every file exists.
  for (const auto& [record, target_node] : resolved_links) {
    if (record->components.empty()) return fail("missing ZIP link parent");
    const std::vector<std::string> path = scan.paths.on_disk(record->node);
    VELMOR_TRY(int parent, writer.folder(path, path.size() - 1));
    (void)parent;
    const std::vector<std::string> target = scan.paths.on_disk(target_node);
    auto folder = writer.is_folder(target);
    const std::string where = writer.full(path);
    if (folder && *folder) {
      if (auto made = writer.make_symlink(path, relative_link_text(path, target)); !made)
        return fail(std::move(made.error()).context(concat("create ZIP junction ", where)));
    } else {
      Status made = folder ? writer.make_hardlink(path, target) : Status(std::unexpected(folder.error()));
      if (!made) return fail(std::move(made.error()).context(concat("create ZIP hard link ", where)));
    }
  }
  return {};
}

// ---------------------------------------------------------------------------
// tar.gz

struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

Result<ArchivePtr> open_tar_gz(int fd) {
  ArchivePtr a(archive_read_new());
  if (!a) return fail("cannot start the tar reader");
  archive_read_support_filter_gzip(a.get());
  archive_read_support_format_tar(a.get());
  if (::lseek(fd, 0, SEEK_SET) != 0) return fail(concat("seek: ", errno_text(errno)));
  if (archive_read_open_fd(a.get(), fd, kTarReadBuffer) != ARCHIVE_OK)
    return fail(archive_error_string(a.get()) ? archive_error_string(a.get()) : "cannot read the archive");
  return a;
}

// Splits a tar member name into components: "." and empty pieces dropped;
// absolute names and ".." refused. An empty result means the root itself.
Result<std::vector<std::string>> tar_components(std::string_view name, std::string_view what) {
  if (!name.empty() && name.front() == '/') return fail(concat("absolute path in tar ", what, ": ", name));
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view piece = name.substr(start, end - start);
    if (piece == "..") return fail(concat("parent component in tar ", what, ": ", name));
    if (!piece.empty() && piece != ".") parts.emplace_back(piece);
    start = end + 1;
  }
  return parts;
}

struct TarEntry {
  std::vector<std::string> components;
  enum class Kind { Folder, File, Symlink, Hardlink } kind = Kind::File;
  std::string link_text;                  // symlink target text
  std::vector<std::string> hardlink;      // hard link target components
  std::uint32_t mode = 0;
};

std::string_view entry_name(archive_entry* e) {
  const char* name = archive_entry_pathname(e);
  return name ? name : "";
}

// Follows a tar symlink's target through the archive's other symlinks and
// refuses it when it climbs above the destination or takes more than 256 hops.
// A place is a known path node plus a number of components below it that the
// archive does not name (no symlink can lie there). Each symlink's walk is done
// once and remembered, so many symlinks through long chains stay linear.
class TarSymlinkCheck {
 public:
  TarSymlinkCheck(const PathTable& paths, const std::vector<TarEntry>& entries,
                  const std::unordered_map<std::uint32_t, std::size_t>& symlinks)
      : paths_(paths), entries_(entries), symlinks_(symlinks) {}

  // `where` names the symlink in failure texts.
  Status inside(std::uint32_t symlink, const std::string& where) {
    VELMOR_TRY(Walk walk, walk_link(symlink, kMaxLinkHops, where));
    (void)walk;
    return {};
  }

 private:
  struct Walk {
    std::uint32_t node;
    std::size_t unknown;  // components below `node` that the archive does not name
    int hops;
  };

  Result<Walk> walk_link(std::uint32_t symlink, int budget, const std::string& where) {
    if (auto known = done_.find(symlink); known != done_.end()) {
      if (known->second.hops > budget) return fail(concat("cyclic or excessively deep tar symlink chain: ", where));
      return known->second;
    }
    const std::string& text = entries_[symlinks_.at(symlink)].link_text;
    Walk at{paths_.parent(symlink), 0, 0};
    std::size_t start = 0;
    while (start <= text.size()) {
      std::size_t end = text.find('/', start);
      if (end == std::string::npos) end = text.size();
      const std::string piece = text.substr(start, end - start);
      start = end + 1;
      if (piece.empty() || piece == ".") continue;
      if (piece == "..") {
        if (at.unknown > 0) {
          --at.unknown;
        } else {
          if (at.node == PathTable::kRoot) return fail(concat("tar symlink leads outside the destination: ", where));
          at.node = paths_.parent(at.node);
        }
        continue;
      }
      if (at.unknown > 0) {
        ++at.unknown;
        continue;
      }
      const std::uint32_t node = paths_.find(at.node, piece);
      if (node == PathTable::kNone) {
        at.unknown = 1;
        continue;
      }
      if (symlinks_.contains(node)) {
        if (at.hops + 1 > budget) return fail(concat("cyclic or excessively deep tar symlink chain: ", where));
        VELMOR_TRY(Walk inner, walk_link(node, budget - at.hops - 1, where));
        at = Walk{inner.node, inner.unknown, at.hops + 1 + inner.hops};
        continue;
      }
      at.node = node;
    }
    done_.emplace(symlink, at);
    return at;
  }

  const PathTable& paths_;
  const std::vector<TarEntry>& entries_;
  const std::unordered_map<std::uint32_t, std::size_t>& symlinks_;
  std::unordered_map<std::uint32_t, Walk> done_;
};

Result<std::vector<TarEntry>> scan_tar(archive* a) {
  std::vector<TarEntry> entries;
  // Paths as nodes (tar names are case-sensitive: a component is its own key),
  // so long names cost memory and time in proportion to their length.
  PathTable paths;
  std::unordered_map<std::uint32_t, TarEntry::Kind> kinds;  // path -> kind
  std::unordered_set<std::uint32_t> folders;                // every proper prefix and folder entry
  std::unordered_map<std::uint32_t, std::size_t> symlinks;  // path -> index in entries
  archive_entry* e = nullptr;
  for (;;) {
    int rc = archive_read_next_header(a, &e);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN)
      return fail(archive_error_string(a) ? archive_error_string(a) : "corrupt tar archive");
    const std::string name(entry_name(e));
    VELMOR_TRY(auto components, tar_components(name, "entry"));
    TarEntry entry;
    entry.components = std::move(components);
    entry.mode = static_cast<std::uint32_t>(archive_entry_mode(e));
    const char* hardlink = archive_entry_hardlink(e);
    const mode_t type = archive_entry_filetype(e);
    if (hardlink) {
      entry.kind = TarEntry::Kind::Hardlink;
      VELMOR_TRY(entry.hardlink, tar_components(hardlink, "hard link target"));
      std::uint32_t target = PathTable::kRoot;
      for (const auto& part : entry.hardlink)
        if (target != PathTable::kNone) target = paths.find(target, part);
      auto known = kinds.find(target);
      if (entry.hardlink.empty() || known == kinds.end() || known->second != TarEntry::Kind::File)
        return fail(concat("tar hard link target is not an earlier file of the archive: ", name));
    } else if (type == AE_IFDIR) {
      entry.kind = TarEntry::Kind::Folder;
    } else if (type == AE_IFREG) {
      entry.kind = TarEntry::Kind::File;
    } else if (type == AE_IFLNK) {
      entry.kind = TarEntry::Kind::Symlink;
      const char* text = archive_entry_symlink(e);
      entry.link_text = text ? text : "";
      if (entry.link_text.empty() || entry.link_text.front() == '/')
        return fail(concat("tar symlink target is absolute or empty: ", name));
    } else {
      return fail(concat("unsupported tar entry type: ", name));
    }
    if (entry.components.empty()) {
      if (entry.kind != TarEntry::Kind::Folder) return fail(concat("tar entry without a name: ", name));
      continue;  // the destination itself
    }
    std::vector<std::uint32_t> chain;
    chain.reserve(entry.components.size());
    std::uint32_t node = PathTable::kRoot;
    for (const auto& part : entry.components) chain.push_back(node = paths.intern(node, part, part));
    auto known = kinds.find(node);
    if (known != kinds.end()) {
      if (!(known->second == TarEntry::Kind::Folder && entry.kind == TarEntry::Kind::Folder))
        return fail(concat("duplicate tar entry: ", join(entry.components)));
      continue;
    }
    kinds.emplace(node, entry.kind);
    for (std::size_t n = 0; n + 1 < chain.size(); ++n) folders.insert(chain[n]);
    if (entry.kind == TarEntry::Kind::Folder) folders.insert(node);
    if (entry.kind == TarEntry::Kind::Symlink) symlinks.emplace(node, entries.size());
    entries.push_back(std::move(entry));
  }
  // No entry may lie below a file or a link.
  for (const auto folder : folders) {
    auto it = kinds.find(folder);
    if (it != kinds.end() && it->second != TarEntry::Kind::Folder)
      return fail(concat("tar entry traverses a link or file: ", paths.key(folder)));
  }
  // Every symlink, followed through the archive's other symlinks, stays inside.
  TarSymlinkCheck check(paths, entries, symlinks);
  std::vector<std::pair<std::size_t, std::uint32_t>> in_order;  // archive order
  for (const auto& [node, index] : symlinks) in_order.emplace_back(index, node);
  std::sort(in_order.begin(), in_order.end());
  for (const auto& [index, node] : in_order) VELMOR_TRY_STATUS(check.inside(node, join(entries[index].components)));
  return entries;
}

// Writes the entries that scan_tar checked; the archive is read a second time,
// so every member must match what the scan saw.
Status write_tar(archive* a, const std::vector<TarEntry>& checked, TreeWriter& writer) {
  archive_entry* e = nullptr;
  std::size_t next = 0;
  for (;;) {
    int rc = archive_read_next_header(a, &e);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN)
      return fail(archive_error_string(a) ? archive_error_string(a) : "corrupt tar archive");
    VELMOR_TRY(auto components, tar_components(entry_name(e), "entry"));
    if (components.empty()) continue;
    const char* hardlink = archive_entry_hardlink(e);
    const mode_t type = archive_entry_filetype(e);
    // Repeated folder entries were dropped by the scan.
    if (!hardlink && type == AE_IFDIR &&
        (next >= checked.size() || checked[next].components != components)) {
      VELMOR_TRY_STATUS(writer.make_folder(components));
      continue;
    }
    // Only what the scan checked is written: the same path, kind and link target.
    std::optional<TarEntry::Kind> kind;
    if (hardlink) kind = TarEntry::Kind::Hardlink;
    else if (type == AE_IFDIR) kind = TarEntry::Kind::Folder;
    else if (type == AE_IFREG) kind = TarEntry::Kind::File;
    else if (type == AE_IFLNK) kind = TarEntry::Kind::Symlink;
    const char* symlink = archive_entry_symlink(e);
    if (next >= checked.size() || checked[next].components != components || kind != checked[next].kind ||
        (*kind == TarEntry::Kind::Symlink && checked[next].link_text != (symlink ? symlink : "")) ||
        (*kind == TarEntry::Kind::Hardlink && tar_components(hardlink, "hard link target") != checked[next].hardlink))
      return fail("the archive changed while it was being unpacked");
    const TarEntry& entry = checked[next++];
    if (entry.kind == TarEntry::Kind::Hardlink) {
      VELMOR_TRY_STATUS(with_context(writer.make_hardlink(components, entry.hardlink),
                                     concat("create hard link ", writer.full(components))));
    } else if (entry.kind == TarEntry::Kind::Folder) {
      VELMOR_TRY_STATUS(writer.make_folder(components));
    } else if (entry.kind == TarEntry::Kind::Symlink) {
      VELMOR_TRY_STATUS(with_context(writer.make_symlink(components, entry.link_text),
                                     concat("create symlink ", writer.full(components))));
    } else if (type == AE_IFREG) {
      const auto mode = static_cast<std::uint32_t>(archive_entry_mode(e));
      VELMOR_TRY_STATUS(writer.write_file(components, file_permissions(mode), [a](char* out, std::size_t n) -> Result<std::size_t> {
        la_ssize_t got = archive_read_data(a, out, n);
        if (got < 0) return fail(archive_error_string(a) ? archive_error_string(a) : "corrupt tar archive");
        return static_cast<std::size_t>(got);
      }));
    } else {
      return fail(concat("unsupported tar entry type: ", entry_name(e)));
    }
  }
  return {};
}

Status extract_tar_gz(const fs::path& archive_path, const fs::path& destination) {
  UniqueFd fd(::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fail(concat("open ", archive_path.string(), ": ", errno_text(errno)));
  auto unpack = [&]() -> Status {
    std::vector<TarEntry> entries;
    {
      VELMOR_TRY(ArchivePtr a, open_tar_gz(fd.get()));
      VELMOR_TRY(entries, scan_tar(a.get()));
    }
    VELMOR_TRY(Destination dest, prepare_destination(destination, {"destination is a link", "destination must be empty"}));
    TreeWriter writer(std::move(dest.root), dest.root_text);
    Status written = [&]() -> Status {
      VELMOR_TRY(ArchivePtr a, open_tar_gz(fd.get()));
      return write_tar(a.get(), entries, writer);
    }();
    if (!written) discard_written(dest.root_text, dest.created);
    return written;
  };
  return with_context(unpack(), "tar.gz unpack");
}

}  // namespace

// ---------------------------------------------------------------------------
// Public functions.

Result<std::vector<std::string>> validate_zip_entry_name(std::string_view name, bool allow_parent) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return fail("absolute or empty ZIP path");
  std::vector<std::string> components;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view piece = name.substr(start, end - start);
    start = end + 1;
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") {
      if (!allow_parent) return fail("parent component in ZIP entry");
      components.emplace_back(piece);
      continue;
    }
    if (piece.back() == ' ' || piece.back() == '.') return fail("ambiguous Windows ZIP name");
    if (has_invalid_character(piece)) return fail("invalid Windows ZIP name");
    if (is_reserved_stem(piece)) return fail("reserved Windows ZIP name");
    components.emplace_back(piece);
  }
  if (components.empty() && !allow_parent) return fail("empty ZIP entry path");
  return components;
}

std::string zip_path_key(std::string_view relative_path) {
  struct CaseMapCloser {
    void operator()(UCaseMap* map) const { ucasemap_close(map); }
  };
  thread_local std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    return std::unique_ptr<UCaseMap, CaseMapCloser>(ucasemap_open("", 0, &status));
  }();
  if (!map || relative_path.size() > 0x3FFFFFFF) return std::string(relative_path);
  std::string out(relative_path.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()),
                                          relative_path.data(), static_cast<int32_t>(relative_path.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(length) + 1, '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::string(relative_path);
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::string(relative_path);
}

Status extract_zip_safely(const fs::path& archive, const fs::path& destination) {
  VELMOR_TRY(ZipReader reader, ZipReader::open_file(archive));
  VELMOR_TRY(ZipScan scan, scan_zip(reader));
  VELMOR_TRY_STATUS(check_crossings(scan));
  std::vector<std::pair<const ZipRecord*, std::uint32_t>> resolved_links;
  LinkResolver resolver(scan);
  for (const ZipRecord& record : scan.records) {
    if (!record.link_target) continue;
    VELMOR_TRY(auto resolved, resolver.resolve(record.node));
    resolved_links.emplace_back(&record, std::move(resolved));
  }
  VELMOR_TRY(Destination dest, prepare_destination(destination, {"ZIP destination is a link", "ZIP destination must be empty"}));
  TreeWriter writer(std::move(dest.root), dest.root_text);
  Status written = write_zip(reader, scan, resolved_links, writer);
  if (!written) discard_written(dest.root_text, dest.created);
  return written;
}

Status unpack_archive(const fs::path& archive, const fs::path& destination, std::string_view archive_type) {
  if (archive_type == "tar.gz" || archive_type == "tgz") return extract_tar_gz(archive, destination);
  if (archive_type == "zip") return extract_zip_safely(archive, destination);
  return fail(concat("unsupported archive type: ", archive_type));
}

}  // namespace velmor
