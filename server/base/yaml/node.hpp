#pragma once
// The YAML node tree that the parser produces and the emitter writes. Scalars keep their
// text, style and tag; sequences and mappings keep their order; an alias keeps the anchor it
// names and, inside a parsed Document, the node that anchor stood on.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona::Yaml {

enum class Kind { Scalar, Sequence, Mapping, Alias };
enum class ScalarStyle { Any, Plain, SingleQuoted, DoubleQuoted, Literal, Folded };
enum class CollectionStyle { Any, Block, Flow };

// A position in the text. Line and column count from 1 (0: a node built in memory, with no
// position); index counts characters from the start of the text, beginning at 0.
struct Mark {
  std::size_t line = 0;
  std::size_t column = 0;
  std::size_t index = 0;
};

// The full forms of the core-schema tags as the parser reports them ("!!str" and friends).
inline constexpr std::string_view kStrTag = "tag:yaml.org,2002:str";
inline constexpr std::string_view kNullTag = "tag:yaml.org,2002:null";
inline constexpr std::string_view kBoolTag = "tag:yaml.org,2002:bool";
inline constexpr std::string_view kIntTag = "tag:yaml.org,2002:int";
inline constexpr std::string_view kFloatTag = "tag:yaml.org,2002:float";

class Node {
 public:
  static Node scalar(std::string value, ScalarStyle style = ScalarStyle::Any);
  static Node sequence(CollectionStyle style = CollectionStyle::Any);
  static Node mapping(CollectionStyle style = CollectionStyle::Any);
  static Node alias(std::string anchor);

  Kind kind() const { return kind_; }
  bool is_scalar() const { return kind_ == Kind::Scalar; }
  bool is_sequence() const { return kind_ == Kind::Sequence; }
  bool is_mapping() const { return kind_ == Kind::Mapping; }
  bool is_alias() const { return kind_ == Kind::Alias; }
  // "scalar", "sequence", "mapping" or "alias": the names error messages use.
  std::string_view kind_name() const;

  // Scalars: the text as read (escapes resolved, folding applied).
  const std::string& value() const { return value_; }
  ScalarStyle scalar_style() const { return scalar_style_; }
  CollectionStyle collection_style() const { return collection_style_; }
  // The explicit tag in its full form, empty when the text gave none.
  const std::string& tag() const { return tag_; }
  // The anchor this node defines, or for an alias the anchor it names; empty when none.
  const std::string& anchor() const { return anchor_; }
  Mark start() const { return start_; }
  Mark end() const { return end_; }

  // Sequences: the items in order.
  const std::vector<Node>& items() const { return children_; }
  // Mappings: the pairs in document order (duplicates and merge keys kept as written).
  std::size_t pair_count() const { return children_.size() / 2; }
  const Node& key(std::size_t i) const { return children_[2 * i]; }
  const Node& value(std::size_t i) const { return children_[2 * i + 1]; }

  // Aliases in a parsed Document: the node carrying the most recent earlier definition of
  // the anchor, valid while the Document lives; null when no earlier node defined it.
  const Node* target() const { return target_; }

  Node& set_tag(std::string tag);
  Node& set_anchor(std::string anchor);
  Node& set_marks(Mark start, Mark end);
  void push_back(Node item);
  void add(Node key, Node value);

 private:
  friend class Document;

  Kind kind_ = Kind::Scalar;
  std::string value_;
  ScalarStyle scalar_style_ = ScalarStyle::Any;
  CollectionStyle collection_style_ = CollectionStyle::Any;
  std::string tag_;
  std::string anchor_;
  Mark start_;
  Mark end_;
  std::vector<Node> children_;
  const Node* target_ = nullptr;
};

}  // namespace Pavona::Yaml
