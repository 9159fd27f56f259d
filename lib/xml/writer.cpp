/*
 * Drives libxml2's text writer, which puts the document into a memory buffer. Values pass through
 * valid_characters() before libxml2 escapes them, but names go in unchanged. A null writer marks a
 * finished document, and the methods test for it before they touch libxml2. Refused calls end in
 * check(), which turns a negative result into std::logic_error.
 */
#include "lib/xml/writer.hpp"

#include "lib/xml/characters.hpp"
#include "lib/xml/library.hpp"

#include <libxml/xmlwriter.h>

#include <stdexcept>
#include <string>

namespace Xml {

struct Writer::Impl {
  xmlBuffer* buffer = nullptr;
  xmlTextWriter* writer = nullptr;
  int open = 0;

  // The writer goes first, because freeing it flushes into the buffer.
  ~Impl() {
    if (writer) xmlFreeTextWriter(writer);
    if (buffer) xmlBufferFree(buffer);
  }
};

namespace {

// The pointer lasts only as long as the string. The callers pass temporaries, which live until the
// end of the full call.
const xmlChar* writer_chars(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

void check(int rc, const char* what) {
  if (rc < 0) throw std::logic_error(std::string("Xml::Writer: cannot ") + what + " here");
}

}  // namespace

Writer::Writer(WriterOptions options) : impl_(std::make_unique<Impl>()) {
  Library::ensure_initialised();
  impl_->buffer = xmlBufferCreate();
  // impl_ is already built, so a throw from here on still releases what was created.
  if (!impl_->buffer) throw std::bad_alloc();
  impl_->writer = xmlNewTextWriterMemory(impl_->buffer, 0);
  if (!impl_->writer) throw std::bad_alloc();
  if (options.indent) {
    xmlTextWriterSetIndent(impl_->writer, 1);
    xmlTextWriterSetIndentString(impl_->writer, reinterpret_cast<const xmlChar*>("  "));
  }
  if (options.declaration) {
    check(xmlTextWriterStartDocument(impl_->writer, "1.0", "UTF-8", nullptr), "start");
  }
}

// Defined here because unique_ptr needs the complete Impl to delete it.
Writer::~Writer() = default;

void Writer::start_element(std::string_view name) {
  if (!impl_->writer) check(-1, "start an element");
  check(xmlTextWriterStartElement(impl_->writer, writer_chars(std::string(name))), "start an element");
  ++impl_->open;
}

void Writer::attribute(std::string_view name, std::string_view value) {
  if (!impl_->writer) check(-1, "write an attribute");
  check(xmlTextWriterWriteAttribute(impl_->writer, writer_chars(std::string(name)),
                                    writer_chars(valid_characters(value))),
        "write an attribute");
}

void Writer::text(std::string_view text) {
  // The count is 0 before the first element and after the last one closes, so text outside the
  // root is refused.
  if (!impl_->writer || impl_->open == 0) check(-1, "write text");
  check(xmlTextWriterWriteString(impl_->writer, writer_chars(valid_characters(text))), "write text");
}

void Writer::end_element() {
  if (!impl_->writer || impl_->open == 0) check(-1, "end an element");
  check(xmlTextWriterEndElement(impl_->writer), "end an element");
  // Lowered only after libxml2 accepted the call, so a failed one leaves the count as it was.
  --impl_->open;
}

void Writer::element(std::string_view name, std::string_view text) {
  start_element(name);
  this->text(text);
  end_element();
}

std::string Writer::finish() {
  if (!impl_->writer) check(-1, "finish");
  check(xmlTextWriterEndDocument(impl_->writer), "finish");
  // Freeing the writer flushes what it still holds into the buffer.
  xmlFreeTextWriter(impl_->writer);
  // Marks the document as finished and keeps the destructor from freeing the writer again.
  impl_->writer = nullptr;
  std::string out(reinterpret_cast<const char*>(xmlBufferContent(impl_->buffer)),
                  static_cast<std::size_t>(xmlBufferLength(impl_->buffer)));
  return out;
}

}  // namespace Xml
