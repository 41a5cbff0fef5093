// The ZIP policy: every name, case collision, crossing and link is checked before anything
// is written; then folders and files, then links, under one open root folder.
//
// Memory: each path the archive names is held once, as a node of a PathTree; per entry
// the scan keeps one node id, per node a byte of flags and the order in which it became a
// folder, and the target text of each link. Names are taken from the reader as needed.
#include "archive/zip_unpack.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "archive/link_walk.h"
#include "archive/path_tree.h"
#include "archive/tree_writer.h"
#include "archive/unpack_destination.h"
#include "velmor/archive/unpack.h"
#include "velmor/base/text.h"
#include "archive/zip_concat.h"
#include "archive/zip_names.h"

namespace velmor {
namespace {

using Node = PathTree::Node;
using zip_text::concat;
using zip_text::joined;

constexpr std::uint64_t kMaxLinkTarget = 0x8000;

constexpr std::uint32_t kTypeMask = 0xF000;
constexpr std::uint32_t kTypeFolder = 0x4000;
constexpr std::uint32_t kTypeLink = 0xA000;
constexpr std::uint32_t kTypeFile = 0x8000;

// What the scan knows of a node.
enum NodeFlag : std::uint8_t {
  kEntry = 1,        // an entry names exactly this path (duplicate check)
  kFolderKey = 2,    // a folder: a proper prefix of an entry, or a folder entry
  kFileKey = 4,      // an entry that is neither a folder entry nor a link
  kLink = 8,         // a link entry
  kFolderEntry = 16  // an entry whose name ends with a separator and that is not a link
};
constexpr std::uint32_t kNoOrder = 0xFFFFFFFF;

struct ZipScan {
  PathTree paths;  // one node per key; the first spelling met names it on disk
  std::vector<Node> entries;                // each archive entry's node, in archive order
  std::vector<std::uint8_t> flags;          // per node
  std::vector<std::uint32_t> folder_order;  // per node: when it became a folder key (the crossing check's order)
  std::uint32_t folder_keys = 0;
  std::unordered_map<Node, std::string> links;  // link node -> target text

  [[nodiscard]] bool has(Node node, std::uint8_t flag) const { return (flags[node] & flag) != 0; }
  void add_folder_key(Node node) {
    if (has(node, kFolderKey)) return;
    flags[node] |= kFolderKey;
    folder_order[node] = folder_keys++;
  }
  // Room for the nodes the last intern calls created.
  void cover_new_nodes() {
    flags.resize(paths.size(), 0);
    folder_order.resize(paths.size(), kNoOrder);
  }
};

Result<ZipScan> scan_zip(const ZipReader& reader) {
  ZipScan scan;
  scan.entries.reserve(reader.size());
  std::vector<std::string_view> components, target_components;
  std::vector<Node> chain;
  for (std::size_t i = 0; i < reader.size(); ++i) {
    const ZipEntryInfo entry = reader.entry(i);
    VELMOR_TRY_STATUS(reader.check_entry(i));
    if (auto named = split_zip_name(entry.name, false, components); !named)
      return fail(std::move(named.error()).context(concat("unsafe ZIP entry ", entry.name)));
    // The path's nodes; the first spelling met names each folder on disk, so names that
    // differ only in case share one folder.
    chain.clear();
    Node node = PathTree::kRoot;
    for (const auto component : components) chain.push_back(node = scan.paths.intern(node, zip_key(component), component));
    scan.cover_new_nodes();
    if (scan.has(node, kEntry)) return fail(concat("duplicate/case-colliding ZIP entry: ", joined(components)));
    scan.flags[node] |= kEntry;

    const std::uint32_t type = entry.unix_mode ? (*entry.unix_mode & kTypeMask) : 0;
    const bool is_link = type == kTypeLink;
    if (is_link) {
      if (entry.uncompressed_size > kMaxLinkTarget) return fail("ZIP link target too long");
      VELMOR_TRY(auto stream, reader.open_entry(i));
      VELMOR_TRY(std::string target, stream.read_all(kMaxLinkTarget));
      if (!text_is_utf8(target)) return fail(concat("ZIP link target is not valid UTF-8: ", joined(components)));
      if (auto checked = split_zip_name(target, true, target_components); !checked)
        return fail(std::move(checked.error()).context(concat("unsafe ZIP link: ", joined(components))));
      scan.links[node] = std::move(target);
      scan.flags[node] |= kLink;
    } else if (type != 0 && type != kTypeFolder && type != kTypeFile) {
      return fail(concat("unsupported ZIP entry type: ", joined(components)));
    }

    // Proper prefixes are folders.
    for (std::size_t n = 0; n + 1 < chain.size(); ++n) scan.add_folder_key(chain[n]);
    if (entry.ends_with_separator && !is_link) {
      scan.flags[node] |= kFolderEntry;
      scan.add_folder_key(node);
    } else if (!is_link) {
      scan.flags[node] |= kFileKey;
    }
    scan.entries.push_back(node);
  }
  return scan;
}

// No entry may lie below a file or a link, and no file or link may stand where a folder is
// needed; the folder key that became one first is reported.
Status check_crossings(const ZipScan& scan) {
  Node first = PathTree::kNone;
  for (Node node = 1; node < scan.paths.size(); ++node)
    if (scan.has(node, kFolderKey) && (scan.has(node, kLink) || scan.has(node, kFileKey)) &&
        (first == PathTree::kNone || scan.folder_order[node] < scan.folder_order[first]))
      first = node;
  if (first != PathTree::kNone) return fail(concat(kZipEntryCrossesText, scan.paths.key(first)));
  return {};
}

// The rules of a ZIP link's walk (see LinkWalker): names match regardless of ASCII case, a
// backslash separates as "/" does, and every component must be a folder the archive names,
// the last one may be a file.
struct ZipLinkRules {
  static constexpr std::string_view kSeparators = "/\\";
  const ZipScan& scan;

