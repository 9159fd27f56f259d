// The subscription manager's order of channels and its OPML export, read back by libxml2.
#include "server/pages/feeds/subscription_export.hpp"

#include "lib/xml/document.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Pavona::PavonaChannel;
using Pavona::Frontend::Feeds::sort_channels;
using Pavona::Frontend::Feeds::subscriptions_opml;

// The braces fill the fields by position, so reordering the fields of PavonaChannel would change
// what is set here.
PavonaChannel channel(std::string id, std::string author) { return {std::move(id), std::move(author), {}, false, {}}; }

std::vector<std::string> ids(const std::vector<PavonaChannel>& channels) {
  std::vector<std::string> out;
  out.reserve(channels.size());
  for (const PavonaChannel& c : channels) out.push_back(c.id);
  return out;
}

TEST(SubscriptionOrder, ByLowerCasedNameKeepingTheOrderOfEqualOnes) {
  // "Alpha" and "alpha" are equal once lower-cased, so UCA must stay ahead of UCa as given. The
  // last name is split into two literals because "b" and "e" are hex digits and would otherwise be
  // read as part of the \x9c escape.
  std::vector<PavonaChannel> channels = {channel("UCb", "beta"), channel("UCA", "Alpha"), channel("UCa", "alpha"),
                                         channel("UCu",
                                                 "\xc3\x9c"
                                                 "ber"),
                                         channel("UCz", "zeta")};
  sort_channels(channels);
  // Byte order: the UTF-8 of "Ü" comes after every ASCII letter.
  EXPECT_EQ(ids(channels), (std::vector<std::string>{"UCA", "UCa", "UCb", "UCz", "UCu"}));
}

TEST(SubscriptionExport, ServerFeedsInAnOutline) {
  const std::string opml =
      subscriptions_opml({channel("UCone", "Fish & <Chips>"), channel("UCtwo", "Two \"quoted\"")}, "rss", "");
  EXPECT_TRUE(opml.starts_with("<opml version=\"1.1\"><body><outline text=\"Pavona Subscriptions\""));
  EXPECT_TRUE(opml.ends_with("</opml>\n"));
  // Together with the check on the ending, this means that the whole document is a single line.
  EXPECT_EQ(std::count(opml.begin(), opml.end(), '\n'), 1);
  // Parsing turns entities back into characters, so the names are compared below in their original
  // form, and the markup characters in them prove the escaping.
  const Xml::Document xml = Xml::Document::parse_xml(opml);
  EXPECT_EQ(xml.xpath_string("string(/opml/body/outline/@title)"), "Pavona Subscriptions");
  EXPECT_EQ(xml.xpath_string("string(/opml/body/outline/outline[1]/@text)"), "Fish & <Chips>");
  EXPECT_EQ(xml.xpath_string("string(/opml/body/outline/outline[1]/@type)"), "rss");
  // With an empty third argument the feed address has no host in front of it.
  EXPECT_EQ(xml.xpath_string("string(/opml/body/outline/outline[1]/@xmlUrl)"), "/feed/channel/UCone");
  EXPECT_EQ(xml.xpath_string("string(/opml/body/outline/outline[2]/@title)"), "Two \"quoted\"");
}

TEST(SubscriptionExport, NewPipeGetsThePlatformsFeeds) {
  // The "&" in the id tests the address encoding: it has to become %26, since a bare one would
  // start a new query parameter. The server's own address is passed but must not show up in the
  // feed's address.
  const std::string opml = subscriptions_opml({channel("UC&x", "One")}, "newpipe", "https://own.test");
  const Xml::Document xml = Xml::Document::parse_xml(opml);
  EXPECT_EQ(xml.xpath_string("string(/opml/body/outline/@text)"), "YouTube Subscriptions");
  EXPECT_EQ(xml.xpath_string("string(/opml/body/outline/outline/@xmlUrl)"),
            "https://www.youtube.com/feeds/videos.xml?channel_id=UC%26x");
}

TEST(SubscriptionExport, NoChannelsLeaveAnEmptyGroup) {
  // Besides "rss", an empty or unknown format must also fall back to the server's own title rather
  // than the platform's.
  for (const char* format : {"rss", "opml", "", "json-ish"}) {
    const Xml::Document xml = Xml::Document::parse_xml(subscriptions_opml({}, format, "https://own.test"));
    // The count is read as text, hence "0"; the title check after it shows that the enclosing
    // outline is still written.
    EXPECT_EQ(xml.xpath_string("count(/opml/body/outline/outline)"), "0") << format;
    EXPECT_EQ(xml.xpath_string("string(/opml/body/outline/@text)"), "Pavona Subscriptions") << format;
  }
}

}  // namespace
