/*
 * Turns a hashtag tile into a SearchHashtag. The link and the two counts each have a second
 * source: a link is built from the title, and the counts are split out of a combined text. Errors
 * raised while reading are handled by capture, so they concern this entry alone.
 */
#include "lib/percent/percent.hpp"
#include "server/base/text/json_reads.hpp"
#include "server/base/text/platform_text.hpp"
#include "server/base/text/short_count.hpp"
#include "server/base/text/text_errors.hpp"
#include "server/platform/extractors/parser_capture.hpp"
#include "server/platform/extractors/parsers.hpp"

#include <boost/json/value.hpp>

namespace Pavona::Parsers {
namespace {

using boost::json::value;

// A hashtag link's path keeps letters, digits, "-", ".", "_", "~" and "/".
constexpr Percent::ByteSet kPathBytes = Percent::kUnreserved | Percent::ByteSet("/");

SearchHashtag read_hashtag(const value& r) {
  SearchHashtag hashtag;
  std::optional<std::string> title = extract_text(Reads::req(r, {"hashtag"}));
  // The title is also the source of the built link, so a tile without hashtag text is an error,
  // not an empty item.
  if (!title) throw NilAssertion("hashtag text");
  hashtag.title = *title;

  if (auto url = Reads::opt_text(r, {"onTapCommand", "commandMetadata", "webCommandMetadata", "url"})) {
    hashtag.url = std::string(*url);
  } else {
    std::string_view tag = hashtag.title;
    // The "#" goes before encoding, or it would end up in the path as "%23". "#c++" becomes
    // "/hashtag/c%2B%2B".
    if (tag.starts_with("#")) tag.remove_prefix(1);
    hashtag.url = "/hashtag/" + Percent::encode(tag, kPathBytes);
  }

  std::optional<std::string> videos = extract_text(Reads::opt(r, {"hashtagVideoCount"}));
  std::optional<std::string> channels = extract_text(Reads::opt(r, {"hashtagChannelCount"}));
  if (!videos || !channels) {
    // "7.2K videos • 1.2K channels"
    std::optional<std::string> info = extract_text(Reads::opt(r, {"hashtagInfoText"}));
    constexpr std::string_view kSeparator = " \u2022 ";
    std::size_t at = info ? info->find(kSeparator) : std::string::npos;
    // Only a text with exactly one separator is split; with two or more it would be unclear which
    // part is which count.
    if (at != std::string::npos && info->find(kSeparator, at + kSeparator.size()) == std::string::npos) {
      // In the example above the separator is at 11, so videos is "7.2K videos" and channels is
      // what follows it. A count that had its own member is kept.
      if (!videos) videos = info->substr(0, at);
      if (!channels) channels = info->substr(at + kSeparator.size());
    }
  }
  hashtag.video_count = short_text_to_number(videos.value_or(""));
  hashtag.channel_count = short_text_to_number(channels.value_or(""));
  return hashtag;
}

}  // namespace

ParseResult HashtagRendererParser::process(const value& entry, const AuthorFallback&) {
  const value* r = Json::find(entry, "hashtagTileRenderer");
  if (!r) return {};
  return capture(kName, [&] { return ParseResult(ListingItem(read_hashtag(*r))); });
}

}  // namespace Pavona::Parsers
