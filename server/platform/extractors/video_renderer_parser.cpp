/*
 * Reads a video renderer, in its list or grid form, into a SearchVideo. The id is the one
 * top-level field that must exist; most others have a default or a second place to look. Length
 * and badges each combine a direct field with the thumbnail overlays, because part of that
 * information appears only there. An entry with neither renderer key gives an empty result, and
 * the reading runs inside capture.
 */
#include "server/base/text/dates.hpp"
#include "server/base/text/integers.hpp"
#include "server/base/text/json_reads.hpp"
#include "server/base/text/lengths.hpp"
#include "server/base/text/platform_text.hpp"
#include "server/base/text/rich_text.hpp"
#include "server/platform/extractors/helper_extractors.hpp"
#include "server/platform/extractors/parser_capture.hpp"
#include "server/platform/extractors/parsers.hpp"

#include <boost/json/value.hpp>

#include <array>
#include <charconv>
#include <utility>

namespace Pavona::Parsers {
namespace {

using boost::json::value;

// Labels are compared exactly, including case, and a label missing from this table sets no flag.
constexpr std::array<std::pair<std::string_view, VideoBadges>, 9> kBadgeLabels = {{
    {"LIVE", VideoBadges::LiveNow},
    {"New", VideoBadges::New},
    {"4K", VideoBadges::FourK},
    {"8K", VideoBadges::EightK},
    {"VR180", VideoBadges::VR180},
    {"360°", VideoBadges::VR360},
    {"3D", VideoBadges::ThreeD},
    {"CC", VideoBadges::ClosedCaptions},
    {"Premium", VideoBadges::Premium},
}};

// The digits of a view-count text as a number; 0 without digits or beyond int64.
std::int64_t view_count(std::string_view text) {
  // Dropping all other characters removes separators and words alike: "1,234 views" becomes
  // "1234".
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  std::int64_t views = 0;
  auto result = std::from_chars(digits.data(), digits.data() + digits.size(), views);
  // from_chars reports an error both for an empty range and for a value that does not fit, so one
  // test covers the two cases.
  return result.ec == std::errc() ? views : 0;
}

// A lengthText field takes precedence, and it must then hold a simpleText. The overlays are
// searched only when the field is absent.
std::int32_t length_of(const value& r) {
  if (Reads::has(r, "lengthText")) {
    return decode_length_seconds(Reads::req_text(r, {"lengthText", "simpleText"}));
  }
  const boost::json::array* overlays = Reads::opt_list(r, {"thumbnailOverlays"});
  if (!overlays) return 0;
  for (const value& overlay : *overlays) {
    if (!Reads::has(overlay, "thumbnailOverlayTimeStatusRenderer")) continue;
    auto text = Reads::opt_text(overlay, {"thumbnailOverlayTimeStatusRenderer", "text", "simpleText"});
    // The first time-status overlay settles the answer: without text the length is 0, and later
    // overlays are not consulted.
    if (!text) return 0;
    return *text == "SHORTS" ? 60 : decode_length_seconds(*text);
  }
  return 0;
}

// A stream on air carries no "LIVE" badge label; its time-status overlay has the LIVE style.
bool has_live_overlay(const value& r) {
  const boost::json::array* overlays = Reads::opt_list(r, {"thumbnailOverlays"});
  if (!overlays) return false;
  for (const value& overlay : *overlays) {
    auto style = Reads::opt_text(overlay, {"thumbnailOverlayTimeStatusRenderer", "style"});
    if (style && *style == "LIVE") return true;
  }
  return false;
}

// Starts from the overlay's live flag and ORs in each known label, so a repeated badge, or "LIVE"
// given by both sources, changes nothing.
VideoBadges badges_of(const value& r) {
  VideoBadges badges = has_live_overlay(r) ? VideoBadges::LiveNow : VideoBadges::None;
  const boost::json::array* list = Reads::opt_list(r, {"badges"});
  if (!list) return badges;
  for (const value& badge : *list) {
    // A badge without this object fails the whole video, whereas one without a label is skipped.
    const value& renderer = Reads::req(badge, {"metadataBadgeRenderer"});
    auto label = Reads::opt_text(renderer, {"label"});
    if (!label) continue;
    for (const auto& [name, flag] : kBadgeLabels) {
      if (*label == name) badges |= flag;
    }
  }
  return badges;
}

SearchVideo read_video(const value& r, const AuthorFallback& fallback) {
  SearchVideo video;
  video.id = Reads::req_text(r, {"videoId"});
  video.title = extract_text(Reads::opt(r, {"title"})).value_or("");

  // ownerText is preferred and shortBylineText is the second choice. Both name and id are then
  // read from the run that was found.
  const value* run = Reads::opt(r, {"ownerText", "runs", 0});
  if (!run) run = Reads::opt(r, {"shortBylineText", "runs", 0});
  if (run) {
    video.author = Reads::req_text(*run, {"text"});
    video.ucid = HelperExtractors::get_browse_id(*run);
  } else {
    video.author = fallback.name;
    video.ucid = fallback.id;
  }

  if (auto url = Reads::opt_text(r, {"channelThumbnailSupportedRenderers", "channelThumbnailWithLinkRenderer",
                                     "thumbnail", "thumbnails", 0, "url"})) {
    video.author_thumbnail = std::string(*url);
  }
  video.author_verified = has_verified_badge(Reads::opt(r, {"ownerBadges"}));

  auto published = Reads::opt_text(r, {"publishedTimeText", "simpleText"});
  video.published = read_date_or_now(published, "publication date");

  // A stream on air writes its count of watchers in runs ("29,796", " watching").
  auto views = extract_text(Reads::opt(r, {"viewCountText"}));
  video.views = views ? view_count(*views) : 0;

  if (const value* snippet = Reads::opt(r, {"descriptionSnippet"})) {
    // Needs video.id, so the id has to be read before the description.
    video.description_html = parse_content(*snippet, video.id);
  }
  video.length_seconds = length_of(r);

  if (auto start = Reads::opt_text(r, {"upcomingEventData", "startTime"})) {
    video.premiere_timestamp = from_unix_seconds(to_int64(*start));
  }
  video.badges = badges_of(r);
  return video;
}

}  // namespace

ParseResult VideoRendererParser::process(const value& entry, const AuthorFallback& fallback) {
  const value* r = Json::find(entry, "videoRenderer");
  // Both keys are read by the same function, so a change to read_video affects grid entries too.
  if (!r) r = Json::find(entry, "gridVideoRenderer");
  if (!r) return {};
  return capture(kName, [&] { return ParseResult(ListingItem(read_video(*r, fallback))); });
}

}  // namespace Pavona::Parsers
