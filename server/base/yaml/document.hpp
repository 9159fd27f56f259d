#pragma once
// One parsed YAML document: its root node and the anchors its aliases point at.
#include "server/base/yaml/node.hpp"

#include <cstddef>
#include <memory>
#include <string_view>

namespace Pavona::Yaml {

class Document {
 public:
  // A stream that held no document (empty text, or only comments).
  Document() = default;
  // Takes the tree and points every alias at the nearest earlier node that defined its
  // anchor. A node's anchor counts only after the node has ended, so an alias inside the
  // node it names finds an earlier definition or none. Throws ParseError at the alias that
  // makes the tree, read with its aliases followed (merge keys are aliases too), nest deeper
  // than kMaxDepth or grow past kMaxExpandedSize.
  explicit Document(Node root);

  // Null when the stream held no document.
  const Node* root() const { return root_.get(); }
  // The root, or an empty plain scalar when the stream held no document.
  const Node& root_or_empty() const;

 private:
  std::unique_ptr<Node> root_;
};

// Deepest nesting of sequences and mappings that parse() accepts, counted through aliases.
inline constexpr std::size_t kMaxDepth = 256;
// Longest text that parse() reads, in bytes.
inline constexpr std::size_t kMaxTextSize = 1 << 20;
// Largest size of a document with its aliases followed, counting one for each node and one
// for each byte of scalar text: a small text whose aliases name aliases of aliases would
// otherwise cost its readers work and memory exponential in its length.
inline constexpr std::size_t kMaxExpandedSize = 1 << 22;

// Parses the first document of `text`; later documents are checked for syntax and dropped.
// Throws ParseError with the parser's problem and its position on a syntax error, when the
// text is longer than kMaxTextSize, when collections nest deeper than kMaxDepth, and as
// Document(Node) does.
Document parse(std::string_view text);

}  // namespace Pavona::Yaml