  const std::string& target(Node link) const { return scan.links.at(link); }
  bool is_link(Node node) const { return scan.has(node, kLink); }
  static std::string key(std::string_view component) { return zip_key(component); }
  // A path the archive never names: in none of the tables.
  Status unnamed(Node at, std::string_view key) const {
    const std::string above = scan.paths.key(at);
    return missing_or_file(above.empty() ? std::string(key) : concat(above, "/", key));
  }
  Status entered(Node node, bool last) const {
    if (scan.has(node, kFolderKey) || (last && scan.has(node, kFileKey))) return {};
    return missing_or_file(scan.paths.key(node));
  }
  // The inner walk accepted a file only as its last step; here more may follow.
  Status left_link(Node end, bool last) const {
    if (!last && scan.has(end, kFileKey)) return missing_or_file(scan.paths.key(end));
    return {};
  }
  static Error escapes() { return Error("ZIP link escapes installation root"); }
  static Error too_deep() { return Error("cyclic or excessively deep ZIP link chain"); }

 private:
  static Status missing_or_file(const std::string& path) {
    return fail(concat("ZIP link target missing or traverses a file: ", path));
  }
};

// The relative text of a symbolic link at `link` to `target`.
std::string relative_link_text(const PathTree& paths, Node link, Node target) {
  std::string text;
  for (std::uint32_t i = 0; i + 1 < paths.depth(link); ++i) text += text.empty() ? ".." : "/..";
  if (target != PathTree::kRoot) {
    if (!text.empty()) text += '/';
    text += paths.path(target);
  }
  return text.empty() ? "." : text;
}

Status write_zip(const ZipReader& reader, const ZipScan& scan, const std::vector<std::pair<Node, Node>>& resolved_links,
                 TreeWriter& writer) {
  // Folders and files, in archive order.
  for (std::size_t index = 0; index < scan.entries.size(); ++index) {
    const Node node = scan.entries[index];
    if (node == PathTree::kRoot) return fail("missing ZIP entry parent");
    VELMOR_TRY(int parent, writer.folder(scan.paths.parent(node)));
    (void)parent;
    if (scan.has(node, kLink)) continue;
    if (scan.has(node, kFolderEntry)) {
      VELMOR_TRY_STATUS(writer.make_folder(node));
      continue;
    }
    VELMOR_TRY(auto stream, reader.open_entry(index));
    VELMOR_TRY_STATUS(writer.write_file(node, file_permissions(stream.info().unix_mode),
                                        [&stream](char* out, std::size_t n) { return stream.read(out, n); }));
  }
  // Links, after every file exists.
  for (const auto& [link, target] : resolved_links) {
    if (link == PathTree::kRoot) return fail("missing ZIP link parent");
    VELMOR_TRY(int parent, writer.folder(scan.paths.parent(link)));
    (void)parent;
    auto folder = writer.is_folder(target);
    const std::string where = writer.full(link);
    if (folder && *folder) {
      if (auto made = writer.make_symlink(link, relative_link_text(scan.paths, link, target)); !made)
        return fail(std::move(made.error()).context(concat("create ZIP junction ", where)));
    } else {
      Status made = folder ? writer.make_hardlink(link, target) : Status(std::unexpected(folder.error()));
      if (!made) return fail(std::move(made.error()).context(concat("create ZIP hard link ", where)));
    }
  }
  return {};
}

}  // namespace

Status unpack_zip(const ZipReader& reader, const std::filesystem::path& destination) {
  VELMOR_TRY(ZipScan scan, scan_zip(reader));
  VELMOR_TRY_STATUS(check_crossings(scan));
  std::vector<std::pair<Node, Node>> resolved_links;  // link -> where it leads, in archive order
  ZipLinkRules rules{scan};
  LinkWalker<ZipLinkRules> walker(scan.paths, rules);
  for (const Node node : scan.entries) {
    if (!scan.has(node, kLink)) continue;
    VELMOR_TRY(LinkWalkEnd end, walker.walk(node));
    resolved_links.emplace_back(node, end.node);  // the root when it leads back to the destination
  }
  VELMOR_TRY(Destination dest,
             prepare_destination(destination, {"ZIP destination is a link", "ZIP destination must be empty"}));
  TreeWriter writer(scan.paths, std::move(dest.root), dest.root_text);
  Status written = write_zip(reader, scan, resolved_links, writer);
  if (!written) discard_written(dest.root_text, dest.created);
  return written;
}

}  // namespace velmor
