// The paths an archive names, held once: a tree of interned components with node ids.
//
// Each node is one component under its parent, stored as its key (what identity is decided
// on: the lower-case form for ZIP, the component itself for tar) and its spelling (as first
// met: what is written to disk). Paths that share a prefix share its nodes, so an archive of
// many entries with long node_modules paths costs one small node per distinct path plus the
// text of its last component, and a path of n components costs n nodes, not n prefixes of
// growing length. Callers keep what they know about a node in arrays indexed by its id.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmor {

class PathTree {
 public:
  using Node = std::uint32_t;
  static constexpr Node kRoot = 0;
  static constexpr Node kNone = 0xFFFFFFFF;

  PathTree();

  // The child of `parent` with the key `key`, created with `spelling` when new.
  Node intern(Node parent, std::string_view key, std::string_view spelling);
  // The child of `parent` with the key `key`, or kNone.
  [[nodiscard]] Node find(Node parent, std::string_view key) const;

  [[nodiscard]] std::size_t size() const { return nodes_.size(); }
  [[nodiscard]] Node parent(Node node) const { return nodes_[node].parent; }
  [[nodiscard]] std::uint32_t depth(Node node) const { return nodes_[node].depth; }
  [[nodiscard]] std::string_view key_part(Node node) const;
  [[nodiscard]] std::string_view spelling(Node node) const;

  // The keys from the root down, joined with "/"; "" for the root.
  [[nodiscard]] std::string key(Node node) const { return joined(node, false); }
  // The spellings from the root down, joined with "/"; "" for the root.
  [[nodiscard]] std::string path(Node node) const { return joined(node, true); }
  // The nodes from the root's child down to `node` (empty for the root).
  void chain(Node node, std::vector<Node>& out) const;

 private:
  struct Entry {
    std::uint64_t text;      // offset of the key in text_; the spelling follows when it differs
    Node parent;
    std::uint32_t depth;     // components from the root
    std::uint32_t key_size;
    std::uint32_t spelling_size;  // 0 when the spelling is the key itself
  };

  [[nodiscard]] std::string joined(Node node, bool spellings) const;
  [[nodiscard]] std::uint64_t hash(Node parent, std::string_view key) const;
  [[nodiscard]] std::size_t slot_of(Node parent, std::string_view key) const;
  void grow();

  std::vector<Entry> nodes_;
  std::string text_;            // every component's text, back to back
  std::vector<Node> slots_;     // open addressing: node ids, kNone for a free slot
};

}  // namespace velmor
