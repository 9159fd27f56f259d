/*
 * Reads the platform's feed XML in two ways: a channel feed is taken apart into entries for a new
 * document, while a playlist feed stays whole and only its addresses change. Both start from the
 * same size-limited, lenient parse and throw when the feed can't be used. They work on the text
 * they are given and do no network access, which lets callers run them on a blocking thread.
 */
#include "server/pages/atom/platform_feed.hpp"

#include "lib/xml/characters.hpp"
#include "lib/xml/document.hpp"
#include "server/base/text/integers.hpp"
#include "server/base/text/text_errors.hpp"
#include "server/base/web/url.hpp"
#include "server/content/videos/rfc3339.hpp"

#include <stdexcept>

namespace Pavona::Atom {

namespace {

// These prefixes belong to the XPath expressions below, not to the feed; only the namespace
// addresses have to match.
const Xml::Namespaces kFeed = {{"default", std::string(kAtomNamespace)},
                               {"media", std::string(kMediaNamespace)},
                               {"yt", std::string(kPlatformFeedNamespace)}};

// The size is tested first, so an oversized feed costs neither the character pass nor the parse.
Xml::Document parse_feed(std::string_view feed) {
  if (feed.size() > kMaxPlatformFeed) throw std::invalid_argument("Platform feed too large");
  // The platform passes on what its uploaders typed, control characters too: read leniently,
  // each character no XML may hold as U+FFFD, rather than refuse the whole feed.
  return Xml::Document::parse_xml(Xml::valid_characters(feed));
}

// A missing element fails the whole feed, since the reading loop below does not catch this.
Xml::Node required_node(const Xml::Node& entry, const char* path) {
  std::optional<Xml::Node> node = entry.xpath_first(path, kFeed);
  if (!node) throw std::invalid_argument(std::string("Platform feed entry without ") + path);
  return *node;
}

std::string required(const Xml::Node& entry, const char* path) { return required_node(entry, path).text(); }

// Only blanks and line feeds at the ends go; tabs, carriage returns and inner breaks stay. Text
// made of nothing else gives "", because `end` stops at `begin`.
std::string trimmed(std::string text) {
  const auto blank = [](char c) { return c == ' ' || c == '\n'; };
  std::size_t begin = 0;
  while (begin < text.size() && blank(text[begin])) ++begin;
  std::size_t end = text.size();
  while (end > begin && blank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// `base` + the path and query of `address`, and "&" + `params` after a watch address.
std::string local_address(std::string_view address, std::string_view base, std::string_view params) {
  const std::string target = Web::Url::split(address).request_target();
  std::string out = std::string(base) + target;
  // With an empty base, "/watch?v=abc" and "local=true" give "/watch?v=abc&local=true". An address
  // where "v" is not the first value is left without the params.
  if (target.starts_with("/watch?v=") && !params.empty()) {
    out += '&';
    out += params;
  }
  return out;
}

}  // namespace

std::vector<VideoEntry> channel_feed_entries(std::string_view feed) {
  const Xml::Document document = parse_feed(feed);
  std::vector<VideoEntry> entries;
  for (const Xml::Node& entry : document.xpath_nodes("//default:feed/default:entry", kFeed)) {
    VideoEntry video;
    video.id = required(entry, "yt:videoId");
    video.title = required(entry, "default:title");
    video.published = Videos::parse_rfc3339(required(entry, "default:published"));
    // Read for its check alone: an entry without this element throws, but the time is not kept and
    // `updated` stays unset.
    Videos::parse_rfc3339(required(entry, "default:updated"));
    video.author = required(entry, "default:author/default:name");
    video.ucid = required(entry, "yt:channelId");
    // The description's text: the feed writes it as text, line breaks as they are.
    video.description = trimmed(required(entry, "media:group/media:description"));
    const std::optional<std::string> views =
        required_node(entry, "media:group/media:community/media:statistics").attribute("views");
    if (!views) throw std::invalid_argument("Platform feed entry without a view count");
    try {
      video.views = to_int64(*views);
    } catch (const InvalidNumber&) {
      // Turned into the type the other entry faults have, so a caller needn't know about number
      // parsing.
      throw std::invalid_argument("Platform feed entry with an unreadable view count");
    }
    entries.push_back(std::move(video));
  }
  return entries;
}

// Works in two passes: address attributes are changed in the parsed tree, then the authors'
// addresses in the serialised text.
std::string rewritten_playlist_feed(std::string_view feed, std::string_view base, std::string_view params) {
  Xml::Document document = parse_feed(feed);
  // The union yields an element once even if it has both attributes, hence the inner loop over its
  // names.
  for (Xml::Node& element : document.xpath_nodes("//*[@href]|//*[@url]")) {
    for (const std::string& name : element.attribute_names()) {
      if (name != "href" && name != "url") continue;
      element.set_attribute(name, local_address(element.attribute(name).value_or(""), base, params));
    }
  }
  const std::string text = document.to_xml_without_declaration();

  // The <uri> elements of authors carry addresses as text.
  constexpr std::string_view kOpen = "<uri>";
  constexpr std::string_view kClose = "</uri>";
  std::string out;
  out.reserve(text.size());
  // Everything before `at` has already been copied to `out`.
  std::size_t at = 0;
  while (true) {
    const std::size_t open = text.find(kOpen, at);
    if (open == std::string::npos) break;
    const std::size_t start = open + kOpen.size();
    // Serialised text can't hold a bare "<", so the next one ends the element's text.
    const std::size_t close = text.find('<', start);
    if (close == std::string::npos) break;
    out.append(text, at, start - at);
    // An empty element, or one whose text is followed by a child, is copied unchanged. After a
    // replacement `at` rests on the closing tag, which goes out with the next piece.
    if (close > start && text.compare(close, kClose.size(), kClose) == 0) {
      out += local_address(std::string_view(text).substr(start, close - start), base, "");
      at = close;
    } else {
      at = start;
    }
  }
  // Copies what follows the last match, or the whole text when there was none.
  out.append(text, at, std::string::npos);
  return out;
}

}  // namespace Pavona::Atom
