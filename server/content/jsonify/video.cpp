/*
 * Writes the JSON object of one video, with its thumbnails, streams, captions and related videos.
 * The public overloads end in the one taking KeptParts, which either runs write_video straight
 * into the caller's builder or replays a kept answer. That answer is made by running write_video
 * once with marks at the age texts and cutting the result there; write_kept then fills the gaps
 * for the present time and locale. The slots in KeptParts belong to the caller and must be used
 * for one video, `proxy` and base, because nothing here checks that they match.
 */
#include "server/content/jsonify/video.hpp"

#include "lib/json/builder.hpp"
#include "lib/json/error.hpp"
#include "lib/json/format.hpp"
#include "lib/json/lookup.hpp"
#include "lib/percent/percent.hpp"
#include "lib/regex/pattern.hpp"
#include "server/base/text/integers.hpp"
#include "server/base/text/text_errors.hpp"
#include "server/content/jsonify/item_values.hpp"
#include "server/content/jsonify/storyboards.hpp"
#include "server/content/videos/captions.hpp"
#include "server/content/videos/formats.hpp"
#include "server/content/videos/proxy_video_url.hpp"
#include "server/content/videos/rfc3339.hpp"
#include "server/content/videos/video_accessors.hpp"
#include "server/content/videos/video_streams.hpp"

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>

