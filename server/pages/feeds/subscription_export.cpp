/*
 * Puts a list of channels in order and turns such a list into OPML text. The two functions share
 * no state: the document follows the order it is given, so a caller that wants it by name sorts
 * first.
 */
#include "server/pages/feeds/subscription_export.hpp"

#include "lib/percent/percent.hpp"
#include "lib/xml/writer.hpp"
#include "server/base/addresses/outside_addresses.hpp"

#include <algorithm>
#include <cctype>

namespace Pavona::Frontend::Feeds {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // The byte is taken as unsigned char because tolower is undefined for negative values other than
  // EOF, and where char is signed the bytes of a non-ASCII name are negative.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

void sort_channels(std::vector<PavonaChannel>& channels) {
  std::stable_sort(channels.begin(), channels.end(),
                   [](const PavonaChannel& a, const PavonaChannel& b) { return lower(a.author) < lower(b.author); });
}

std::string subscriptions_opml(const std::vector<PavonaChannel>& channels, std::string_view format,
                               std::string_view public_base) {
  // An exact match: "NewPipe" or an empty format gets the server's own addresses.
  const bool newpipe = format == "newpipe";
  const std::string group = newpipe ? "YouTube Subscriptions" : "Pavona Subscriptions";
  Xml::Writer xml({.indent = false, .declaration = false});
  xml.start_element("opml");
  xml.attribute("version", "1.1");
  xml.start_element("body");
  xml.start_element("outline");
  xml.attribute("text", group);
  xml.attribute("title", group);
  for (const PavonaChannel& channel : channels) {
    std::string address;
    if (newpipe) {
      address = std::string(Addresses::kPlatformWebOrigin) + "/feeds/videos.xml?channel_id=";
      Percent::append_form_encoded(address, channel.id);
    } else {
      address = std::string(public_base) + "/feed/channel/";
      Percent::append_form_encoded(address, channel.id);
    }
    xml.start_element("outline");
    xml.attribute("text", channel.author);
    xml.attribute("title", channel.author);
    xml.attribute("type", "rss");
    xml.attribute("xmlUrl", address);
    xml.end_element();
  }
  // The opml, body and group outline elements are still open here; finish() completes the
  // document.
  std::string document = xml.finish();
  if (document.empty() || document.back() != '\n') document += '\n';
  return document;
}

}  // namespace Pavona::Frontend::Feeds
