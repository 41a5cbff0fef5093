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

#include "archive/path_tree.h"
#include "archive/tree_writer.h"
#include "archive/unpack_destination.h"
#include "velmor/base/text.h"
#include "archive/zip_concat.h"
#include "archive/zip_names.h"

namespace velmor {
namespace {

using Node = PathTree::Node;
using zip_text::concat;
using zip_text::joined;

constexpr std::uint64_t kMaxLinkTarget = 0x8000;
constexpr int kMaxLinkHops = 0x100;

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
  if (first != PathTree::kNone) return fail(concat("ZIP entry traverses a link or file: ", scan.paths.key(first)));
  return {};
}

// Resolves the archive's links. Resolving a link walks its folder and then its target,
// component by component; a link met on the way counts one hop and continues with that
// link's own target. Each link's walk is done once and remembered (where it ends, how many
// hops it took), so a link met again costs one step: many links through one long chain stay
// linear in the archive's size instead of links x hops x target length. Every outcome, and
// every failure text, is the one the step-by-step walk gives.
class LinkResolver {
 public:
  explicit LinkResolver(const ZipScan& scan) : scan_(scan) {}

  // The node the link at `link` leads to (the root when it leads back to the destination).
  Result<Node> resolve(Node link) {
    VELMOR_TRY(Walk walk, walk_link(link, kMaxLinkHops));
    return walk.node;
  }

 private:
  struct Walk {
    Node node;
    int hops;
  };

  // Walks one link's target from the link's folder, with at most `budget` hops (what the
  // outermost walk has left).
  Result<Walk> walk_link(Node link, int budget) {
    if (auto known = done_.find(link); known != done_.end()) {
      if (known->second.hops > budget) return fail("cyclic or excessively deep ZIP link chain");
      return known->second;
    }
    // The target's components are read from its text as the walk goes (it was validated:
    // only the empty and "." pieces need skipping), so a walk nested 256 links deep holds
    // no copies of their targets.
    const std::string& text = scan_.links.at(link);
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
    Node at = scan_.paths.parent(link);
    int hops = 0;
    while (upcoming) {
      const std::string_view component = *upcoming;
      upcoming = next_component();
      const bool last = !upcoming;
      if (component == "..") {
        if (at == PathTree::kRoot) return fail("ZIP link escapes installation root");
        at = scan_.paths.parent(at);
        continue;
      }
      const std::string part = zip_key(component);
      const Node node = scan_.paths.find(at, part);
      if (node == PathTree::kNone) {
        // A path the archive never names: in none of the tables.
        const std::string above = scan_.paths.key(at);
        return fail(concat("ZIP link target missing or traverses a file: ", above.empty() ? part : above + "/" + part));
      }
      if (scan_.has(node, kLink)) {
        if (hops + 1 > budget) return fail("cyclic or excessively deep ZIP link chain");
        VELMOR_TRY(Walk inner, walk_link(node, budget - hops - 1));
        hops += 1 + inner.hops;
        at = inner.node;
        // The inner walk accepted a file only as its last step; here more may follow.
        if (!last && scan_.has(at, kFileKey))
          return fail(concat("ZIP link target missing or traverses a file: ", scan_.paths.key(at)));
        continue;
      }
      at = node;
      if (scan_.has(node, kFolderKey) || (last && scan_.has(node, kFileKey))) continue;
      return fail(concat("ZIP link target missing or traverses a file: ", scan_.paths.key(node)));
    }
    Walk walk{at, hops};
    done_.emplace(link, walk);
    return walk;
  }

  const ZipScan& scan_;
  std::unordered_map<Node, Walk> done_;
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
  LinkResolver resolver(scan);
  for (const Node node : scan.entries) {
    if (!scan.has(node, kLink)) continue;
    VELMOR_TRY(Node target, resolver.resolve(node));
    resolved_links.emplace_back(node, target);
  }
  VELMOR_TRY(Destination dest,
             prepare_destination(destination, {"ZIP destination is a link", "ZIP destination must be empty"}));
  TreeWriter writer(scan.paths, std::move(dest.root), dest.root_text);
  Status written = write_zip(reader, scan, resolved_links, writer);
  if (!written) discard_written(dest.root_text, dest.created);
  return written;
}

}  // namespace velmor
