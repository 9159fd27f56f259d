/*
 * Reads a reel item into a SearchVideo. The player overlay must be present, but its header is
 * optional, and whether it exists decides where author, title, date and view count come from. The
 * length is taken from the accessibility label in either case. As with the other parsers, a
 * missing renderer key gives an empty result and the reading itself runs inside capture.
 */
#include "lib/regex/pattern.hpp"
#include "server/base/text/dates.hpp"
#include "server/base/text/integers.hpp"
#include "server/base/text/json_reads.hpp"
#include "server/base/text/platform_text.hpp"
#include "server/base/text/short_count.hpp"
#include "server/base/text/text_errors.hpp"
#include "server/platform/extractors/parser_capture.hpp"
#include "server/platform/extractors/parsers.hpp"

#include <boost/json/value.hpp>

#include <limits>

namespace Pavona::Parsers {
namespace {

using boost::json::value;

// "... - 1 minute 5 seconds - ..." in the accessibility label.
const Regex::Pattern& duration_pattern() {
  // In "Clip - 1 minute 5 seconds - play" min captures "1 minute " and sec "5 seconds". The
  // minutes part may be absent. The static pattern is built once, on the first call.
  static const Regex::Pattern pattern(R"(- (?<min>\d+ minutes? )?(?<sec>\d+ seconds?)+ -)");
  return pattern;
}

// An absent group counts as 0, so a label with seconds alone works. A number above the Int32 range
// throws instead of being cut by the cast.
std::int32_t group_number(std::optional<std::string_view> group) {
  if (!group) return 0;
  std::optional<std::int64_t> number = leading_digits(*group);
  if (!number || *number > std::numeric_limits<std::int32_t>::max()) throw InvalidNumber("Int32", *group);
  return static_cast<std::int32_t>(*number);
}

std::int32_t length_of(const value& r) {
  std::string_view label = Reads::opt_text(r, {"accessibility", "accessibilityData", "label"}).value_or("");
  auto match = duration_pattern().match(label);
  if (!match) return 0;
  std::int32_t minutes = group_number(match->group("min"));
  std::int32_t seconds = group_number(match->group("sec"));
  // For "1 minute 5 seconds" this is 1 * 60 + 5 = 65.
  return checked_add(checked_mul(minutes, 60), seconds);
}

SearchVideo read_reel(const value& r, const AuthorFallback& fallback) {
  SearchVideo video;
  video.id = Reads::req_text(r, {"videoId"});
  const value& overlay =
      Reads::req(r, {"navigationEndpoint", "reelWatchEndpoint", "overlay", "reelPlayerOverlayRenderer"});
  const value* header = Reads::opt(overlay, {"reelPlayerHeaderSupportedRenderers", "reelPlayerHeaderRenderer"});

  std::optional<std::string_view> view_text;
  // With a header, each missing author field falls back on its own, so the name may be the
  // header's while the id is the caller's.
  if (header) {
    auto author = Reads::opt_text(*header, {"channelTitleText", "runs", 0, "text"});
    video.author = author ? std::string(*author) : fallback.name;
    auto ucid = Reads::opt_text(*header, {"channelNavigationEndpoint", "browseEndpoint", "browseId"});
    video.ucid = ucid ? std::string(*ucid) : fallback.id;
    video.title = extract_text(Reads::opt(*header, {"reelTitleText"})).value_or("");
    auto published = Reads::opt_text(*header, {"timestampText", "simpleText"});
    video.published = read_date_or_now(published, "publication date");
    view_text = Reads::opt_text(*header, {"viewCountText", "simpleText"});
    // The header's count wins; the renderer's own is only the second choice.
    if (!view_text) view_text = Reads::opt_text(r, {"viewCountText", "simpleText"});
  } else {
    video.author = fallback.name;
    video.ucid = fallback.id;
    video.published = current_time();
    video.title = std::string(Reads::opt_text(r, {"headline", "simpleText"}).value_or(""));
    view_text = Reads::opt_text(r, {"viewCountText", "simpleText"});
  }
  // Without a count text the literal "0" is parsed, so views becomes 0.
  video.views = short_text_to_number(view_text.value_or("0"));
  video.length_seconds = length_of(r);
  video.premiere_timestamp = Time{};
  return video;
}

}  // namespace

ParseResult ReelItemRendererParser::process(const value& entry, const AuthorFallback& fallback) {
  const value* r = Json::find(entry, "reelItemRenderer");
  if (!r) return {};
  return capture(kName, [&] { return ParseResult(ListingItem(read_reel(*r, fallback))); });
}

}  // namespace Pavona::Parsers