namespace Pavona::JSONify::APIv1 {

namespace {

namespace json = boost::json;

// The platform's origin of HLS manifests, which "hlsUrl" swaps for the server's own.
constexpr std::string_view kHlsManifestOrigin = "https://manifest.googlevideo.com";

// `quality` is the label in the answer and `file` the image's name before ".jpg"; the two differ
// for some kinds.
struct ThumbnailKind {
  std::string_view quality;
  std::string_view file;
  int width;
  int height;
};

// The order here is the order in the answer. The compact form of thumbnails writes these names
// without escaping, so they must hold no quote, backslash or control character.
constexpr std::array<ThumbnailKind, 9> kThumbnailKinds{{
    {"maxres", "maxres", 1280, 720},
    {"maxresdefault", "maxresdefault", 1280, 720},
    {"sddefault", "sddefault", 640, 480},
    {"high", "hqdefault", 480, 360},
    {"medium", "mqdefault", 320, 180},
    {"default", "default", 120, 90},
    {"start", "1", 120, 90},
    {"middle", "2", 120, 90},
    {"end", "3", 120, 90},
}};

// Unlike avatar_size_pattern this needs a '-' after the digits: with the prefix "s" and the suffix
// "-", "s88-c" becomes "s32-c".
const Regex::Pattern& related_avatar_size_pattern() {
  static const Regex::Pattern pattern(R"(s\d+-)");
  return pattern;
}

// Without a default case a compiler can warn about a new enumerator; until it gets a case it reads
// as "video".
std::string_view type_name(Videos::VideoType type) {
  switch (type) {
    case Videos::VideoType::Livestream: return "livestream";
    case Videos::VideoType::Scheduled: return "scheduled";
    case Videos::VideoType::Video: break;
  }
  return "video";
}

// A JSON text as its characters; any other value as JSON prints it.
std::string printed(const json::value& value) {
  // So the text "740" and the number 740 come out alike, without quotes.
  if (value.is_string()) return std::string(value.get_string());
  return json::serialize(value);
}

// The members of a stream its entry is written from, found in one pass over the stream. Looked
// up one by one, each lookup hashed its key or compared it with the stream's keys, and the
// lookups took a fifth of the answer's time.
struct StreamMembers {
  // Null means the member is absent; a member whose value is JSON null has a pointer. The pointers
  // lead into the stream's own object and hold as long as it is not changed.
  const json::value* url = nullptr;
  const json::value* itag = nullptr;
  const json::value* mime_type = nullptr;
  const json::value* quality = nullptr;
  const json::value* bitrate = nullptr;
  const json::value* init_range = nullptr;
  const json::value* index_range = nullptr;
  const json::value* content_length = nullptr;
  const json::value* last_modified = nullptr;
  const json::value* projection_type = nullptr;
  const json::value* fps = nullptr;
  const json::value* width = nullptr;
  const json::value* height = nullptr;
  const json::value* target_duration = nullptr;
  const json::value* max_dvr_duration = nullptr;
  const json::value* audio_quality = nullptr;
  const json::value* audio_sample_rate = nullptr;
  const json::value* audio_channels = nullptr;
  const json::value* color_info = nullptr;
  const json::value* caption_track = nullptr;
};

// Where members_of keeps the member named `key`, or nullptr for a member not written. Cases by
// the key's length, so that each key is compared with one or two names of known length.
const json::value** slot_of(StreamMembers& found, std::string_view key) {
  // A new member needs a field above and a comparison under the case of its exact length; under
  // another length it would not be found.
  switch (key.size()) {
    case 3: return key == "url" ? &found.url : key == "fps" ? &found.fps : nullptr;
    case 4: return key == "itag" ? &found.itag : nullptr;
    case 5: return key == "width" ? &found.width : nullptr;
    case 6: return key == "height" ? &found.height : nullptr;
    case 7: return key == "bitrate" ? &found.bitrate : key == "quality" ? &found.quality : nullptr;
    case 8: return key == "mimeType" ? &found.mime_type : nullptr;
    case 9: return key == "initRange" ? &found.init_range : key == "colorInfo" ? &found.color_info : nullptr;
    case 10: return key == "indexRange" ? &found.index_range : nullptr;
    case 12:
      return key == "lastModified"   ? &found.last_modified
             : key == "audioQuality" ? &found.audio_quality
             : key == "captionTrack" ? &found.caption_track
                                     : nullptr;
    case 13:
      return key == "contentLength" ? &found.content_length : key == "audioChannels" ? &found.audio_channels : nullptr;
    case 14: return key == "projectionType" ? &found.projection_type : nullptr;
    case 15: return key == "audioSampleRate" ? &found.audio_sample_rate : nullptr;
    case 17:
      return key == "targetDurationSec"   ? &found.target_duration
             : key == "maxDvrDurationSec" ? &found.max_dvr_duration
                                          : nullptr;
    default: return nullptr;
  }
}

// Members without a slot are passed over, so unknown ones do no harm.
StreamMembers members_of(const json::object& stream) {
  StreamMembers found;
  for (const json::key_value_pair& member : stream) {
    if (const json::value** slot = slot_of(found, member.key())) *slot = &member.value();
  }
  return found;
}

// Raises for an absent member only; a JSON null passes and is left to the caller.
const json::value& required(const json::value* value, std::string_view key) {
  if (!value) throw Json::MissingMember(key);
  return *value;
}

// The range is checked before narrowing: 2147483648 raises ArithmeticOverflow and does not wrap to
// a negative number.
std::int32_t int32_of(const json::value* value, std::string_view key) {
  const std::int64_t wide = Json::as_int64(required(value, key));
  if (wide < std::numeric_limits<std::int32_t>::min() || wide > std::numeric_limits<std::int32_t>::max())
    throw ArithmeticOverflow();
  return static_cast<std::int32_t>(wide);
}

// The view points into the document, so it must not outlive it.
std::string_view text_of(const json::value* value, std::string_view key) {
  const json::value& text = required(value, key);
  if (!text.is_string()) throw Json::TypeError(key, json::kind::string, text.kind());
  return text.get_string();
}

// Only absence reads as false; a value of another type raises TypeError.
bool flag_or_false(const Video& video, std::string_view key) {
  const json::value* value = video.info.if_contains(key);
  if (!value) return false;
  if (!value->is_bool()) throw Json::TypeError(key, json::kind::bool_, value->kind());
  return value->get_bool();
}

// A start of 0 and an end of 740 give "0-740", whether they are stored as numbers or as texts.
std::string range_text(const json::value& range) {
  return printed(Json::at(range, "start")) + "-" + printed(Json::at(range, "end"));
}

// A metadata value: a number when it is an integer, its text otherwise.
void metadata_value(Json::Builder& json, const json::value& value) {
  // Boost.JSON keeps an integer above the int64 range as uint64, so both kinds are tested. A
  // fraction goes the other way and is written as text.
  if (value.is_int64() || value.is_uint64()) {
    json.value(value);
  } else {
    json.value(printed(value));
  }
}

// The keys that muxed and adaptive streams share, from "fps" to "encoding".
void picture_and_codec(Json::Builder& json, const StreamMembers& stream) {
  // Kept beyond its own field because the quality label below uses it too.
  std::optional<std::int32_t> fps;
  if (stream.fps) {
    fps = int32_of(stream.fps, "fps");
    json.field("fps", *fps);
  }
  // Both sides are needed for these three fields; with one missing, none of them is written.
  if (stream.width && stream.height) {
    const std::int32_t width = int32_of(stream.width, "width");
    const std::int32_t height = int32_of(stream.height, "height");
    json.field("size", std::to_string(width) + "x" + std::to_string(height));
    json.field("resolution", std::to_string(height) + "p");
    // The label takes the shorter side, "resolution" the height: an upright 1080x1920 stream at 60
    // fps has the resolution "1920p" and the label "1080p60". At 30 fps or less the rate is left
    // off.
    std::string label = std::to_string(std::min(width, height)) + "p";
    if (fps && *fps > 30) label += std::to_string(*fps);
    json.field("qualityLabel", label);
  }
  // The itag is required even for a stream without a picture size. One that the table does not
  // know gets neither "container" nor "encoding".
  if (const json::object* metadata = Videos::Formats::itag_to_metadata(required(stream.itag, "itag"))) {
    json.key("container");
    metadata_value(json, Json::at(*metadata, "ext"));
    json.key("encoding");
    const json::value* codec = metadata->if_contains("vcodec");
    // The video codec wins where the table has one; entries without it, such as audio formats,
    // fall back to "acodec".
    metadata_value(json, codec ? *codec : Json::at(*metadata, "acodec"));
  }
}

// The stream's address, relayed with `proxy`; empty for a stream the platform gives no address
// for (it serves it only through its own adaptive protocol), which the lists leave out, as
// nobody could play it.
std::string stream_url(const StreamMembers& stream, bool proxy, std::string_view public_base) {
  // A missing "url" raises, while an empty one is passed on for the callers to skip.
  std::string_view url = text_of(stream.url, "url");
  if (proxy && !url.empty()) return HttpServer::Utils::proxy_video_url(url, std::nullopt, public_base);
  return std::string(url);
}

void texts(Json::Builder& json, std::string_view key, const std::vector<std::string>& list) {
  auto array = json.array(key);
  for (const std::string& text : list) json.value(text);
}

// The value keeps its JSON type, so a text stays a text and an object is written whole.
void copied(Json::Builder& json, std::string_view key, const json::value& value) {
  json.key(key);
  json.value(value);
}

void copy_if_present(Json::Builder& json, std::string_view key, const json::value* value) {
  if (value) copied(json, key, *value);
}

// The order of these calls is the order of the keys in the answer. Optional members are left out
// when absent, except "clen" and "lmt", which have substitutes.
void adaptive_format(Json::Builder& json, const json::value& stream_value, bool proxy, std::string_view public_base,
                     std::string_view built_at) {
  const StreamMembers stream = members_of(stream_value.get_object());
  const std::string url = stream_url(stream, proxy, public_base);
  // Checked before the object is opened, so a skipped stream leaves no empty entry behind.
  if (url.empty()) return;
  auto entry = json.object();
  if (stream.init_range) json.field("init", range_text(*stream.init_range));
  if (stream.index_range) json.field("index", range_text(*stream.index_range));
  // Written as text, as "itag" is, though the stream holds a number; int32_of still checks the
  // type and range.
  if (stream.bitrate) json.field("bitrate", std::to_string(int32_of(stream.bitrate, "bitrate")));
  json.field("url", url);
  json.field("itag", std::to_string(int32_of(stream.itag, "itag")));
  copied(json, "type", required(stream.mime_type, "mimeType"));
  if (stream.content_length) {
    copied(json, "clen", *stream.content_length);
  } else {
    // A text like the real lengths, so the field does not change its type.
    json.field("clen", "-1");
  }
  if (stream.last_modified) {
    copied(json, "lmt", *stream.last_modified);
  } else {
    json.field("lmt", built_at);
  }
  copied(json, "projectionType", required(stream.projection_type, "projectionType"));
  picture_and_codec(json, stream);
  if (stream.target_duration) json.field("targetDurationSec", int32_of(stream.target_duration, "targetDurationSec"));
  if (stream.max_dvr_duration) json.field("maxDvrDurationSec", int32_of(stream.max_dvr_duration, "maxDvrDurationSec"));
  copy_if_present(json, "audioQuality", stream.audio_quality);
  // The stream holds this as text and the answer as a number: "44100" becomes 44100.
  if (stream.audio_sample_rate)
    json.field("audioSampleRate", to_int32(text_of(stream.audio_sample_rate, "audioSampleRate")));
  copy_if_present(json, "audioChannels", stream.audio_channels);
  copy_if_present(json, "colorInfo", stream.color_info);
  copy_if_present(json, "captionTrack", stream.caption_track);
}

// Differs from adaptive_format in that "quality" is required and an absent length or modification
// time is simply left out.
void format_stream(Json::Builder& json, const json::value& stream_value, bool proxy, std::string_view public_base) {
  const StreamMembers stream = members_of(stream_value.get_object());
  const std::string url = stream_url(stream, proxy, public_base);
  if (url.empty()) return;
  auto entry = json.object();
  json.field("url", url);
  json.field("itag", std::to_string(int32_of(stream.itag, "itag")));
  copied(json, "type", required(stream.mime_type, "mimeType"));
  copied(json, "quality", required(stream.quality, "quality"));
  if (stream.bitrate) json.field("bitrate", std::to_string(int32_of(stream.bitrate, "bitrate")));
  // The size of the file, which the desktop application shows for an offline copy.
  if (stream.content_length) copied(json, "clen", *stream.content_length);
  picture_and_codec(json, stream);
}

// The appended "000" turns milliseconds into microseconds: an `updated` 1500 ms after the epoch
// gives "1500000".
void adaptive_formats(Json::Builder& json, const Video& video, const KeptParts& kept, bool proxy,
                      std::string_view base) {
  auto list = json.array();
  // A stream without its modification time is given the time the document was built, in
  // the platform's microsecond form, so that every answer from one stored row is the same.
  const std::string built_at =
      std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(video.updated.time_since_epoch()).count()) +
      "000";
  // The order is worked out here only when none was kept. Either list holds pointers into the
  // document of `video`, so a kept order must come from this same video.
  const std::vector<const json::value*> ordered =
      kept.adaptive_order ? std::vector<const json::value*>{} : Videos::adaptive_fmts_in_place(video);
  for (const json::value* stream : kept.adaptive_order ? *kept.adaptive_order : ordered)
    adaptive_format(json, *stream, proxy, base, built_at);
}

void format_streams(Json::Builder& json, const Video& video, bool proxy, std::string_view base) {
  auto list = json.array();
  for (const json::value* stream : Videos::fmt_stream_in_place(video)) format_stream(json, *stream, proxy, base);
}

// For members a related video must have; absence raises MissingMember with the key's name.
std::string_view required_entry(const Videos::RelatedVideo& related, std::string_view key) {
  const std::optional<std::string_view> found = related.find(key);
  if (!found) throw Json::MissingMember(std::string(key));
  return *found;
}

// Absence is written as null, so the key is there in both cases.
void optional_text(Json::Builder& json, std::string_view key, const std::optional<std::string_view>& value) {
  json.key(key);
  if (value) {
    json.value(*value);
  } else {
    json.null();
  }
}

// An empty text counts as blank too, as nothing is found in it.
bool blank(std::string_view text) { return text.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos; }

// Where the "publishedText" values of an answer being kept go: each value's place in `out`, the
// text the builder writes into, and the time it is made from.
struct PublishedMarks {
  // An offset, not a pointer, because the text may move in memory as it grows.
  struct Mark {
    std::size_t at;
    Time published;
  };
  // Must be the very string the builder writes into, or the offsets mean nothing.
  const std::string& out;
  std::vector<Mark> marks;
};

// "publishedText" of `published` (an empty text for none); with `marks`, an empty text whose
// place is marked for the published text to be written there later.
void published_field(Json::Builder& json, std::string_view locale, std::optional<Time> published,
                     PublishedMarks* marks) {
  json.key("publishedText");
  // The place is taken after the key and before the value, so it is where the opening quote goes.
  // Without a time the empty text is final and needs no mark.
  if (marks && published) {
    marks->marks.push_back({marks->out.size(), *published});
    json.value("");
    return;
  }
  json.value(published ? published_text(locale, *published) : std::string{});
}

void related_video(Json::Builder& json, const Videos::RelatedVideo& related, std::string_view locale,
                   std::string_view public_base, PublishedMarks* marks) {
  const std::optional<std::string_view> id = related.find("id");
  // Leaves before the object is opened, so an entry without an id adds nothing to the list.
  if (!id) return;
  auto object = json.object();
  json.field("videoId", *id);
  json.field("title", required_entry(related, "title"));
  json.key("videoThumbnails");
  thumbnails(json, *id, public_base);
  json.field("author", required_entry(related, "author"));
  const std::optional<std::string_view> ucid = related.find("ucid");
  // Without a channel id this is the bare "/channel/", while "authorId" is null.
  json.field("authorUrl", "/channel/" + std::string(ucid.value_or("")));
  optional_text(json, "authorId", ucid);
  // Related videos store their values as text, so the flag is compared with the word; anything but
  // "true" gives false.
  json.field("authorVerified", required_entry(related, "author_verified") == "true");
  if (const std::optional<std::string_view> thumbnail = related.find("author_thumbnail")) {
    json.key("authorThumbnails");
    author_thumbnails(json, *thumbnail, related_avatar_size_pattern(), "s", "-");
  }
  // A stored length too large for its type reads as none, as an absent one does.
  json.key("lengthSeconds");
  const std::optional<std::string_view> length = related.find("length_seconds");
  if (const std::optional<std::int32_t> seconds = length ? int32_within(*length) : std::nullopt) {
    json.value(*seconds);
  } else {
    json.null();
  }
  optional_text(json, "viewCountText", related.find("short_view_count"));
  const std::optional<std::string_view> published = related.find("published");
  optional_text(json, "published", published);
  // A blank time is not parsed and gives an empty text, although "published" above still shows the
  // stored value.
  published_field(json, locale,
                  published && !blank(*published) ? std::optional(Videos::parse_rfc3339(*published)) : std::nullopt,
                  marks);
}

// Declared early because kept_answer calls it, while its definition further down needs the
// functions in between.
void write_video(const Video& video, Json::Builder& json, std::string_view locale, bool proxy, std::string_view base,
                 const KeptParts& kept, PublishedMarks* marks);

// The answer written with every "publishedText" marked, cut at the marks.
KeptAnswer kept_answer(const Video& video, const Json::WriteOptions& options, std::string_view locale, bool proxy,
                       std::string_view base, const KeptParts& kept) {
  // Declared before the marks and the builder, which both refer to it.
  std::string text;
  PublishedMarks marks{text, {}};
  {
    // The inner block ends the builder before the text is cut.
    Json::Builder json(text, options);
    write_video(video, json, locale, proxy, base, kept, &marks);
  }
  KeptAnswer answer;
  std::size_t from = 0;
  for (const PublishedMarks::Mark& mark : marks.marks) {
    // With a mark at 17 the first piece takes the characters 0 to 16, and the next one starts at
    // 19, past the two quotes of the empty text. The age text and what it was made for start empty
    // and are filled in by write_kept.
    answer.pieces.push_back(TimedPiece{text.substr(from, mark.at - from), mark.published, {}, {}, {}});
    from = mark.at + std::string_view("\"\"").size();
  }
  // What follows the last mark, or the whole text when there is none.
  answer.tail = text.substr(from);
  return answer;
}

// The kept answer with its published texts, each made again only where its locale or age
// changed since it was last made.
void write_kept(Json::Builder& json, KeptAnswer& answer, std::string_view locale) {
  // Gives the builder's own text to append to; raw_close must follow before the builder is used
  // again. The pieces are changed on the way, without a lock, so two threads must not write one
  // kept answer at once.
  std::string& text = json.raw_open();
  for (TimedPiece& piece : answer.pieces) {
    text += piece.head;
    const AgeStep age = age_step(piece.published);
    // Steps are compared, not times: as long as the step and the locale stay the same, the stored
    // text is used again without a translation.
    if (age != piece.text_age || locale != piece.text_locale) {
      piece.text = published_text(locale, age);
      piece.text_locale.assign(locale);
      piece.text_age = age;
    }
    // Brings its own quotes, which take the place of the two that kept_answer cut out.
    Json::append_string(text, piece.text, json.options().script_safe);
  }
  text += answer.tail;
  json.raw_close();
}

}  // namespace

