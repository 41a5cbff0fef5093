// Following an archive's links through the archive's other links, for the unpackers' checks
// that every link stays inside the destination (tar symlinks, ZIP links).
//
// Walking a link starts in the link's folder and goes through its target component by
// component; a link met on the way counts one hop and continues with that link's own
// target. Each link's walk is done once and remembered (where it ends, how many hops it
// took), so a link met again costs one step: many links through one long chain stay linear
// in the archive's size instead of links x hops x target length.
//
// The archive type decides, through its rules, what the walk may meet: a `Rules` type has
//   const std::string& target(Node link)        the link's target text
//   bool is_link(Node node)
//   auto key(std::string_view component)        the component as a PathTree key
//   Status unnamed(Node at, std::string_view key)   a component the archive never names
//                                               (success walks on below it)
//   Status entered(Node node, bool last)         a named node that is not a link
//   Status left_link(Node end, bool last)        where a link met on the way ended
//   Error escapes()                              the walk climbed above the destination
//   Error too_deep()                             more than kMaxLinkHops hops
// and `static constexpr std::string_view kSeparators`.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "archive/path_tree.h"
#include "velmor/base/result.h"

namespace velmor {

// The most links one walk may pass through, its own included.
inline constexpr int kMaxLinkHops = 0x100;

// Where a walk ended: a node of the tree, a number of components below it that the archive
// does not name (no link can lie there), and the hops it took.
struct LinkWalkEnd {
  PathTree::Node node;
  std::size_t unnamed;
  int hops;
};

template <typename Rules>
class LinkWalker {
 public:
  LinkWalker(const PathTree& paths, Rules& rules) : paths_(paths), rules_(rules) {}

  Result<LinkWalkEnd> walk(PathTree::Node link) { return walk_link(link, kMaxLinkHops); }

 private:
  // The target's components, read from its text as the walk goes (empty and "." pieces
  // skipped), so a walk nested 256 links deep holds no copies of their targets.
  class Components {
   public:
    explicit Components(std::string_view text) : text_(text) {}
    std::optional<std::string_view> next() {
      while (cursor_ <= text_.size()) {
        std::size_t end = text_.find_first_of(Rules::kSeparators, cursor_);
        if (end == std::string_view::npos) end = text_.size();
        const std::string_view piece = text_.substr(cursor_, end - cursor_);
        cursor_ = end + 1;
        if (!piece.empty() && piece != ".") return piece;
      }
      return std::nullopt;
    }

   private:
    std::string_view text_;
    std::size_t cursor_ = 0;
  };

  // Walks one link's target from the link's folder, with at most `budget` hops (what the
  // outermost walk has left).
  Result<LinkWalkEnd> walk_link(PathTree::Node link, int budget) {
    if (auto known = done_.find(link); known != done_.end()) {
      if (known->second.hops > budget) return fail(rules_.too_deep());
      return known->second;
    }
    Components components(rules_.target(link));
    LinkWalkEnd at{paths_.parent(link), 0, 0};
    std::optional<std::string_view> upcoming = components.next();
    while (upcoming) {
      const std::string_view component = *upcoming;
      upcoming = components.next();
      const bool last = !upcoming;
      if (component == "..") {
        if (at.unnamed > 0) {
          --at.unnamed;
        } else {
          if (at.node == PathTree::kRoot) return fail(rules_.escapes());
          at.node = paths_.parent(at.node);
        }
        continue;
      }
      if (at.unnamed > 0) {
        ++at.unnamed;
        continue;
      }
      const auto key = rules_.key(component);
      const PathTree::Node node = paths_.find(at.node, key);
      if (node == PathTree::kNone) {
        VELMOR_TRY_STATUS(rules_.unnamed(at.node, key));
        at.unnamed = 1;
        continue;
      }
      if (rules_.is_link(node)) {
        if (at.hops + 1 > budget) return fail(rules_.too_deep());
        VELMOR_TRY(LinkWalkEnd inner, walk_link(node, budget - at.hops - 1));
        at = LinkWalkEnd{inner.node, inner.unnamed, at.hops + 1 + inner.hops};
        VELMOR_TRY_STATUS(rules_.left_link(at.node, last));
        continue;
      }
      VELMOR_TRY_STATUS(rules_.entered(node, last));
      at.node = node;
    }
    done_.emplace(link, at);
    return at;
  }

  const PathTree& paths_;
  Rules& rules_;
  std::unordered_map<PathTree::Node, LinkWalkEnd> done_;
};

}  // namespace velmor
