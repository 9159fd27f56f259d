/*
 * Turns platform answers already in hand into the information document of a video, in two ways.
 * The full way lays the next-page answer over the player response and gives the result to
 * parse_video_info; the short way reads the player response alone and fills the other keys with
 * fixed values. Both end in finish_document, which moves further sections out of the source,
 * repairs the stream addresses and stamps the version. Because that step empties what it takes, it
 * has to come after the reading.
 */
#include "server/content/videos/video_document.hpp"

#include "lib/json/lookup.hpp"
#include "server/base/text/json_reads.hpp"
#include "server/content/videos/convert_url.hpp"
#include "server/content/videos/rfc3339.hpp"
#include "server/content/videos/watch_page.hpp"
#include "server/content/videos/watch_rules.hpp"

#include <boost/json/value.hpp>

namespace Pavona::Videos::Parser {

namespace {

namespace json = boost::json;

// Edits the streams in place, so that afterwards each listed stream has a "url". A missing list is
// skipped; a list or stream of the wrong kind raises.
void repair_stream_urls(json::object& streaming_data) {
  for (const char* key : {"formats", "adaptiveFormats"}) {
    json::value* list = streaming_data.if_contains(key);
    if (!list) continue;
    for (json::value& element : Json::as_array(*list)) {
      json::object& format = Json::as_object(element);
      // Streams served only through the platform's adaptive streaming protocol carry neither;
      // they keep an empty address rather than failing the whole video.
      if (!format.contains("url") && !format.contains("signatureCipher")) {
        format["url"] = "";
        continue;
      }
      // The right side is evaluated first, so convert_url sees the stream before the subscript
      // inserts a missing "url" key.
      format["url"] = convert_url(format);
    }
  }
}

// The player's own sections (moved out of `source`), the reason kept, the repaired streams
// and the version.
void finish_document(json::object& info, json::object& source, const std::optional<std::string>& reason) {
  if (reason) info["reason"] = *reason;
  for (const char* key : {"captions", "playabilityStatus", "playerConfig", "storyboards"}) {
    // A moved section can no longer be read from `source`; an absent one adds no key.
    if (json::value* section = source.if_contains(key)) info[key] = std::move(*section);
  }
  if (json::value* streaming = source.if_contains("streamingData")) {
    json::object& data = Json::as_object(*streaming);
    repair_stream_urls(data);
    info["streamingData"] = std::move(data);
  }
  // is_reusable turns down a stored document whose version is not 3, so this number and that check
  // have to change together.
  info["version"] = 3;
}

// Static, so that a reference to it outlives the call; it stands in for a missing microformat,
// where optional reads then find nothing.
const json::value& empty_object() {
  static const json::value empty = json::object();
  return empty;
}

bool flag_or_false(const json::value& from, std::string_view key) {
  const json::value* flag = Reads::opt(from, {key});
  return flag && Reads::boolean(*flag);
}

json::object player_only_document(const json::object& player) {
  const json::value* details = player.if_contains("videoDetails");
  if (!details) throw broken_tube("videoDetails");
  const json::value* micro_found = Reads::opt(player, {"microformat", "playerMicroformatRenderer"});
  const json::value& micro = micro_found ? *micro_found : empty_object();

  const DatesAndKind dates = dates_and_kind(player, micro, *details, nullptr);
  // A missing count becomes 0, as does one from which digits_of gets no number.
  const std::int64_t views = digits_of(Reads::opt_text(*details, {"viewCount"}).value_or("")).value_or(0);
  const std::int64_t length = length_seconds_of(micro, *details);

  json::object info;
  info["videoType"] = to_string(dates.type);
  info["title"] = Reads::opt_text(*details, {"title"}).value_or("");
  info["views"] = views;
  info["likes"] = 0;
  info["lengthSeconds"] = length;
  info["published"] = format_rfc3339(dates.published);
  info["allowedRegions"] = json::array();
  info["allowRatings"] = flag_or_false(*details, "allowRatings");
  info["isFamilyFriendly"] = flag_or_false(micro, "isFamilySafe");
  info["isListed"] = flag_or_false(*details, "isCrawlable");
  info["isUpcoming"] = flag_or_false(*details, "isUpcoming");
  info["commentsEnabled"] = false;
  info["keywords"] = texts_or_empty(*details, "keywords");
  info["isPostLiveDvr"] = flag_or_false(*details, "isPostLiveDvr");
  info["relatedVideos"] = json::array();
  info["description"] = description_of(micro, *details);
  info["descriptionHtml"] = "<p></p>";
  info["shortDescription"] = Reads::opt_text(*details, {"shortDescription"}).value_or("");
  info["genre"] = "";
  info["genreUcid"] = nullptr;
  info["license"] = "";
  info["music"] = json::array();
  info["author"] = Reads::opt_text(*details, {"author"}).value_or("");
  info["ucid"] = Reads::opt_text(*details, {"channelId"}).value_or("");
  info["authorThumbnail"] = "";
  info["authorVerified"] = false;
  info["subCountText"] = "-";
  return info;
}

}  // namespace

json::object video_document(std::string_view video_id, json::object player, json::object next,
                            const std::optional<std::string>& reason) {
  // Dropped before the merge: entries of the next-page answer win on equal keys, so its
  // microformat would replace the player's.
  Json::remove(next, "microformat");
  json::object merged = std::move(player);
  for (auto& entry : next) merged[entry.key()] = std::move(entry.value());

  json::object info = parse_video_info(video_id, merged);
  finish_document(info, merged, reason);
  return info;
}

json::object player_video_document(json::object player, const std::optional<std::string>& reason) {
  json::object info = player_only_document(player);
  finish_document(info, player, reason);
  return info;
}

}  // namespace Pavona::Videos::Parser