// Writes the same nine entries in two ways, through the builder when indenting and as ready text
// when compact. A change to the fields or their order has to be made in both.
void thumbnails(Json::Builder& json, std::string_view id, std::string_view base) {
  const Json::WriteOptions& options = json.options();
  if (options.indent > 0) {
    auto list = json.array();
    std::string url;
    for (const ThumbnailKind& kind : kThumbnailKinds) {
      url.assign(base).append("/vi/").append(id).append("/").append(kind.file).append(".jpg");
      auto thumbnail = json.object();
      json.field("quality", kind.quality);
      json.field("url", url);
      json.field("width", kind.width);
      json.field("height", kind.height);
    }
    return;
  }
  // Every related video and search result has this list. Compact, its nine entries differ only
  // in their constant parts: the address up to the file name is escaped once and the list is
  // written as text, in buffers kept from one list to the next.
  thread_local std::string list, address, quoted;
  address.assign(base).append("/vi/").append(id).append("/");
  quoted.clear();
  Json::append_string(quoted, address, options.script_safe);
  // For an empty base and the id "abc" the quoted text is "/vi/abc/" with its quotes. Without the
  // last one, the file name and ".jpg" can follow, and the quote after ".jpg" closes the string.
  const std::string_view quoted_address(quoted.data(), quoted.size() - 1);  // without its closing quote
  list.assign("[");
  for (const ThumbnailKind& kind : kThumbnailKinds) {
    // Longer than the opening bracket means that an entry is already there.
    if (list.size() > 1) list += ',';
    list.append("{\"quality\":\"").append(kind.quality).append("\",\"url\":").append(quoted_address);
    list.append(kind.file).append(".jpg\",\"width\":");
    Json::append_int(list, kind.width);
    list.append(",\"height\":");
    Json::append_int(list, kind.height);
    list += '}';
  }
  list += ']';
  json.raw(list);
}

