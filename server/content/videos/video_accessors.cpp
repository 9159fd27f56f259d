/*
 * Reads typed values out of a video's JSON document through a few small layers. member finds a key
 * and required insists on it, expect compares the JSON kind, and the text, flag, integer and list
 * helpers build on these and add defaults where absence is allowed. The key is passed down
 * alongside the value so that an error can name it. The public readers mostly just choose a key
 * and a helper, while dates, the video type, related videos and music add their own conversion.
 */
#include "server/content/videos/video_accessors.hpp"

#include "lib/json/error.hpp"
#include "lib/json/lookup.hpp"
#include "server/base/text/clock.hpp"
#include "server/content/videos/rfc3339.hpp"

#include <boost/json/value.hpp>

#include <cctype>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

namespace Pavona::Videos {

namespace {

namespace json = boost::json;

// Null when the key is absent. A JSON null is a present value and gives a non-null pointer, so it
// goes on to the kind check instead of taking the default.
const json::value* member(const Video& video, std::string_view key) { return video.info.if_contains(key); }

const json::value& required(const Video& video, std::string_view key) {
  const json::value* value = member(video, key);
  if (!value) throw Json::MissingMember(key);
  return *value;
}

// The comparison is exact, with no conversion between kinds: the text "true" is no flag, and null
// matches none of the kinds asked for here.
void expect(const json::value& value, std::string_view key, json::kind kind) {
  if (value.kind() != kind) throw Json::TypeError(key, kind, value.kind());
}

// The view points into the document, so callers that return a text copy it into a std::string
// first.
std::string_view text_of(const json::value& value, std::string_view key) {
  expect(value, key, json::kind::string);
  return value.get_string();
}

std::string text_or_empty(const Video& video, std::string_view key) {
  const json::value* value = member(video, key);
  return value ? std::string(text_of(*value, key)) : std::string();
}

bool flag_of(const json::value& value, std::string_view key) {
  expect(value, key, json::kind::bool_);
  return value.get_bool();
}

// Only absence gives false. A value of another kind still throws from flag_of.
bool flag_or_false(const Video& video, std::string_view key) {
  const json::value* value = member(video, key);
  return value && flag_of(*value, key);
}

// A whole number's value (see Json::whole_int64); nothing for one beyond int64.
std::optional<std::int64_t> integer_of(const json::value& value, std::string_view key) {
  // The error is raised again so that it names the document's key along with the value's actual
  // kind.
  try {
    return Json::whole_int64(value);
  } catch (const Json::TypeError&) {
    throw Json::TypeError(key, json::kind::int64, value.kind());
  }
}

// A count, 0 when absent or too large for its type: a stored document that holds such a
// number must still read, as an unreadable count of the platform's reads as none.
std::int64_t integer_or_zero(const Video& video, std::string_view key) {
  const json::value* value = member(video, key);
  return value ? integer_of(*value, key).value_or(0) : 0;
}

const json::array& list_of(const json::value& value, std::string_view key) {
  expect(value, key, json::kind::array);
  return value.get_array();
}

std::vector<std::string> texts_or_empty(const Video& video, std::string_view key) {
  std::vector<std::string> out;
  const json::value* value = member(video, key);
  if (!value) return out;
  // An element of the wrong kind is reported under the list's key, and one such element fails the
  // whole list.
  for (const json::value& element : list_of(*value, key)) out.emplace_back(text_of(element, key));
  return out;
}

// Drops '-' and '_' and lowers the rest, so "LIVE_STREAM" and "Live-Stream" both become
// "livestream". The cast to unsigned char is needed because std::tolower is undefined for negative
// values, which bytes of non-ASCII text can be.
std::string folded(std::string_view name) {
  std::string out;
  for (const char c : name) {
    if (c == '-' || c == '_') continue;
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return out;
}

}  // namespace

std::string_view to_string(VideoType type) {
  switch (type) {
    case VideoType::Livestream: return "Livestream";
    case VideoType::Scheduled: return "Scheduled";
    // Leaves the switch for the return below, which also covers a value outside the enumerators.
    case VideoType::Video: break;
  }
  return "Video";
}

VideoType video_type(const Video& video) {
  const json::value* value = member(video, "videoType");
  if (!value) return VideoType::Video;
  const std::string name = folded(text_of(*value, "videoType"));
  if (name == "livestream") return VideoType::Livestream;
  if (name == "scheduled") return VideoType::Scheduled;
  return VideoType::Video;
}

std::optional<Time> premiere_timestamp(const Video& video) {
  // The type is tested first, so for other videos "published" is not read here and a malformed
  // date in it does no harm.
  if (video_type(video) != VideoType::Scheduled) return std::nullopt;
  const json::value* value = member(video, "published");
  if (!value) return std::nullopt;
  return parse_rfc3339(text_of(*value, "published"));
}

std::string ucid(const Video& video) { return text_or_empty(video, "ucid"); }

bool comments(const Video& video) { return flag_of(required(video, "commentsEnabled"), "commentsEnabled"); }

std::string title(const Video& video) { return text_or_empty(video, "title"); }
std::string author(const Video& video) { return text_or_empty(video, "author"); }
std::string description(const Video& video) { return text_or_empty(video, "description"); }
std::string description_html(const Video& video) { return text_or_empty(video, "descriptionHtml"); }
std::string short_description(const Video& video) { return text_or_empty(video, "shortDescription"); }
std::string genre(const Video& video) { return text_or_empty(video, "genre"); }
std::string license(const Video& video) { return text_or_empty(video, "license"); }
std::string author_thumbnail(const Video& video) { return text_or_empty(video, "authorThumbnail"); }
std::string sub_count_text(const Video& video) { return text_or_empty(video, "subCountText"); }

// Absence stays distinct from an empty text here, unlike in the text readers above.
std::optional<std::string> reason(const Video& video) {
  const json::value* value = member(video, "reason");
  if (!value) return std::nullopt;
  return std::string(text_of(*value, "reason"));
}

std::int64_t views(const Video& video) { return integer_or_zero(video, "views"); }
std::int64_t likes(const Video& video) { return integer_or_zero(video, "likes"); }

std::int32_t length_seconds(const Video& video) {
  // The number is read as 64 bits and narrowed only after a range check: 2147483648 gives 0
  // instead of wrapping to a negative length.
  const std::int64_t seconds = integer_or_zero(video, "lengthSeconds");
  if (seconds < std::numeric_limits<std::int32_t>::min() || seconds > std::numeric_limits<std::int32_t>::max())
    return 0;
  return static_cast<std::int32_t>(seconds);
}

bool is_listed(const Video& video) { return flag_or_false(video, "isListed"); }
bool is_family_friendly(const Video& video) { return flag_or_false(video, "isFamilyFriendly"); }
bool author_verified(const Video& video) { return flag_or_false(video, "authorVerified"); }
bool post_live_dvr(const Video& video) { return flag_of(required(video, "isPostLiveDvr"), "isPostLiveDvr"); }

std::vector<std::string> keywords(const Video& video) { return texts_or_empty(video, "keywords"); }
std::vector<std::string> allowed_regions(const Video& video) { return texts_or_empty(video, "allowedRegions"); }

std::optional<std::string_view> RelatedVideo::find(std::string_view key) const {
  const json::value* value = fields_->if_contains(key);
  if (!value) return std::nullopt;
  // get_string does not check the kind. related_videos has done so for the records it makes;
  // whoever constructs a RelatedVideo directly must ensure that its values are texts.
  return std::string_view(value->get_string());
}

std::string_view RelatedVideo::at(std::string_view key) const {
  const std::optional<std::string_view> text = find(key);
  if (!text) throw std::out_of_range("no \"" + std::string(key) + "\" in a related video");
  return *text;
}

std::vector<RelatedVideo> related_videos(const Video& video) {
  std::vector<RelatedVideo> out;
  const json::value* value = member(video, "relatedVideos");
  if (!value) return out;
  const json::array& list = list_of(*value, "relatedVideos");
  out.reserve(list.size());
  for (const json::value& element : list) {
    // An element that is no object is reported under "relatedVideos", whereas a bad value inside
    // one is reported under its own key.
    expect(element, "relatedVideos", json::kind::object);
    // Every value is checked here, so that the record reads its texts without checks.
    for (const auto& entry : element.get_object()) text_of(entry.value(), entry.key());
    // The record keeps a pointer to this object, not a copy, so the list must not outlive the
    // document or its changes.
    out.emplace_back(element.get_object());
  }
  return out;
}

std::vector<VideoMusic> music(const Video& video) {
  std::vector<VideoMusic> out;
  // Unlike the related videos, the texts are copied, so the result is independent of the document.
  for (const json::value& element : list_of(required(video, "music"), "music")) {
    out.push_back({std::string(Json::as_string(element, "song")), std::string(Json::as_string(element, "album")),
                   std::string(Json::as_string(element, "artist")), std::string(Json::as_string(element, "license"))});
  }
  return out;
}

Time published(const Video& video) {
  const json::value* value = member(video, "published");
  // Without a date, the result differs from one call to the next.
  if (!value) return current_time();
  // Takes only the date, while premiere_timestamp reads the same key with its time of day.
  return parse_utc_date(text_of(*value, "published"));
}

std::optional<std::string> genre_url(const Video& video) {
  const json::value& value = required(video, "genreUcid");
  // The kind is tested directly instead of through text_of, because a null here is an ordinary "no
  // channel" and must not raise an error.
  if (!value.is_string()) return std::nullopt;
  return "/channel/" + std::string(value.get_string());
}

}  // namespace Pavona::Videos
