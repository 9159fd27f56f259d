/*
 * Checks a streaming XML writer, both by comparing its exact output and by parsing that output
 * again with Xml::Document. Calls follow the document's order: start an element, add its
 * attributes, then its content, and finally take the whole text from finish(). The tests also
 * cover the indent and declaration options, characters that XML cannot hold, and calls made out of
 * order, which raise std::logic_error.
 */
#include "lib/xml/writer.hpp"

#include "lib/xml/document.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(Writer, WritesAFeedWithEscapedContent) {
  Xml::Writer xml;
  xml.start_element("feed");
  // Namespace declarations are written as ordinary attributes, in the order of the calls, and must
  // come before the element's first content.
  xml.attribute("xmlns:yt", "http://www.youtube.com/xml/schemas/2015");
  xml.attribute("xmlns", "http://www.w3.org/2005/Atom");
  xml.element("title", "Tom & Jerry <live> \"quoted\"");
  xml.start_element("link");
  xml.attribute("href", "https://example.org/?a=1&b=\"2\"");
  xml.end_element();
  xml.element("yt:channelId", "UC\xc3\xa9");
  // feed is still open here, and finish() closes it. The link had no content, so it became a
  // self-closing tag. Quotes are escaped in text as well as in attributes.
  EXPECT_EQ(xml.finish(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<feed xmlns:yt=\"http://www.youtube.com/xml/schemas/2015\" "
            "xmlns=\"http://www.w3.org/2005/Atom\">"
            "<title>Tom &amp; Jerry &lt;live&gt; &quot;quoted&quot;</title>"
            "<link href=\"https://example.org/?a=1&amp;b=&quot;2&quot;\"/>"
            "<yt:channelId>UC\xc3\xa9</yt:channelId></feed>\n");
}

TEST(Writer, IndentsAndReadsBackAsTheSameText) {
  Xml::Writer xml({.indent = true});
  xml.start_element("MPD");
  xml.attribute("mediaPresentationDuration", "PT212.0S");
  xml.start_element("Period");
  xml.element("BaseURL", "/videoplayback?id=1&itag=137");
  // Neither MPD nor Period was ended, so finish() closes both, innermost first and with their
  // indentation.
  std::string text = xml.finish();
  EXPECT_EQ(text,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<MPD mediaPresentationDuration=\"PT212.0S\">\n"
            "  <Period>\n"
            "    <BaseURL>/videoplayback?id=1&amp;itag=137</BaseURL>\n"
            "  </Period>\n"
            "</MPD>\n");
  // Parsing shows that the &amp; in the output turns back into a plain & and that the indentation
  // does not get into the text of BaseURL.
  Xml::Document doc = Xml::Document::parse_xml(text);
  EXPECT_EQ(doc.xpath_string("/MPD/Period/BaseURL"), "/videoplayback?id=1&itag=137");
  EXPECT_EQ(doc.root().attribute("mediaPresentationDuration"), "PT212.0S");
}

struct CharsCase {
  const char* name;
  // A std::string with its own length, because a C string would stop at the NUL of one row.
  std::string text;
  std::string want;  // as read back
};

class WriterChars : public testing::TestWithParam<CharsCase> {};

// Whatever the text holds, the document reads back: what XML cannot hold becomes U+FFFD.
TEST_P(WriterChars, AreWrittenAsAWellFormedDocumentHoldsThem) {
  Xml::Writer xml;
  xml.start_element("feed");
  // The same text goes into an attribute and an element, as both have to replace what XML does not
  // allow.
  xml.attribute("label", GetParam().text);
  xml.element("title", GetParam().text);
  const Xml::Document doc = Xml::Document::parse_xml(xml.finish());
  EXPECT_EQ(doc.xpath_string("/feed/title"), GetParam().want);
  EXPECT_EQ(doc.root().attribute("label"), GetParam().want);
}

// ef bf bd is U+FFFD in UTF-8. Each bad character or stray byte gets its own: the four controls
// give four, and ff with the cut-off c3 gives two. U+FFFE and U+FFFF are well-formed UTF-8 but not
// allowed in XML, so they are replaced too; U+FFFD itself passes unchanged. Names must be unique,
// since they become the test names.
INSTANTIATE_TEST_SUITE_P(Texts, WriterChars,
                         testing::Values(CharsCase{"Plain", "a \xc3\xa9 \xf0\x9f\x8e\xb5",
                                                   "a \xc3\xa9 \xf0\x9f\x8e\xb5"},
                                         CharsCase{"Controls",
                                                   "a\x01"
                                                   "b\x1f\x0b\x0c",
                                                   "a\xef\xbf\xbd"
                                                   "b\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
                                         CharsCase{"Nul", std::string("a\0b", 3),
                                                   "a\xef\xbf\xbd"
                                                   "b"},
                                         CharsCase{"NotUtf8", "\xff\xc3", "\xef\xbf\xbd\xef\xbf\xbd"},
                                         CharsCase{"NonCharacters", "\xef\xbf\xbe\xef\xbf\xbf\xef\xbf\xbd",
                                                   "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"}),
                         [](const testing::TestParamInfo<CharsCase>& info) { return std::string(info.param.name); });

TEST(Writer, WithoutDeclaration) {
  Xml::Writer xml({.declaration = false});
  xml.element("a", "b");
  // Without the declaration the output starts at the root element but still ends in a newline.
  EXPECT_EQ(xml.finish(), "<a>b</a>\n");
}

TEST(Writer, RefusesCallsOutOfOrder) {
  Xml::Writer attribute_after_text;
  attribute_after_text.start_element("a");
  // Text completes the start tag, so an attribute after it has nowhere to go.
  attribute_after_text.text("x");
  EXPECT_THROW(attribute_after_text.attribute("k", "v"), std::logic_error);

  Xml::Writer nothing_open;
  EXPECT_THROW(nothing_open.end_element(), std::logic_error);
  EXPECT_THROW(nothing_open.text("x"), std::logic_error);

  Xml::Writer finished;
  // An element with empty text is a complete root, so finish() succeeds and it is the later
  // start_element() that must be refused.
  finished.element("a", "");
  finished.finish();
  EXPECT_THROW(finished.start_element("b"), std::logic_error);
}

}  // namespace
