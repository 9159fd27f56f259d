#pragma once
// Parsed XML and HTML documents.
//
// Parsing never touches the network or the file system: external DTDs and entities are not
// loaded, entities are not substituted while parsing, and libxml2's size and depth limits
// stay on (so an entity-expansion bomb or a document nested past 256 levels is refused).
#include "lib/xml/node.hpp"

#include <memory>
#include <string_view>

struct _xmlDoc;

namespace Xml {

class Document {
 public:
  // Well-formed XML (feeds, manifests, timed text). Throws ParseError with the first fault.
  static Document parse_xml(std::string_view text);
  // HTML as browsers take it: unclosed and misnested tags are repaired, errors are not
  // reported. Always read as UTF-8, whatever a <meta> element says. Bad markup is never an
  // error; text without any element gives a document without root.
  static Document parse_html(std::string_view text);

  // The document node: the context for absolute and relative XPath alike.
  Node node() const;
  // The top-level element; throws Error when there is none.
  Node root() const;

  // The document as XML text in UTF-8, without the XML declaration, its layout kept.
  std::string to_xml_without_declaration() const;

  std::vector<Node> xpath_nodes(std::string_view expression, const Namespaces& ns = {}) const {
    return node().xpath_nodes(expression, ns);
  }
  std::optional<Node> xpath_first(std::string_view expression, const Namespaces& ns = {}) const {
    return node().xpath_first(expression, ns);
  }
  std::string xpath_string(std::string_view expression, const Namespaces& ns = {}) const {
    return node().xpath_string(expression, ns);
  }

 private:
  struct Free {
    void operator()(_xmlDoc* doc) const;
  };
  explicit Document(_xmlDoc* doc) : doc_(doc) {}
  std::unique_ptr<_xmlDoc, Free> doc_;
};

}  // namespace Xml
