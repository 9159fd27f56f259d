/*
 * Builds an MPEG-DASH manifest as XML from JSON stream descriptions, and replaces the BaseURL
 * texts of a manifest that already exists. write_dash_manifest sorts pointers to the audio and
 * video formats, skips those it leaves out, and passes the rest to audio_set or
 * video_representation, which share one Xml::Writer and both finish their Representation through
 * segment_base. The member helpers read JSON strictly and throw, so one bad stream ends the whole
 * manifest instead of leaving a gap in it. Start and end calls must stay paired, because nesting
 * alone decides where an element lands. rewrite_base_urls uses none of this and works on plain
 * text.
 */
#include "server/web/media/dash_manifest.hpp"

#include "lib/json/error.hpp"
#include "lib/json/lookup.hpp"
#include "lib/json/writer.hpp"
#include "lib/regex/pattern.hpp"
#include "lib/xml/writer.hpp"
#include "server/base/text/text_errors.hpp"

#include <boost/json/value.hpp>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <set>
#include <stdexcept>
#include <utility>

namespace Pavona::Media {

namespace {

namespace json = boost::json;

// The reference points into `format` and is good only while that object lives unchanged. A key
// present with a null value is returned like any other; text_member and int_member then reject it
// by its kind.
const json::value& member(const json::object& format, std::string_view key) {
  const json::value* value = format.if_contains(key);
  if (!value) throw Json::MissingMember(key);
  return *value;
}

std::string_view text_member(const json::object& format, std::string_view key) {
  const json::value& value = member(format, key);
  if (!value.is_string()) throw Json::TypeError(key, json::kind::string, value.kind());
  return value.get_string();
}

// Boost.JSON's parser picks uint64 only for an integer too large for int64, hence the overflow
// error for that kind. Nothing is converted: 30.0 and the text "30" are both a TypeError.
std::int64_t int_member(const json::object& format, std::string_view key) {
  const json::value& value = member(format, key);
  if (value.is_int64()) return value.get_int64();
  if (value.is_uint64()) throw ArithmeticOverflow();
  throw Json::TypeError(key, json::kind::int64, value.kind());
}

// The check has to come before the cast: 3000000000 fits int64 but lies above 2147483647, so it
// throws instead of turning into another number.
std::int32_t int32_member(const json::object& format, std::string_view key) {
  const std::int64_t value = int_member(format, key);
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
    throw ArithmeticOverflow();
  return static_cast<std::int32_t>(value);
}

// A value as the format writes it: a text without its quotes, anything else as JSON.
std::string as_written(const json::value& value) {
  if (value.is_string()) return std::string(value.get_string());
  return Json::write(value);
}

// Bounds may be texts or numbers: a start of "0" and an end of 740 give "0-740".
std::string range_text(const json::object& format, std::string_view key) {
  const json::value& range = member(format, key);
  return as_written(Json::at(range, "start")) + "-" + as_written(Json::at(range, "end"));
}

// The codecs parameter of a MIME type such as `video/mp4; codecs="avc1.4d401f"`.
std::string codecs_of(std::string_view mime_type) {
  const std::size_t at = mime_type.find("codecs=");
  if (at == std::string_view::npos) throw std::invalid_argument("No codecs in the MIME type of a stream");
  // 7 is the length of "codecs=". All the text after it is taken, so a quoted list such as
  // "avc1.4d401f, mp4a.40.2" stays whole and loses only its outer quotes.
  std::string_view codecs = mime_type.substr(at + 7);
  while (!codecs.empty() && codecs.front() == '"') codecs.remove_prefix(1);
  while (!codecs.empty() && codecs.back() == '"') codecs.remove_suffix(1);
  return std::string(codecs);
}

// A SegmentBase needs both byte ranges, one for the initialization data and one for the segment
// index. Only their presence is tested here; reading them is left to range_text.
bool has_ranges(const json::object& format) { return format.contains("indexRange") && format.contains("initRange"); }

// Sorted ascending by `key`, equal keys in list order, then the whole reversed.
template <class Key>
std::vector<const json::object*> descending(const std::vector<json::object>& formats, Key key) {
  using KeyType = decltype(key(formats.front()));
  // Each key is computed once, before sorting, and for every format, so a stream the caller would
  // skip later still throws when its key is missing. The pointers refer into `formats`, which must
  // outlive the result and not be resized.
  std::vector<std::pair<KeyType, const json::object*>> keyed;
  keyed.reserve(formats.size());
  for (const json::object& format : formats) keyed.emplace_back(key(format), &format);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<const json::object*> out;
  // Walking backwards reverses ties too: with bitrates A 128, B 256, C 128 the sort gives A, C, B
  // and the result is B, C, A. A descending comparator would give B, A, C instead.
  for (auto it = keyed.rbegin(); it != keyed.rend(); ++it) out.push_back(it->second);
  return out;
}

// Call this last inside an open Representation: the DASH schema places BaseURL and SegmentBase
// after descriptors such as AudioChannelConfiguration.
void segment_base(Xml::Writer& xml, const json::object& format) {
  xml.element("BaseURL", text_member(format, "url"));
  xml.start_element("SegmentBase");
  xml.attribute("indexRange", range_text(format, "indexRange"));
  xml.start_element("Initialization");
  xml.attribute("range", range_text(format, "initRange"));
  xml.end_element();
  xml.end_element();
}

void audio_set(Xml::Writer& xml, const json::object& format, int id) {
  static const json::object kNoTrack;
  const json::value* track_value = format.if_contains("audioTrack");
  // An audioTrack that is absent, null or no object becomes an empty one, so the lookups below
  // fall back to "und", the position and "Unknown". kNoTrack is static so that the reference
  // always has a living object behind it.
  const json::object& track = track_value && track_value->is_object() ? track_value->get_object() : kNoTrack;

  std::string lang = "und";
  if (track.contains("id")) {
    const std::string_view track_id = text_member(track, "id");
    // "en.4" gives "en"; an id without a dot is kept whole, since substr accepts npos as its
    // length.
    lang = std::string(track_id.substr(0, track_id.find('.')));
  }
  // Without a flag the first set written, which has the highest bitrate, counts as the default. A
  // flag that is present decides alone, and a null one throws.
  bool is_default = id == 0;
  if (const json::value* flag = track.if_contains("audioIsDefault")) {
    if (!flag->is_bool()) throw Json::TypeError("audioIsDefault", json::kind::bool_, flag->kind());
    is_default = flag->get_bool();
  }
  const json::value* name = track.if_contains("displayName");
  const std::string display_name = name ? as_written(*name) : "Unknown";

  const std::string codecs = codecs_of(text_member(format, "mimeType"));
  const std::string bitrate = as_written(member(format, "bitrate"));
  const std::int32_t bandwidth = int32_member(format, "bitrate");
  const std::string itag = as_written(member(format, "itag"));
  // Called only for its throw: a bad "url" is reported before this set's first element is started.
  // segment_base reads the value again.
  text_member(format, "url");

  xml.start_element("AdaptationSet");
  xml.attribute("id", std::to_string(id));
  xml.attribute("mimeType", "audio/mp4");
  xml.attribute("startWithSAP", "1");
  xml.attribute("subsegmentAlignment", "true");
  xml.attribute("label", display_name + " [" + bitrate + "k]");
  xml.attribute("lang", lang);

  xml.start_element("Role");
  xml.attribute("schemeIdUri", "urn:mpeg:dash:role:2011");
  xml.attribute("value", is_default ? "main" : "alternate");
  xml.end_element();

  xml.start_element("Representation");
  xml.attribute("id", itag);
  xml.attribute("codecs", codecs);
  xml.attribute("bandwidth", std::to_string(bandwidth));
  xml.start_element("AudioChannelConfiguration");
  xml.attribute("schemeIdUri", "urn:mpeg:dash:23003:3:audio_channel_configuration:2011");
  xml.attribute("value", "2");
  xml.end_element();
  segment_base(xml, format);
  xml.end_element();

  xml.end_element();
}

// `height` arrives already rounded by display_height while the width is the stream's own, so a
// 1920 by 1038 stream is written as 1920 by 1080.
void video_representation(Xml::Writer& xml, const json::object& format, std::int32_t height) {
  const std::string codecs = codecs_of(text_member(format, "mimeType"));
  const std::int32_t bandwidth = int32_member(format, "bitrate");
  const std::int32_t itag = int32_member(format, "itag");
  const std::int32_t width = int32_member(format, "width");
  const std::string fps = as_written(member(format, "fps"));
  text_member(format, "url");

  xml.start_element("Representation");
  xml.attribute("id", std::to_string(itag));
  xml.attribute("codecs", codecs);
  xml.attribute("width", std::to_string(width));
  xml.attribute("height", std::to_string(height));
  xml.attribute("startWithSAP", "1");
  xml.attribute("maxPlayoutRate", "1");
  xml.attribute("bandwidth", std::to_string(bandwidth));
  xml.attribute("frameRate", fps);
  segment_base(xml, format);
  xml.end_element();
}

bool mime_starts(const json::object& format, std::string_view prefix) {
  return text_member(format, "mimeType").starts_with(prefix);
}

const Regex::Pattern& base_url_element() {
  static const Regex::Pattern pattern("<BaseURL>([^<]+)</BaseURL>");
  return pattern;
}

// One pass, and decoded characters are not looked at again: "&amp;lt;" becomes "&lt;" and not "<".
// An ampersand that starts none of the listed entities is copied as it is.
std::string xml_unescaped(std::string_view text) {
  static const std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    bool replaced = false;
    if (text.front() == '&') {
      for (const auto& [entity, c] : kEntities) {
        if (text.starts_with(entity)) {
          out += c;
          text.remove_prefix(entity.size());
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) {
      out += text.front();
      text.remove_prefix(1);
    }
  }
  return out;
}

// Quotes stay as they are because the result is used as element text; it would not do for an
// attribute value.
std::string xml_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::int32_t display_height(std::int64_t height) {
  std::int32_t best = kDisplayHeights[0];
  std::int64_t best_distance = std::llabs(height - best);
  for (std::int32_t candidate : kDisplayHeights) {
    const std::int64_t distance = std::llabs(height - candidate);
    // The strict comparison keeps the earlier, larger height on a tie: 900 is 180 away from both
    // 1080 and 720 and gives 1080.
    if (distance < best_distance) {
      best = candidate;
      best_distance = distance;
    }
  }
  return best;
}

std::string write_dash_manifest(const DashStreams& streams) {
  const auto audio = descending(streams.audio, [](const json::object& f) { return int_member(f, "bitrate"); });
  // Pairs compare by width first and by frame rate only when the widths are equal, so 1920 at 60
  // comes before 1920 at 30, and both before 1280 at 60.
  const auto video = descending(
      streams.video, [](const json::object& f) { return std::pair(int_member(f, "width"), int_member(f, "fps")); });

  Xml::Writer xml(Xml::WriterOptions{.indent = true, .declaration = true});
  xml.start_element("MPD");
  xml.attribute("xmlns", "urn:mpeg:dash:schema:mpd:2011");
  xml.attribute("profiles", "urn:mpeg:dash:profile:full:2011");
  xml.attribute("minBufferTime", "PT1.5S");
  xml.attribute("type", "static");
  xml.attribute("mediaPresentationDuration", "PT" + std::to_string(streams.length_seconds) + "S");
  xml.start_element("Period");

  // Grows only when a set is written, so ids have no gaps: two audio sets take 0 and 1, and the
  // video set takes 2.
  int id = 0;
  for (const json::object* format : audio) {
    if (!mime_starts(*format, "audio/mp4") || !has_ranges(*format)) continue;
    audio_set(xml, *format, id);
    ++id;
  }

  const bool any_mp4 =
      std::any_of(video.begin(), video.end(), [](const json::object* f) { return mime_starts(*f, "video/mp4"); });
  if (any_mp4) {
    xml.start_element("AdaptationSet");
    xml.attribute("id", std::to_string(id));
    xml.attribute("mimeType", "video/mp4");
    xml.attribute("startWithSAP", "1");
    xml.attribute("subsegmentAlignment", "true");
    xml.attribute("scanType", "progressive");
    std::set<std::int32_t> used_heights;
    for (const json::object* format : video) {
      if (!mime_starts(*format, "video/mp4") || !has_ranges(*format)) continue;
      const std::int32_t height = display_height(int32_member(*format, "height"));
      // The set is filled only when unique_res is on. As `video` is sorted, the stream that keeps
      // a height is the first in that order, for example the 60 frame version ahead of the 30
      // frame one.
      if (streams.unique_res && !used_heights.insert(height).second) continue;
      video_representation(xml, *format, height);
    }
    xml.end_element();
  }

  xml.end_element();
  xml.end_element();
  return xml.finish();
}

std::string rewrite_base_urls(std::string_view manifest, const std::function<std::string(std::string_view)>& rewrite) {
  // The element's text is XML: entities are undone before the URL is rewritten and the
  // result is escaped again, so a rewritten query's "&" cannot break the document.
  return base_url_element().replace_all(manifest, [&](const Regex::Match& match) {
    return "<BaseURL>" + xml_escaped(rewrite(xml_unescaped(match[1]))) + "</BaseURL>";
  });
}

}  // namespace Pavona::Media
