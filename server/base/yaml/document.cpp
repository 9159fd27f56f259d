#include "server/base/yaml/document.hpp"

#include "server/base/yaml/parse_error.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

namespace Pavona::Yaml {

namespace {

// How far a node reaches with its aliases followed: its size as kMaxExpandedSize counts it,
// and its nesting (0 for a scalar, one more than its deepest item for a collection).
struct Extent {
  std::size_t size = 0;
  std::size_t depth = 0;
};

}  // namespace

Document::Document(Node root) : root_(std::make_unique<Node>(std::move(root))) {
  struct Anchor {
    const Node* node;
    Extent extent;
  };
  // Post-order, so that every alias finds its target's extent already known: the walk is
  // linear in the text however far the aliases reach. Its own recursion follows the tree,
  // which the parser has bounded, never an alias.
  struct Walk {
    std::map<std::string, Anchor, std::less<>> anchors;

    Extent run(Node& node) {
      if (node.kind_ == Kind::Alias) {
        auto found = anchors.find(node.anchor_);
        if (found == anchors.end()) {
          node.target_ = nullptr;
          return Extent{1, 0};
        }
        node.target_ = found->second.node;
        return found->second.extent;
      }
      Extent extent{1 + node.value_.size(), node.is_scalar() ? 0u : 1u};
      for (Node& child : node.children_) {
        const Extent inner = run(child);
        if (inner.depth + 1 > kMaxDepth)
          throw ParseError("Nesting deeper than " + std::to_string(kMaxDepth) + " levels", child.start_);
        extent.depth = std::max(extent.depth, inner.depth + 1);
        // Both terms are at most kMaxExpandedSize, so the sum cannot wrap.
        extent.size += inner.size;
        if (extent.size > kMaxExpandedSize)
          throw ParseError(
              "Aliases expand the document past " + std::to_string(kMaxExpandedSize) + " nodes and characters",
              child.start_);
      }
      if (!node.anchor_.empty()) anchors[node.anchor_] = Anchor{&node, extent};
      return extent;
    }
  };
  Walk walk;
  walk.run(*root_);
}

const Node& Document::root_or_empty() const {
  static const Node kEmpty = Node::scalar("", ScalarStyle::Plain);
  return root_ ? *root_ : kEmpty;
}

}  // namespace Pavona::Yaml
