/*
 * Flattens the merged player and next-page answer into the info object of one video.
 * parse_video_info first finds the parts it cannot do without and throws a BrokenTubeException
 * naming the missing one; then it derives the dates, counts, related videos and descriptions, and
 * only then fills the object. Most optional fields fall back to an empty text, false or null
 * rather than raising.
 */
#include "server/content/videos/watch_page.hpp"

#include "lib/json/error.hpp"
#include "server/base/text/json_reads.hpp"
#include "server/base/text/platform_text.hpp"
#include "server/content/videos/rfc3339.hpp"
#include "server/content/videos/watch_rules.hpp"

#include <boost/json/value.hpp>

namespace Pavona::Videos::Parser {

namespace {

namespace json = boost::json;

// Static because parse_video_info holds it by reference for its whole run.
const json::value& empty_object() {
  static const json::value empty = json::object();
  return empty;
}

// The value of `key` in the first element of `contents` that has it.
const json::value* first_with(const json::array& contents, std::string_view key) {
  for (const json::value& element : contents)
    if (const json::value* found = Reads::opt(element, {key})) return found;
  return nullptr;
}

bool flag_or_false(const json::value& from, std::string_view key) {
  const json::value* flag = Reads::opt(from, {key});
  return flag && Reads::boolean(*flag);
}

// Keeps a missing text apart from an empty one, as JSON null.
json::value text_or_null(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  return json::value(*text);
}

// Cuts the text at its first space: "1.2M subscribers" gives "1.2M". A text without a space is
// kept whole, since find then returns npos; a missing owner or count gives "-".
std::string sub_count_text(const json::value* owner) {
  if (!owner) return "-";
  const json::value* count = Reads::opt(*owner, {"subscriberCountText"});
  if (!count) return "-";
  std::optional<std::string_view> text = Reads::opt_text(*count, {"simpleText"});
  if (!text) text = Reads::opt_text(*count, {"runs", 0, "text"});
  if (!text) return "-";
  return std::string(text->substr(0, text->find(' ')));
}

}  // namespace

// Only builds the exception; the caller has to throw it.
BrokenTubeException broken_tube(std::string_view element) {
  return BrokenTubeException("Missing JSON element \"" + std::string(element) + "\"");
}

json::object parse_video_info(std::string_view video_id, const json::object& merged) {
  const json::value* contents_root = merged.if_contains("contents");
  // get_object needs an object, so a "contents" of another kind is treated like a missing one.
  const json::value* main = contents_root && contents_root->is_object()
                                ? contents_root->get_object().if_contains("twoColumnWatchNextResults")
                                : nullptr;
  if (!main) throw broken_tube("twoColumnWatchNextResults");

  const json::array* contents = Reads::opt_list(*main, {"results", "results", "contents"});
  const json::value* primary = nullptr;
  const json::value* secondary = nullptr;
  // Without a contents list both renderers stay null and parsing goes on; with a list, both must
  // be in it.
  if (contents) {
    primary = first_with(*contents, "videoPrimaryInfoRenderer");
    if (!primary) throw broken_tube("videoPrimaryInfoRenderer");
    secondary = first_with(*contents, "videoSecondaryInfoRenderer");
    if (!secondary) throw broken_tube("videoSecondaryInfoRenderer");
  }
  const json::value* details = merged.if_contains("videoDetails");
  if (!details) throw broken_tube("videoDetails");
  const json::value* micro_found = Reads::opt(merged, {"microformat", "playerMicroformatRenderer"});
  // With no microformat, reads from `micro` find nothing: "isFamilyFriendly" becomes false, for
  // example.
  const json::value& micro = micro_found ? *micro_found : empty_object();
  const json::value* owner = secondary ? Reads::opt(*secondary, {"owner", "videoOwnerRenderer"}) : nullptr;

  const DatesAndKind dates = dates_and_kind(merged, micro, *details, primary);

  std::optional<std::string> view_text =
      primary ? extract_text(Reads::opt(*primary, {"viewCount", "videoViewCountRenderer", "viewCount"})) : std::nullopt;
  // The fallback ends in an empty text, so `view_text` holds a value when it is dereferenced next.
  if (!view_text) view_text = std::string(Reads::opt_text(*details, {"viewCount"}).value_or(""));
  // A text that yields no number counts as 0 views.
  const std::int64_t views = digits_of(*view_text).value_or(0);

  const LikesAndComments likes = likes_and_comments(primary, contents);
  const std::int64_t length = length_seconds_of(micro, *details);
  // The helpers run before the object is started, so an error from one of them leaves no
  // half-filled result.
  json::array related = related_videos_of(*main, merged);
  std::string description = description_of(micro, *details);
  std::string description_html = description_html_of(secondary, video_id);
  MetadataRows rows = metadata_rows(micro, secondary);
  json::array music = music_credits(merged);

  // Members stay in the order they are set here, so moving a line changes the order in the written
  // JSON.
  json::object info;
  info["videoType"] = to_string(dates.type);
  info["title"] = Reads::opt_text(*details, {"title"}).value_or("");
  info["views"] = views;
  info["likes"] = likes.likes;
  info["lengthSeconds"] = length;
  info["published"] = format_rfc3339(dates.published);
  info["allowedRegions"] = texts_or_empty(micro, "availableCountries");
  info["allowRatings"] = flag_or_false(*details, "allowRatings");
  info["isFamilyFriendly"] = flag_or_false(micro, "isFamilySafe");
  info["isListed"] = flag_or_false(*details, "isCrawlable");
  info["isUpcoming"] = flag_or_false(*details, "isUpcoming");
  info["commentsEnabled"] = likes.comments_enabled;
  info["keywords"] = texts_or_empty(*details, "keywords");
  info["isPostLiveDvr"] = flag_or_false(*details, "isPostLiveDvr");
  info["relatedVideos"] = std::move(related);
  info["description"] = std::move(description);
  info["descriptionHtml"] = std::move(description_html);
  info["shortDescription"] = Reads::opt_text(*details, {"shortDescription"}).value_or("");
  info["genre"] = rows.genre.value_or("");
  // Unlike genre and license, which become empty texts, a missing value here stays null.
  info["genreUcid"] = text_or_null(rows.genre_ucid);
  info["license"] = rows.license.value_or("");
  info["music"] = std::move(music);
  info["author"] = Reads::opt_text(*details, {"author"}).value_or("");
  info["ucid"] = Reads::opt_text(*details, {"channelId"}).value_or("");
  // Takes the first thumbnail listed, whatever its size; no owner or no thumbnail gives an empty
  // text.
  info["authorThumbnail"] =
      owner ? Reads::opt_text(*owner, {"thumbnail", "thumbnails", 0, "url"}).value_or("") : std::string_view();
  info["authorVerified"] = owner ? has_verified_badge(Reads::opt(*owner, {"badges"})) : false;
  info["subCountText"] = sub_count_text(owner);
  return info;
}

}  // namespace Pavona::Videos::Parser
