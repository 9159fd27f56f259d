/*
 * Takes ownership of a node tree and links each alias to the node its anchor names.
 */
#include "server/yaml/document.hpp"

#include <map>
#include <string>
#include <utility>

namespace Pavona::Yaml {

// The root moves to the heap before the walk, so the stored node addresses hold when the Document
// itself is moved.
Document::Document(Node root) : root_(std::make_unique<Node>(std::move(root))) {
  using Anchors = std::map<std::string, const Node*, std::less<>>;
  struct Walk {
    static void run(Node& node, Anchors& anchors) {
      if (node.kind_ == Kind::Alias) {
        auto found = anchors.find(node.anchor_);
        node.target_ = found == anchors.end() ? nullptr : found->second;
        return;
      }
      for (Node& child : node.children_) run(child, anchors);
      // Recorded after the children, so an alias inside a node cannot point back at that node and
      // form a cycle. A repeated anchor replaces the earlier one for later aliases only.
      if (!node.anchor_.empty()) anchors[node.anchor_] = &node;
    }
  };
  Anchors anchors;
  Walk::run(*root_, anchors);
}

const Node& Document::root_or_empty() const {
  static const Node kEmpty = Node::scalar("", ScalarStyle::Plain);
  return root_ ? *root_ : kEmpty;
}

}  // namespace Pavona::Yaml
