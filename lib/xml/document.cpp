/*
 * Parses text into a libxml2 tree, which a Document then owns, and writes such a tree back to
 * text. Both parsers initialise the library, create a parser context for the one call and hand
 * over the finished tree. The XML path also installs an error handler and refuses a tree that is
 * not well-formed, while the HTML path fails only when no tree comes back. Nodes handed out borrow
 * from the tree and do not keep it alive.
 */
#include "lib/xml/document.hpp"

#include "lib/xml/error.hpp"
#include "lib/xml/library.hpp"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <climits>
#include <memory>

namespace Xml {

namespace {

// Network off; errors kept for the exception rather than printed. Deliberately absent:
// XML_PARSE_NOENT (substitute entities), XML_PARSE_DTDLOAD, XML_PARSE_DTDATTR,
// XML_PARSE_DTDVALID (each loads or expands what the document points at) and XML_PARSE_HUGE
// (lifts the size, depth and amplification limits).
constexpr int kXmlOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
constexpr int kHtmlOptions =
    HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_IGNORE_ENC;

struct ContextFree {
  void operator()(xmlParserCtxt* ctxt) const { xmlFreeParserCtxt(ctxt); }
};
using Context = std::unique_ptr<xmlParserCtxt, ContextFree>;

int checked_size(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(INT_MAX)) throw ParseError("document too large", 0);
  return static_cast<int>(text.size());
}

// The first error of a parse; libxml2 itself keeps only the last, which after a real fault
// is usually a consequence of it ("Premature end of data").
struct FirstError {
  std::string message;
  int line = 0;
  bool seen = false;
};

// libxml2 calls this during the parse, with the parser context as user data. The context's
// _private field leads to the FirstError of the running call. Warnings lie below XML_ERR_ERROR and
// are passed over.
void keep_first(void* user_data, xmlError* error) {
  auto* ctxt = static_cast<xmlParserCtxt*>(user_data);
  auto* first = static_cast<FirstError*>(ctxt->_private);
  if (!first || first->seen || error->level < XML_ERR_ERROR) return;
  first->message = Library::trimmed(error->message);
  first->line = error->line;
  first->seen = true;
}

// Falls back on the context's last error when no first one was recorded, as for HTML, where no
// handler is installed.
[[noreturn]] void fail(const xmlParserCtxt* ctxt, const FirstError& first) {
  if (first.seen) throw ParseError(first.message, first.line);
  throw ParseError(Library::trimmed(ctxt->lastError.message), ctxt->lastError.line);
}

}  // namespace

void Document::Free::operator()(_xmlDoc* doc) const { xmlFreeDoc(doc); }

Document Document::parse_xml(std::string_view text) {
  Library::ensure_initialised();
  Context ctxt(xmlNewParserCtxt());
  if (!ctxt) throw std::bad_alloc();
  FirstError first;
  // The record and the handler must both be in place before the read, because errors are reported
  // while it runs.
  ctxt->_private = &first;
  ctxt->sax->serror = keep_first;
  xmlDoc* doc = xmlCtxtReadMemory(ctxt.get(), text.data(), checked_size(text), nullptr, nullptr, kXmlOptions);
  if (!doc) fail(ctxt.get(), first);
  if (!ctxt->wellFormed) {
    // Freed by hand, since fail() throws and no Document owns the tree yet.
    xmlFreeDoc(doc);
    fail(ctxt.get(), first);
  }
  return Document(doc);
}

Document Document::parse_html(std::string_view text) {
  Library::ensure_initialised();
  Context ctxt(htmlNewParserCtxt());
  if (!ctxt) throw std::bad_alloc();
  xmlDoc* doc = htmlCtxtReadMemory(ctxt.get(), text.data(), checked_size(text), nullptr, "UTF-8", kHtmlOptions);
  if (!doc) fail(ctxt.get(), FirstError{});
  return Document(doc);
}

// libxml2 gives xmlDoc the same leading fields as xmlNode (type, children, parent), so a document
// can be passed as a node.
Node Document::node() const { return Node(reinterpret_cast<xmlNode*>(doc_.get())); }

Node Document::root() const {
  xmlNode* root = xmlDocGetRootElement(doc_.get());
  if (!root) throw Error("XML document has no root element");
  return Node(root);
}

std::string Document::to_xml_without_declaration() const {
  xmlBuffer* buffer = xmlBufferCreate();
  if (!buffer) throw std::bad_alloc();
  std::unique_ptr<xmlBuffer, void (*)(xmlBuffer*)> owned(buffer, xmlBufferFree);
  xmlSaveCtxt* save = xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_NO_DECL);
  if (!save) throw std::bad_alloc();
  const long written = xmlSaveDoc(save, doc_.get());
  // Closing flushes the output into the buffer, so it must come before the content is read. It
  // stands first in the condition so that the save context is released even when the write failed.
  if (xmlSaveClose(save) < 0 || written < 0) throw Error("XML document cannot be written");
  return std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                     static_cast<std::size_t>(xmlBufferLength(buffer)));
}

}  // namespace Xml
