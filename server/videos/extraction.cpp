/*
 * Builds a video's information document from two answers of the platform. extract_video_info
 * spawns the next-page request, fetches the player response meanwhile, lets playability_of stop a
 * refused video, then merges both answers and hands them to parse_video_info;
 * extract_player_video_info takes the same path without the next page. Both end in
 * finish_document, which moves sections out of its source and so has to run after everything that
 * reads them. A channel carries the next-page answer or its exception, and a counter tracks the
 * requests still running.
 */
#include "server/videos/extraction.hpp"

#include "lib/json/error.hpp"
#include "lib/json/lookup.hpp"
#include "server/core/channel.hpp"
#include "server/core/loop.hpp"
#include "server/text/json_reads.hpp"
#include "server/videos/convert_url.hpp"
#include "server/videos/player_cache.hpp"
#include "server/videos/rfc3339.hpp"
#include "server/videos/watch_page.hpp"
#include "server/videos/watch_rules.hpp"
#include "server/yt_backend/endpoints.hpp"

#include <boost/json/value.hpp>

#include <exception>
#include <memory>
#include <variant>

namespace Pavona::Videos::Parser {

namespace {

namespace json = boost::json;

// The next-page answer, or what its request raised.
using NextPage = std::variant<json::object, std::exception_ptr>;
using NextPageChannel = Core::Channel<NextPage>;

std::size_t running_next_pages = 0;

// Counted from the spawn, so that a fibre not yet started counts as running.
Core::Task<void> fetch_next_page(std::string video_id, std::shared_ptr<NextPageChannel> out) {
  NextPage result;
  try {
    YoutubeAPI::TextFields fields;
    fields.emplace_back("videoId", std::move(video_id));
    fields.emplace_back("params", "");
    json::object answer = co_await YoutubeAPI::next(std::move(fields));
    result = std::move(answer);
  } catch (...) {
    // An exception raised in this spawned fibre would not reach the extraction, so it travels
    // through the channel and is raised again by extract_video_info.
    result = std::current_exception();
  }
  // One slot: the send completes even when the extraction stopped listening.
  --running_next_pages;
  co_await out->send(std::move(result), Core::kNoDeadline);
}

void repair_stream_urls(json::object& streaming_data) {
  for (const char* key : {"formats", "adaptiveFormats"}) {
    json::value* list = streaming_data.if_contains(key);
    if (!list) continue;
    for (json::value& element : Json::as_array(*list)) {
      json::object& format = Json::as_object(element);
      if (!format.contains("url")) {
        // Streams served only through the platform's adaptive streaming protocol carry
        // neither; they keep an empty address rather than failing the whole video.
        const json::value* cipher = format.if_contains("signatureCipher");
        if (!cipher) {
          format["url"] = "";
          continue;
        }
        format["url"] = *cipher;
      }
      // convert_url reads a string "signatureCipher" ahead of "url" and gives "" on failure, so
      // one unreadable address does not stop the other streams.
      format["url"] = convert_url(format);
    }
  }
}

// The player's own sections (moved out of `source`), the reason kept, the repaired streams
// and the version.
void finish_document(json::object& info, json::object& source, const std::optional<std::string>& reason) {
  if (reason) info["reason"] = *reason;
  // premiere_of looks for the scheduled start inside "playabilityStatus", so the document has to
  // be dated before this loop takes that section away.
  for (const char* key : {"captions", "playabilityStatus", "playerConfig", "storyboards"}) {
    if (json::value* section = source.if_contains(key)) info[key] = std::move(*section);
  }
  if (json::value* streaming = source.if_contains("streamingData")) {
    json::object& data = Json::as_object(*streaming);
    repair_stream_urls(data);
    info["streamingData"] = std::move(data);
  }
  // is_reusable accepts a stored document only with this number, so both have to change together;
  // raising it makes the stored documents be rebuilt.
  info["version"] = 3;
}

// Static, because player_only_document keeps a reference to it for as long as it builds the
// document.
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

  // Null stands for the missing next page: without a "publishDate" the publication date then
  // becomes the current time, unless a scheduled start replaces it.
  const DatesAndKind dates = dates_and_kind(player, micro, *details, nullptr);
  // The count is text; a missing one becomes "", which has no digits, and so ends as 0.
  const std::int64_t views = digits_of(Reads::opt_text(*details, {"viewCount"}).value_or("")).value_or(0);
  const std::int64_t length = length_seconds_of(micro, *details);
  const json::value* keywords = Reads::opt(*details, {"keywords"});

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
  info["keywords"] = keywords ? *keywords : json::value(json::array());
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

std::size_t next_page_fetches_running() { return running_next_pages; }

Core::Task<std::optional<json::object>> extract_video_info(std::string video_id) {
  // Shared with the fibre, which may still send after this function has returned early or thrown.
  auto next_page = std::make_shared<NextPageChannel>(1);
  ++running_next_pages;
  Core::spawn(fetch_next_page(video_id, next_page), "extract_video_info");

  std::optional<json::object> player = co_await fetch_player_cached(video_id);
  if (!player) co_return std::nullopt;
  // Playability owns its strings, so the reason survives the move of `*player` below.
  Playability playability = playability_of(video_id, *player);
  if (playability.short_document) co_return std::move(playability.short_document);

  std::optional<NextPage> received = co_await next_page->receive(Core::kNoDeadline);
  if (!received) throw std::logic_error("extract_video_info: the next-page channel closed empty");
  if (auto* failure = std::get_if<std::exception_ptr>(&*received)) std::rethrow_exception(*failure);
  json::object& next = std::get<json::object>(*received);
  // Both answers may hold this key and the merge lets the next page win, so it is removed first to
  // keep the player's microformat, which the date, length and description rules read.
  Json::remove(next, "microformat");

  json::object merged = std::move(*player);
  // Equal top-level keys are replaced whole, not merged inside.
  for (auto& entry : next) merged[entry.key()] = std::move(entry.value());

  json::object info = parse_video_info(video_id, merged);
  finish_document(info, merged, playability.reason);
  co_return info;
}

Core::Task<std::optional<json::object>> extract_player_video_info(std::string video_id) {
  std::optional<json::object> player = co_await fetch_player_cached(video_id);
  if (!player) co_return std::nullopt;
  Playability playability = playability_of(video_id, *player);
  if (playability.short_document) co_return std::move(playability.short_document);
  json::object info = player_only_document(*player);
  finish_document(info, *player, playability.reason);
  co_return info;
}

}  // namespace Pavona::Videos::Parser
