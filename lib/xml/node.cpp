/*
 * Reads and changes a libxml2 tree through borrowed node pointers, and runs XPath on it. The XPath
 * methods all go through evaluate(), which builds a new context for each call, so no namespace or
 * error carries over to the next one. Strings that libxml2 allocates pass through take(), which
 * copies and frees them, while names held in the tree are read in place through view().
 */
#include "lib/xml/node.hpp"

#include "lib/xml/error.hpp"
#include "lib/xml/library.hpp"

#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <memory>
#include <string>

namespace Xml {

namespace {

std::string take(xmlChar* text) {
  if (!text) return {};
  std::string out(reinterpret_cast<const char*>(text));
  xmlFree(text);
  return out;
}

std::string_view view(const xmlChar* s) {
  return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

const xmlChar* chars(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

struct XPathContextFree {
  void operator()(xmlXPathContext* ctx) const { xmlXPathFreeContext(ctx); }
};
struct ObjectFree {
  void operator()(xmlXPathObject* obj) const { xmlXPathFreeObject(obj); }
};
using Object = std::unique_ptr<xmlXPathObject, ObjectFree>;

// Keeps libxml2 from printing XPath errors; the message is read from the context instead.
void ignore_error(void*, xmlError*) {}

// Namespaces have to be registered before the expression is evaluated, or its prefixes would be
// unknown. The result is never null: a failed evaluation throws instead.
Object evaluate(xmlNode* node, std::string_view expression, const Namespaces& ns) {
  std::unique_ptr<xmlXPathContext, XPathContextFree> ctx(xmlXPathNewContext(node->doc));
  if (!ctx) throw std::bad_alloc();
  ctx->error = ignore_error;
  // A new context knows only the document; this makes relative paths such as "atom:entry" start at
  // the given node.
  ctx->node = node;
  for (const Namespace& n : ns) {
    if (xmlXPathRegisterNs(ctx.get(), chars(n.prefix), chars(n.uri)) != 0) {
      throw XPathError(expression, "cannot register namespace prefix \"" + n.prefix + "\"");
    }
  }
  // A string_view need not end in a zero byte, which libxml2 expects, so the expression is copied.
  std::string text(expression);
  Object result(xmlXPathEvalExpression(chars(text), ctx.get()));
  if (!result) {
    // The message belongs to the context, which the throw destroys, so it is copied into the
    // exception first.
    const char* message = ctx->lastError.message;
    throw XPathError(expression, message ? Library::trimmed(message) : "evaluation failed");
  }
  return result;
}

}  // namespace

bool Node::is_element() const { return node_->type == XML_ELEMENT_NODE; }

std::string Node::name() const { return node_->name ? reinterpret_cast<const char*>(node_->name) : ""; }

std::string Node::text() const { return take(xmlNodeGetContent(node_)); }

std::optional<std::string> Node::attribute(std::string_view name) const {
  // The pointer may stand for an xmlDoc, which has no properties field, so the type is tested
  // before the list is read.
  if (!is_element()) return std::nullopt;
  // Walks the element's own attributes: libxml2's lookups would also answer defaults declared
  // in the document's DTD.
  std::string_view prefix;
  std::string_view local = name;
  // "xlink:href" gives prefix "xlink" and local name "href". A plain "href" leaves the prefix
  // empty and then matches only an attribute without a namespace. Prefixes are compared as
  // written, not by their URI.
  if (std::size_t colon = name.find(':'); colon != std::string_view::npos) {
    prefix = name.substr(0, colon);
    local = name.substr(colon + 1);
  }
  for (xmlAttr* attr = node_->properties; attr; attr = attr->next) {
    if (view(attr->name) != local) continue;
    bool same_prefix = prefix.empty() ? attr->ns == nullptr : attr->ns && view(attr->ns->prefix) == prefix;
    // The last argument has entity references replaced by their text. An attribute with an empty
    // value gives "", which keeps it apart from a missing one.
    if (same_prefix) return take(xmlNodeListGetString(node_->doc, attr->children, 1));
  }
  return std::nullopt;
}

std::vector<std::string> Node::attribute_names() const {
  std::vector<std::string> names;
  if (!is_element()) return names;
  for (xmlAttr* attr = node_->properties; attr; attr = attr->next) {
    std::string name;
    if (attr->ns && attr->ns->prefix) name = std::string(view(attr->ns->prefix)) + ":";
    name += view(attr->name);
    names.push_back(std::move(name));
  }
  return names;
}

void Node::set_attribute(std::string_view name, std::string_view value) {
  if (!is_element()) throw Error("an attribute belongs to an element");
  const std::string key(name);
  const std::string text(value);
  if (!xmlSetProp(node_, reinterpret_cast<const xmlChar*>(key.c_str()), reinterpret_cast<const xmlChar*>(text.c_str())))
    throw std::bad_alloc();
}

std::vector<Node> Node::children() const {
  std::vector<Node> out;
  for (xmlNode* child = node_->children; child; child = child->next) {
    if (child->type == XML_ELEMENT_NODE) out.emplace_back(child);
  }
  return out;
}

std::optional<Node> Node::parent() const {
  // The root element's parent is the document node, so a walk upwards meets a node that is no
  // element before it ends.
  if (!node_->parent) return std::nullopt;
  return Node(node_->parent);
}

std::vector<Node> Node::xpath_nodes(std::string_view expression, const Namespaces& ns) const {
  Object result = evaluate(node_, expression, ns);
  std::vector<Node> out;
  // An expression such as count(//a) evaluates to a number and ends here. A node set without nodes
  // may also have a null nodesetval.
  if (result->type != XPATH_NODESET || !result->nodesetval) return out;
  const xmlNodeSet* set = result->nodesetval;
  out.reserve(static_cast<std::size_t>(set->nodeNr));
  for (int i = 0; i < set->nodeNr; ++i) out.emplace_back(set->nodeTab[i]);
  return out;
}

std::optional<Node> Node::xpath_first(std::string_view expression, const Namespaces& ns) const {
  std::vector<Node> nodes = xpath_nodes(expression, ns);
  if (nodes.empty()) return std::nullopt;
  return nodes.front();
}

std::string Node::xpath_string(std::string_view expression, const Namespaces& ns) const {
  Object result = evaluate(node_, expression, ns);
  // Any result type is converted: count(//a) over three such elements gives "3".
  return take(xmlXPathCastToString(result.get()));
}

}  // namespace Xml
