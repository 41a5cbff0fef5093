/*
 * Interns path components as the nodes of a tree, found through an open-addressing hash table on
 * (parent, key). Each node's key, and its spelling when different, sit back to back in one text
 * buffer. Nodes are numbered in creation order, with the root as node 0, which never enters the
 * table; paths are rebuilt by climbing parent links.
 */
#include "archive/path_tree.h"

#include <algorithm>
#include <functional>

namespace velmor {

// The table size stays a power of two so that a hash is reduced with a mask.
PathTree::PathTree() : slots_(1024, kNone) { nodes_.push_back({0, kNone, 0, 0, 0}); }

std::string_view PathTree::key_part(Node node) const {
  const Entry& e = nodes_[node];
  return std::string_view(text_).substr(e.text, e.key_size);
}

std::string_view PathTree::spelling(Node node) const {
  const Entry& e = nodes_[node];
  if (e.spelling_size == 0) return key_part(node);
  return std::string_view(text_).substr(e.text + e.key_size, e.spelling_size);
}

std::uint64_t PathTree::hash(Node parent, std::string_view key) const {
  // Using parent + 1 keeps the root's id 0 from dropping the parent term, so equal keys under
  // different parents spread apart.
  return std::hash<std::string_view>{}(key) ^ ((parent + 1) * 0x9E3779B97F4A7C15ull);
}

// The slot that holds (parent, key), or the free slot where it would go.
std::size_t PathTree::slot_of(Node parent, std::string_view key) const {
  const std::size_t mask = slots_.size() - 1;
  // Linear probing always ends, because grow keeps at least half the slots free.
  for (std::size_t slot = hash(parent, key) & mask;; slot = (slot + 1) & mask) {
    const Node node = slots_[slot];
    if (node == kNone || (nodes_[node].parent == parent && key_part(node) == key)) return slot;
  }
}

void PathTree::grow() {
  std::vector<Node> old(slots_.size() * 2, kNone);
  old.swap(slots_);
  const std::size_t mask = slots_.size() - 1;
  for (const Node node : old) {
    if (node == kNone) continue;
    std::size_t slot = hash(nodes_[node].parent, key_part(node)) & mask;
    while (slots_[slot] != kNone) slot = (slot + 1) & mask;
    slots_[slot] = node;
  }
}

PathTree::Node PathTree::intern(Node parent, std::string_view key, std::string_view spelling) {
  std::size_t slot = slot_of(parent, key);
  // An existing node is returned unchanged and keeps the spelling it was first made with.
  if (slots_[slot] != kNone) return slots_[slot];
  const auto node = static_cast<Node>(nodes_.size());
  Entry entry{text_.size(), parent, nodes_[parent].depth + 1, static_cast<std::uint32_t>(key.size()), 0};
  text_ += key;
  // For example, key "readme" spelled "README" appends "readmeREADME", with key_size and
  // spelling_size both 6.
  if (spelling != key) {
    text_ += spelling;
    entry.spelling_size = static_cast<std::uint32_t>(spelling.size());
  }
  nodes_.push_back(entry);
  slots_[slot] = node;
  // With 1024 slots, the node that brings nodes_ (root included) to 513 doubles the table to 2048;
  // the returned id stays valid because grow only moves slots.
  if (nodes_.size() * 2 > slots_.size()) grow();
  return node;
}

PathTree::Node PathTree::find(Node parent, std::string_view key) const {
  return slots_[slot_of(parent, key)];
}

void PathTree::chain(Node node, std::vector<Node>& out) const {
  out.resize(nodes_[node].depth);
  // Depth counts the nodes below the root, so filling from the back while climbing ends at the
  // root's child.
  for (std::size_t i = out.size(); i-- > 0; node = nodes_[node].parent) out[i] = node;
}

std::string PathTree::joined(Node node, bool spellings) const {
  std::vector<Node> nodes;
  chain(node, nodes);
  std::string out;
  for (const Node n : nodes) {
    if (!out.empty()) out += '/';
    out += spellings ? spelling(n) : key_part(n);
  }
  return out;
}

}  // namespace velmor
