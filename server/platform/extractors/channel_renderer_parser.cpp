/*
 * Turns a channel entry of a listing into a SearchChannel. The renderer is looked up under two
 * keys, and an entry with neither gives an empty result. Reading then runs inside capture, so a
 * missing title or thumbnail spoils this one entry and not the whole list. The subscriber count
 * needs the most care, since its text can stand in either of two members.
 */
#include "server/base/text/json_reads.hpp"
#include "server/base/text/platform_text.hpp"
#include "server/base/text/rich_text.hpp"
#include "server/base/text/short_count.hpp"
#include "server/base/text/unreadable.hpp"
#include "server/platform/extractors/helper_extractors.hpp"
#include "server/platform/extractors/parser_capture.hpp"
#include "server/platform/extractors/parsers.hpp"

#include <boost/json/value.hpp>

#include <limits>

namespace Pavona::Parsers {
namespace {

using boost::json::value;

// The count the text starts with ("1.2K subscribers", "3,4 Mio. Abonnenten"); 0 beyond int32.
std::int32_t subscriber_count(std::string_view count_text) {
  const std::int64_t count = short_text_to_number(count_text);
  if (count <= std::numeric_limits<std::int32_t>::max()) return static_cast<std::int32_t>(count);
  note_unreadable("subscriber count", count_text);
  return 0;
}

SearchChannel read_channel(const value& r, const AuthorFallback& fallback) {
  SearchChannel channel;
  // The title member must be there; the fallback name serves only when it yields no text.
  channel.author = extract_text(Reads::req(r, {"title"})).value_or(fallback.name);
  auto id = Reads::opt_text(r, {"channelId"});
  channel.ucid = id ? std::string(*id) : fallback.id;
  channel.author_verified = has_verified_badge(Reads::opt(r, {"ownerBadges"}));
  channel.author_thumbnail = Reads::req_text(r, {"thumbnail", "thumbnails", 0, "url"});

  // The subscriber-count text may hold the channel's handle instead, and the count then
  // stands in the video-count text.
  auto subscribers = Reads::opt_text(r, {"subscriberCountText", "simpleText"});
  if (subscribers && subscribers->starts_with("@")) channel.channel_handle = std::string(*subscribers);
  std::optional<std::string_view> count_text;
  // The singular with its leading space matches both "1 subscriber" and "1.2K subscribers". Any
  // other text, or none, sends the reading on to the video-count text.
  if (subscribers && subscribers->find(" subscriber") != std::string_view::npos) {
    count_text = subscribers;
  } else {
    count_text = Reads::opt_text(r, {"videoCountText", "simpleText"});
  }
  // 0 stands both for no count and for one beyond int32; only the latter is noted as unreadable.
  channel.subscriber_count = count_text ? subscriber_count(*count_text) : 0;

  channel.video_count = HelperExtractors::get_video_count(r);
  if (const value* snippet = Reads::opt(r, {"descriptionSnippet"})) {
    channel.description_html = parse_content(*snippet);
  }
  // Presence alone decides, so a video-count text that really holds the subscriber count also
  // makes this false.
  channel.auto_generated = !Reads::has(r, "videoCountText");
  return channel;
}

}  // namespace

ParseResult ChannelRendererParser::process(const value& entry, const AuthorFallback& fallback) {
  const value* r = Json::find(entry, "channelRenderer");
  if (!r) r = Json::find(entry, "gridChannelRenderer");
  if (!r) return {};
  return capture(kName, [&] { return ParseResult(ListingItem(read_channel(*r, fallback))); });
}

}  // namespace Pavona::Parsers