// Leaves the stream addresses as the platform gave them.
void video(const Video& video, Json::Builder& json, std::string_view locale, std::string_view public_base) {
  APIv1::video(video, json, locale, false, public_base);
}

// Without kept parts everything is made anew and nothing is stored.
void video(const Video& video, Json::Builder& json, std::string_view locale, bool proxy, std::string_view base) {
  APIv1::video(video, json, locale, proxy, base, KeptParts{});
}

void video(const Video& video, Json::Builder& json, std::string_view locale, bool proxy, std::string_view base,
           const KeptParts& kept) {
  // Kept text is compact, so an indenting builder takes the plain way.
  if (kept.answer && json.options().indent == 0) {
    // A document that fails is written the long way, failing where it always did.
    if (!*kept.answer) {
      // The attempt writes into a text of its own, so a failure leaves `json` untouched and the
      // slot empty; the next call tries again.
      try {
        *kept.answer = kept_answer(video, json.options(), locale, proxy, base, kept);
      } catch (const std::exception&) {
      }
    }
    if (*kept.answer) {
      write_kept(json, **kept.answer, locale);
      return;
    }
  }
  // Without marks the age texts are written in place, for the present time.
  write_video(video, json, locale, proxy, base, kept, nullptr);
}

namespace {

void write_video(const Video& video, Json::Builder& json, std::string_view locale, bool proxy, std::string_view base,
                 const KeptParts& kept, PublishedMarks* marks) {
  // Read before the object is opened: several fields below use these, and an error in them comes
  // before anything is written.
  const Videos::VideoType type = Videos::video_type(video);
  const std::vector<std::string> keywords = Videos::keywords(video);
  const std::optional<std::string> reason = Videos::reason(video);
  const Time published = Videos::published(video);

  auto object = json.object();
  json.field("type", type_name(type));
  json.field("title", Videos::title(video));
  json.field("videoId", video.id);
  // The document's own value, present only when it has one; `reason` above serves the "paid" test.
  if (const json::value* error = video.info.if_contains("reason")) copied(json, "error", *error);
  json.key("videoThumbnails");
  thumbnails(json, video.id, base);
  json.key("storyboards");
  // Kept levels must have been made for the same `base`, as their addresses may depend on it.
  if (kept.storyboards) {
    storyboards(json, video.id, *kept.storyboards);
  } else {
    video_storyboards(json, video, base);
  }
  json.field("description", Videos::description(video));
  json.field("descriptionHtml", Videos::description_html(video));
  json.field("published", unix_seconds(published));
  published_field(json, locale, published, marks);
  texts(json, "keywords", keywords);
  json.field("viewCount", Videos::views(video));
  json.field("likeCount", Videos::likes(video));
  json.field("dislikeCount", 0);
  json.field("paid", reason && reason->find("requires payment") != std::string::npos);
  // Matches the whole keyword, capitals included.
  json.field("premium", std::find(keywords.begin(), keywords.end(), "YouTube Red") != keywords.end());
  json.field("isFamilyFriendly", Videos::is_family_friendly(video));
  texts(json, "allowedRegions", Videos::allowed_regions(video));
  json.field("genre", Videos::genre(video));
  json.field("genreUrl", Videos::genre_url(video));
  json.field("author", Videos::author(video));
  const std::string ucid = Videos::ucid(video);
  json.field("authorId", ucid);
  json.field("authorUrl", "/channel/" + ucid);
  json.field("authorVerified", Videos::author_verified(video));
  json.key("authorThumbnails");
  author_thumbnails(json, Videos::author_thumbnail(video), avatar_size_pattern(), "=s", "");
  json.field("subCountText", Videos::sub_count_text(video));
  json.field("lengthSeconds", Videos::length_seconds(video));
  json.field("allowRatings", flag_or_false(video, "allowRatings"));
  json.field("rating", 0);
  json.field("isListed", Videos::is_listed(video));
  json.field("liveNow", type == Videos::VideoType::Livestream);
  json.field("isPostLiveDvr", Videos::post_live_dvr(video));
  json.field("isUpcoming", flag_or_false(video, "isUpcoming"));
  // A premiere time in the document of a video of another type is not shown.
  if (type == Videos::VideoType::Scheduled) {
    if (std::optional<Time> premiere = Videos::premiere_timestamp(video))
      json.field("premiereTimestamp", unix_seconds(*premiere));
  }
  // Streaming data that is not an object counts as absent, so "hlsUrl" is left out without an
  // error.
  if (const json::value* streaming = video.info.if_contains("streamingData"); streaming && streaming->is_object()) {
    if (const json::value* hls = streaming->get_object().if_contains("hlsManifestUrl")) {
      std::string url(Json::as_string(*hls));
      // The search goes on behind the inserted base, so it ends even if the base contains the
      // origin itself. An empty base removes the origin and leaves bare paths.
      for (std::size_t at = url.find(kHlsManifestOrigin); at != std::string::npos;
           at = url.find(kHlsManifestOrigin, at + base.size())) {
        url.replace(at, kHlsManifestOrigin.size(), base);
      }
      json.field("hlsUrl", url);
    }
  }
  json.field("dashUrl", std::string(base) + "/api/manifest/dash/id/" + video.id);
  // As with the kept answer, only compact text can be reused.
  if (kept.stream_lists && json.options().indent == 0) {
    // Written once, apart, then inserted as they are: the same bytes the lists write here.
    if (!*kept.stream_lists) {
      // Filled locally and moved into the slot after both lists succeeded, so an error in a stream
      // leaves no half-made pair there.
      StreamLists lists;
      {
        // Each builder lives in its own block and is finished before its text is used. It takes
        // the options of `json`, so the escaping agrees.
        Json::Builder part(lists.adaptive, json.options());
        adaptive_formats(part, video, kept, proxy, base);
      }
      {
        Json::Builder part(lists.progressive, json.options());
        format_streams(part, video, proxy, base);
      }
      *kept.stream_lists = std::move(lists);
    }
    json.key("adaptiveFormats");
    // Inserted as finished JSON, without being escaped again.
    json.raw((*kept.stream_lists)->adaptive);
    json.key("formatStreams");
    json.raw((*kept.stream_lists)->progressive);
  } else {
    json.key("adaptiveFormats");
    adaptive_formats(json, video, kept, proxy, base);
    json.key("formatStreams");
    format_streams(json, video, proxy, base);
  }
  {
    // The block closes the array; without it the next key would land inside the captions.
    auto list = json.array("captions");
    for (const Videos::Captions::Metadata& track : Videos::Captions::captions(video)) {
      auto caption = json.object();
      json.field("label", track.name);
      json.field("language_code", track.language_code);
      // The track's name is encoded, so a space or '&' in it does not break the query.
      json.field("url", "/api/v1/captions/" + video.id + "?label=" + Percent::form_encode(track.name));
    }
  }
  const std::vector<Videos::VideoMusic> music = Videos::music(video);
  // The key is missing altogether when there is no music, unlike the captions, whose array may be
  // empty.
  if (!music.empty()) {
    auto list = json.array("musicTracks");
    for (const Videos::VideoMusic& track : music) {
      auto entry = json.object();
      json.field("song", track.song);
      json.field("artist", track.artist);
      json.field("album", track.album);
      json.field("license", track.license);
    }
  }
  // Needs no block of its own: it is the last member, and the list is closed before `object`
  // because locals end in reverse order.
  auto list = json.array("recommendedVideos");
  // Passing `marks` on lets each related video with a time add its own gap to a kept answer.
  for (const auto& related : Videos::related_videos(video)) related_video(json, related, locale, base, marks);
}

}  // namespace

}  // namespace Pavona::JSONify::APIv1
