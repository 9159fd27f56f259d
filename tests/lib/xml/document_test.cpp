/*
 * Checks parsing of XML and HTML, reading through XPath and nodes, and the limits put on hostile
 * input. The first tests parse short texts and compare what queries, attributes and errors report.
 * The later ones feed in deep nesting, entity expansion and external references; they use
 * temporary files holding a marker text and a loopback listener to see whether parsing reached
 * outside the document. There, a refused document counts as a pass just as a harmless one does.
 */
#include "lib/xml/document.hpp"

#include "lib/xml/error.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

// These prefixes serve the XPath expressions and need not match the document's own. The feed has
// no "atom" prefix but a default namespace with that URI; an unprefixed XPath name would not
// select its elements.
const Xml::Namespaces kFeed = {{"atom", "http://www.w3.org/2005/Atom"},
                               {"yt", "http://www.youtube.com/xml/schemas/2015"},
                               {"media", "http://search.yahoo.com/mrss/"}};

// The text starts right after the parenthesis because an XML declaration must be the very first
// thing in a document.
constexpr const char* kFeedText = R"(<?xml version="1.0" encoding="UTF-8"?>
<feed xmlns:yt="http://www.youtube.com/xml/schemas/2015"
      xmlns:media="http://search.yahoo.com/mrss/" xmlns="http://www.w3.org/2005/Atom">
  <title>Channel &amp; Co &#233;</title>
  <entry>
    <yt:videoId>aaa</yt:videoId>
    <title>First</title>
    <link rel="self" href="https://example.org/self"/>
    <link rel="alternate" href="https://example.org/watch?v=aaa"/>
    <media:group><media:community><media:statistics views="12"/></media:community></media:group>
  </entry>
  <entry><yt:videoId>bbb</yt:videoId><title>Second</title></entry>
</feed>)";

TEST(Document, XPathOverANamespacedFeed) {
  Xml::Document doc = Xml::Document::parse_xml(kFeedText);
  EXPECT_EQ(doc.xpath_string("/atom:feed/atom:title", kFeed), "Channel & Co \xc3\xa9");
  EXPECT_EQ(doc.xpath_string("count(//atom:entry)", kFeed), "2");

  std::vector<Xml::Node> entries = doc.xpath_nodes("/atom:feed/atom:entry", kFeed);
  ASSERT_EQ(entries.size(), 2u);
  const Xml::Node& first = entries[0];
  EXPECT_EQ(first.name(), "entry");
  // Queries on a node are relative to it, so this finds the id of the first entry alone.
  EXPECT_EQ(first.xpath_string("yt:videoId", kFeed), "aaa");
  EXPECT_EQ(first.xpath_string("string(.//media:statistics/@views)", kFeed), "12");
  std::optional<Xml::Node> link = first.xpath_first("atom:link[@rel='alternate']", kFeed);
  ASSERT_TRUE(link);
  EXPECT_EQ(link->attribute("href"), "https://example.org/watch?v=aaa");
  EXPECT_EQ(link->attribute("title"), std::nullopt);
  EXPECT_EQ(link->parent()->name(), "entry");

  std::vector<std::string> names;
  for (const Xml::Node& child : entries[1].children()) names.push_back(child.name());
  // name() leaves out the prefix: yt:videoId reads as "videoId".
  EXPECT_EQ(names, (std::vector<std::string>{"videoId", "title"}));
  // The text of all descendants is joined without a separator, "bbb" and "Second".
  EXPECT_EQ(entries[1].text(), "bbbSecond");

  // With nothing found, xpath_first gives no node, while xpath_string gives empty text and so
  // cannot tell a missing attribute from an empty one.
  EXPECT_EQ(entries[1].xpath_first("atom:link", kFeed), std::nullopt);
  EXPECT_EQ(entries[1].xpath_string("atom:link/@href", kFeed), "");
}

TEST(Document, XPathErrorsNameTheExpression) {
  Xml::Document doc = Xml::Document::parse_xml(kFeedText);
  try {
    doc.xpath_nodes("//atom:entry[");
    FAIL();
  } catch (const Xml::XPathError& e) {
    EXPECT_NE(std::string(e.what()).find("XPath error in \"//atom:entry[\""), std::string::npos) << e.what();
  }
  // A prefix that was not given a namespace.
  EXPECT_THROW(doc.xpath_nodes("//atom:entry"), Xml::XPathError);
}

TEST(Document, XmlParseErrorsGiveTheLine) {
  try {
    Xml::Document::parse_xml("<a>\n<b></a>");
    FAIL();
  } catch (const Xml::ParseError& e) {
    EXPECT_EQ(e.line(), 2);
    EXPECT_NE(std::string(e.what()).find("mismatch"), std::string::npos) << e.what();
  }
  EXPECT_THROW(Xml::Document::parse_xml(""), Xml::ParseError);
}

TEST(Document, HtmlIsRepairedAndReadAsUtf8) {
  // The meta element claims another charset than the bytes have. Honouring it would turn c3 a9
  // into two characters. The second <p> also closes the first, which has no end tag.
  Xml::Document doc = Xml::Document::parse_html(
      "<meta charset=\"iso-8859-1\"><p class=intro>Hello <b>world</b>"
      "<p>Caf\xc3\xa9 &amp; more<br><a href=\"/watch?v=x&amp;t=1\">link</a>");
  std::vector<Xml::Node> paragraphs = doc.xpath_nodes("//p");
  ASSERT_EQ(paragraphs.size(), 2u);
  EXPECT_EQ(paragraphs[0].attribute("class"), "intro");
  EXPECT_EQ(paragraphs[0].text(), "Hello world");
  EXPECT_EQ(paragraphs[1].text(), "Caf\xc3\xa9 & morelink");
  EXPECT_EQ(doc.xpath_string("//a/@href"), "/watch?v=x&t=1");
  // The input has no html element; the parser supplies it.
  EXPECT_EQ(doc.root().name(), "html");
  EXPECT_THROW(Xml::Document::parse_html("").root(), Xml::Error);
}

