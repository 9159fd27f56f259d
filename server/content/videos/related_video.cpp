/*
 * Turns the related-video renderers of a watch page into flat JSON objects. related_videos_of
 * looks in two places of the page data and hands each renderer it finds to parse_related_video,
 * which collects the fields through the helpers above it and then fills one object. Absent
 * optional fields become "" or "0" rather than being left out, so each object has the same eight
 * keys. A renderer without an id is skipped, while one without a title throws and so ends the
 * whole list.
 */
#include "lib/json/error.hpp"
#include "lib/json/lookup.hpp"
#include "server/base/core/log.hpp"
#include "server/base/text/dates.hpp"
#include "server/base/text/json_reads.hpp"
#include "server/base/text/lengths.hpp"
#include "server/base/text/platform_text.hpp"
#include "server/content/videos/rfc3339.hpp"
#include "server/content/videos/watch_page.hpp"
#include "server/content/videos/watch_rules.hpp"
#include "server/platform/extractors/helper_extractors.hpp"

#include <boost/json/value.hpp>

#include <limits>

namespace Pavona::Videos::Parser {

namespace {

namespace json = boost::json;

// The length as text. A number of seconds too large for 32 bits, which no video lasts, reads as
// absent.
std::optional<std::string> length_of(const json::object& renderer) {
  // A value that is not a whole number or does not fit does not end the search: the length text
  // below is tried next.
  if (const json::value* seconds = renderer.if_contains("lengthInSeconds")) {
    const std::optional<std::int64_t> value = Json::whole_int64(*seconds);
    if (value && *value >= std::numeric_limits<std::int32_t>::min() &&
        *value <= std::numeric_limits<std::int32_t>::max())
      return std::to_string(*value);
  }
  if (const auto text = Reads::opt_text(renderer, {"lengthText", "simpleText"}))
    return std::to_string(decode_length_seconds(*text));
  return std::nullopt;
}

// The simple text loses its first " views", six characters with the blank, so "1.2M views" gives
// "1.2M". The first run is the fallback and is returned uncut; with neither the count is "0".
std::string short_view_count(const json::object& renderer) {
  if (const auto simple = Reads::opt_text(renderer, {"shortViewCountText", "simpleText"})) {
    std::string text(*simple);
    if (const auto at = text.find(" views"); at != std::string::npos) text.erase(at, 6);
    return text;
  }
  if (const auto run = Reads::opt_text(renderer, {"shortViewCountText", "runs", 0, "text"})) return std::string(*run);
  return "0";
}

}  // namespace

std::optional<json::object> parse_related_video(const json::object& renderer) {
  const json::value* id = renderer.if_contains("videoId");
  if (!id) return std::nullopt;

  const std::optional<std::string> length = length_of(renderer);

  std::optional<std::string> author;
  std::optional<std::string> ucid;
  const json::value* byline = renderer.if_contains("shortBylineText");
  // The long byline stands in only when the short one is missing altogether. A short byline
  // without runs leaves author and channel id empty, and the long one is not looked at.
  if (!byline) byline = renderer.if_contains("longBylineText");
  if (byline) {
    const json::array* runs = Reads::opt_list(*byline, {"runs"});
    if (runs && !runs->empty()) {
      const json::value& first = runs->front();
      if (const auto text = Reads::opt_text(first, {"text"})) author = std::string(*text);
      // Name and channel id come from the same first run, so they belong together even when a
      // byline lists several runs.
      ucid = HelperExtractors::get_browse_id(first);
    }
  }

  const bool verified = has_verified_badge(renderer.if_contains("ownerBadges"));
  std::string views = short_view_count(renderer);

  Core::write_log(Core::LogLevel::Trace, "parse_related_video: Found \"watchNextEndScreenRenderer\" container");

  std::string published;
  if (const json::value* time_text = renderer.if_contains("publishedTimeText")) {
    // A date text that read_date cannot turn into a time leaves `published` empty and the video is
    // still returned.
    if (const std::optional<Time> time = read_date(Reads::req_text(*time_text, {"simpleText"}), "publication date"))
      published = format_rfc3339(*time);
  }

  const json::value* title_object = renderer.if_contains("title");
  if (!title_object) throw Json::MissingMember("title");
  const json::value& title = Json::at(*title_object, "simpleText");
  json::object out;
  // Id and title are copied as the JSON values they are, while the remaining fields are written as
  // text, the verified flag included ("true" or "false").
  out["id"] = *id;
  out["title"] = title;
  out["author"] = author.value_or("");
  out["ucid"] = ucid.value_or("");
  out["length_seconds"] = length.value_or("0");
  out["short_view_count"] = std::move(views);
  out["author_verified"] = verified ? "true" : "false";
  out["published"] = std::move(published);
  return out;
}

json::array related_videos_of(const json::value& main, const json::object& merged) {
  Core::write_log(Core::LogLevel::Debug, "extract_video_info: parsing related videos...");
  json::array out;
  const auto collect = [&](const json::array* list, std::string_view key) {
    if (!list) return;
    // The key names the one kind of element wanted from a mixed list; an element without it is
    // passed over.
    for (const json::value& element : *list) {
      const json::value* renderer = Reads::opt(element, {key});
      if (!renderer) continue;
      if (std::optional<json::object> related = parse_related_video(Json::as_object(*renderer)))
        out.push_back(std::move(*related));
    }
  };
  collect(Reads::opt_list(main, {"secondaryResults", "secondaryResults", "results"}), "compactVideoRenderer");
  // The end screen is read only when the first list gave no video at all, so the results of the
  // two places are never mixed and a video shown in both does not appear twice on that account.
  if (out.empty()) {
    collect(Reads::opt_list(merged, {"playerOverlays", "playerOverlayRenderer", "endScreen",
                                     "watchNextEndScreenRenderer", "results"}),
            "endScreenVideoRenderer");
  }
  return out;
}

}  // namespace Pavona::Videos::Parser
