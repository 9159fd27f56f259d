#pragma once
// Xml::Writer builds an XML document (a feed, a manifest) in memory, escaping text and
// attribute values as XML requires. What no XML document may hold (bytes that are not UTF-8,
// control characters but tab, line feed and carriage return, U+FFFE and U+FFFF) is written as
// U+FFFD, so the document is always well-formed.
//
//   Xml::Writer xml;
//   xml.start_element("feed");
//   xml.attribute("xmlns", "http://www.w3.org/2005/Atom");
//   xml.element("title", channel_name);
//   xml.start_element("link");            // empty elements are written <link/>
//   xml.end_element();
//   std::string text = xml.finish();
//
// Names are written as given, prefixes included ("yt:videoId"). Calls out of order (an
// attribute after content, end_element with nothing open, anything after finish) throw
// std::logic_error.
#include <memory>
#include <string>
#include <string_view>

namespace Xml {

struct WriterOptions {
  // One element per line, indented by two spaces per level.
  bool indent = false;
  // Starts with <?xml version="1.0" encoding="UTF-8"?>.
  bool declaration = true;
};

class Writer {
 public:
  explicit Writer(WriterOptions options = {});
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void start_element(std::string_view name);
  void attribute(std::string_view name, std::string_view value);
  void text(std::string_view text);
  void end_element();
  // <name>text</name>
  void element(std::string_view name, std::string_view text);

  // Closes every open element and returns the document.
  std::string finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace Xml
