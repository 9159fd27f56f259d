/*
 * Factories fix the kind of a node, and the setters and child appenders then fill in the rest.
 * None of these calls checks the kind, so using push_back on sequences and add on mappings is up
 * to the caller. The setters return the node itself, which lets calls be chained.
 */
#include "server/base/yaml/node.hpp"

#include <utility>

namespace Pavona::Yaml {

Node Node::scalar(std::string value, ScalarStyle style) {
  Node node;
  node.kind_ = Kind::Scalar;
  node.value_ = std::move(value);
  node.scalar_style_ = style;
  return node;
}

Node Node::sequence(CollectionStyle style) {
  Node node;
  node.kind_ = Kind::Sequence;
  node.collection_style_ = style;
  return node;
}

Node Node::mapping(CollectionStyle style) {
  Node node;
  node.kind_ = Kind::Mapping;
  node.collection_style_ = style;
  return node;
}

Node Node::alias(std::string anchor) {
  Node node;
  node.kind_ = Kind::Alias;
  node.anchor_ = std::move(anchor);
  return node;
}

std::string_view Node::kind_name() const {
  switch (kind_) {
    case Kind::Scalar: return "scalar";
    case Kind::Sequence: return "sequence";
    case Kind::Mapping: return "mapping";
    case Kind::Alias: return "alias";
  }
  return "node";
}

Node& Node::set_tag(std::string tag) {
  tag_ = std::move(tag);
  return *this;
}

Node& Node::set_anchor(std::string anchor) {
  anchor_ = std::move(anchor);
  return *this;
}

Node& Node::set_marks(Mark start, Mark end) {
  start_ = start;
  end_ = end;
  return *this;
}

void Node::push_back(Node item) { children_.push_back(std::move(item)); }

// Keys and values share one flat vector, pair i at 2i and 2i + 1, so the two must go in together.
void Node::add(Node key, Node value) {
  children_.push_back(std::move(key));
  children_.push_back(std::move(value));
}

}  // namespace Pavona::Yaml
