#pragma once
// A node of an Xml::Document: an element, a text node or the document itself. A Node is a
// view; it is valid while its Document lives.
//
// XPath expressions are evaluated with the node as context node. Prefixed names in an
// expression need their namespace given, e.g. for an Atom feed:
//
//   const Xml::Namespaces kFeed = {{"atom", "http://www.w3.org/2005/Atom"}};
//   for (Xml::Node entry : doc.root().xpath_nodes("atom:entry", kFeed)) ...
//
// XPath failures throw XPathError naming the expression.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct _xmlNode;

namespace Xml {

struct Namespace {
  std::string prefix;
  std::string uri;
};
using Namespaces = std::vector<Namespace>;

class Node {
 public:
  explicit Node(_xmlNode* node) : node_(node) {}

  bool is_element() const;
  // The local name of an element ("entry" for <atom:entry>), "text" for a text node.
  std::string name() const;
  // The text of the node and all its descendants, entities and character references
  // resolved.
  std::string text() const;
  // The attribute's value; nothing when the element has no such attribute.
  std::optional<std::string> attribute(std::string_view name) const;

  // The names of the element's own attributes in document order, prefixed ones as
  // "prefix:name"; none for another node.
  std::vector<std::string> attribute_names() const;
  // Sets an unprefixed attribute of the element (replacing its value); throws Error on
  // another node.
  void set_attribute(std::string_view name, std::string_view value);

  // Child elements in document order.
  std::vector<Node> children() const;
  std::optional<Node> parent() const;

  // The nodes an expression selects, in document order; an expression that yields no node
  // set (a number, a string) gives none.
  std::vector<Node> xpath_nodes(std::string_view expression, const Namespaces& ns = {}) const;
  std::optional<Node> xpath_first(std::string_view expression, const Namespaces& ns = {}) const;
  // The expression's result converted as XPath's string() does: "" for an empty node set.
  std::string xpath_string(std::string_view expression, const Namespaces& ns = {}) const;

  _xmlNode* raw() const { return node_; }

 private:
  _xmlNode* node_;
};

}  // namespace Xml
