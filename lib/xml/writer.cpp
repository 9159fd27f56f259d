#include "lib/xml/writer.hpp"

#include "lib/json/utf8.hpp"
#include "lib/xml/library.hpp"

#include <libxml/xmlwriter.h>

#include <stdexcept>
#include <string>

namespace Xml {

struct Writer::Impl {
  xmlBuffer* buffer = nullptr;
  xmlTextWriter* writer = nullptr;
  int open = 0;

  ~Impl() {
    if (writer) xmlFreeTextWriter(writer);
    if (buffer) xmlBufferFree(buffer);
  }
};

namespace {

const xmlChar* writer_chars(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

// `text` as XML 1.0 may hold it: what is not well-formed UTF-8, and the characters no XML
// document may hold even as a reference (C0 controls but tab, line feed and carriage return;
// U+FFFE and U+FFFF), each become U+FFFD.
std::string xml_chars(std::string_view text) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  const std::string valid = Json::valid_utf8(text);
  std::string out;
  out.reserve(valid.size());
  for (std::size_t at = 0; at < valid.size(); ++at) {
    const unsigned char c = static_cast<unsigned char>(valid[at]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      out += kReplacement;
    } else if (c == 0xEF && valid.compare(at + 1, 1, "\xBF") == 0 && at + 2 < valid.size() &&
               (valid[at + 2] == '\xBE' || valid[at + 2] == '\xBF')) {
      out += kReplacement;
      at += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void check(int rc, const char* what) {
  if (rc < 0) throw std::logic_error(std::string("Xml::Writer: cannot ") + what + " here");
}

}  // namespace

Writer::Writer(WriterOptions options) : impl_(std::make_unique<Impl>()) {
  Library::ensure_initialised();
  impl_->buffer = xmlBufferCreate();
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

Writer::~Writer() = default;

void Writer::start_element(std::string_view name) {
  if (!impl_->writer) check(-1, "start an element");
  check(xmlTextWriterStartElement(impl_->writer, writer_chars(std::string(name))), "start an element");
  ++impl_->open;
}

void Writer::attribute(std::string_view name, std::string_view value) {
  if (!impl_->writer) check(-1, "write an attribute");
  check(xmlTextWriterWriteAttribute(impl_->writer, writer_chars(std::string(name)), writer_chars(xml_chars(value))),
        "write an attribute");
}

void Writer::text(std::string_view text) {
  if (!impl_->writer || impl_->open == 0) check(-1, "write text");
  check(xmlTextWriterWriteString(impl_->writer, writer_chars(xml_chars(text))), "write text");
}

void Writer::end_element() {
  if (!impl_->writer || impl_->open == 0) check(-1, "end an element");
  check(xmlTextWriterEndElement(impl_->writer), "end an element");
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
  impl_->writer = nullptr;
  std::string out(reinterpret_cast<const char*>(xmlBufferContent(impl_->buffer)),
                  static_cast<std::size_t>(xmlBufferLength(impl_->buffer)));
  return out;
}

}  // namespace Xml