TEST(Document, RefusesDeepNesting) {
  std::string deep;
  // The tags balance, so a refusal can come only from a depth limit below 300.
  for (int i = 0; i < 300; ++i) deep += "<a>";
  for (int i = 0; i < 300; ++i) deep += "</a>";
  EXPECT_THROW(Xml::Document::parse_xml(deep), Xml::ParseError);
}

TEST(Document, DoesNotExpandAnEntityBomb) {
  std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n<!ENTITY lol \"lol\">\n";
  std::string previous = "lol";
  // Each level refers to the one before it ten times, so lol1 stands for 10 copies and lol9 for
  // 10^9. At three bytes a copy, under a kilobyte of input would grow to about 3 GB.
  for (int level = 1; level <= 9; ++level) {
    std::string name = "lol" + std::to_string(level);
    doc += "<!ENTITY " + name + " \"";
    for (int i = 0; i < 10; ++i) doc += "&" + previous + ";";
    doc += "\">\n";
    previous = name;
  }
  doc += "]>\n<lolz>&lol9;</lolz>";
  EXPECT_THROW(Xml::Document::parse_xml(doc), Xml::ParseError);
}

// A file whose content must never reach a parsed document.
class SecretFiles : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so it needs this writable buffer.
    std::string pattern = testing::TempDir() + "xml_secret_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern + "/";
    write("secret.txt", kSecret);
    // The DTD offers the marker in two ways: as entity e, and as the default of the attribute
    // "leak" on r.
    write("secret.dtd", std::string("<!ENTITY e \"") + kSecret + "\">\n<!ATTLIST r leak CDATA \"" + kSecret + "\">\n");
  }
  void TearDown() override {
    // rmdir removes only an empty folder, so a file added in SetUp must be deleted here too.
    std::remove((dir_ + "secret.txt").c_str());
    std::remove((dir_ + "secret.dtd").c_str());
    ::rmdir(dir_.c_str());
  }

  // The temporary stream closes at the end of the statement, so the content is on disk before
  // anything is parsed.
  void write(const std::string& name, const std::string& content) { std::ofstream(dir_ + name) << content; }
  std::string url(const std::string& name) const { return "file://" + dir_ + name; }

  // True when any text or attribute of the document holds the secret. A document that is
  // refused leaks nothing.
  static bool leaks(const std::string& text) {
    try {
      Xml::Document doc = Xml::Document::parse_xml(text);
      // Entity content would show up in the text, a DTD default in the attribute, so both are
      // searched.
      std::string all = doc.xpath_string("string(/)") + doc.root().text() + doc.root().attribute("leak").value_or("");
      return all.find(kSecret) != std::string::npos;
    } catch (const Xml::ParseError&) {
      return false;
    }
  }

  static constexpr const char* kSecret = "TOP-SECRET-4711";
  std::string dir_;
};

TEST_F(SecretFiles, ExternalEntitiesAndDtdsAreNotLoaded) {
  // Shows the files are readable, so a missing secret below means "not loaded".
  std::ifstream check(dir_ + "secret.txt");
  ASSERT_TRUE(check.good());

  // Three routes to a file: a general entity used in the content, a parameter entity that pulls in
  // declarations, and an external DTD subset.
  EXPECT_FALSE(leaks("<!DOCTYPE r [<!ENTITY x SYSTEM \"" + url("secret.txt") + "\">]><r>&x;</r>"));
  EXPECT_FALSE(leaks("<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + url("secret.dtd") + "\"> %p;]><r>&e;</r>"));
  EXPECT_FALSE(leaks("<!DOCTYPE r SYSTEM \"" + url("secret.dtd") + "\"><r>&e;</r>"));
}

// A listening loopback socket that tells whether anyone connected.
class Listener {
 public:
  Listener() {
    // Non-blocking, so that accept() returns at once when nobody has connected instead of hanging
    // the test.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname() then reads back which one it was.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("the listener could not listen");
    port_ = ntohs(addr.sin_port);
  }
  ~Listener() { ::close(fd_); }

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // The kernel completes connections into the backlog by itself, so one made during parsing is
  // still found here afterwards. Each call takes one connection off the queue.
  bool was_contacted() const {
    int client = ::accept(fd_, nullptr, nullptr);
    if (client < 0) return false;
    ::close(client);
    return true;
  }

 private:
  int fd_;
  int port_ = 0;
};

TEST(Document, NeverOpensANetworkConnection) {
  Listener listener;
  // Without a real port no connection could arrive, and the test would pass without proving
  // anything.
  ASSERT_NE(listener.url("/"), "http://127.0.0.1:0/");
  const std::vector<std::string> documents = {
      "<!DOCTYPE r SYSTEM \"" + listener.url("/r.dtd") + "\"><r>&e;</r>",
      "<!DOCTYPE r [<!ENTITY x SYSTEM \"" + listener.url("/x") + "\">]><r>&x;</r>",
      "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + listener.url("/p") + "\"> %p;]><r/>",
  };
  for (const std::string& text : documents) {
    // Parsing or refusing are both fine here; what counts is the listener, asked once after all
    // the documents.
    try {
      Xml::Document::parse_xml(text).root().text();
    } catch (const Xml::ParseError&) {
    }
  }
  Xml::Document::parse_html("<!DOCTYPE html SYSTEM \"" + listener.url("/h.dtd") + "\"><p>x");
  EXPECT_FALSE(listener.was_contacted());
}

}  // namespace
