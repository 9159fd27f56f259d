/*
 * Reads a video's stream lists by passing around pointers into its own document; format objects
 * are copied only by the functions that return them by value. formats_in checks each element's
 * kind once, and the later steps rely on that when they call the unchecked get_object. sorted_by
 * then fixes the order, and the filters by "mimeType" walk the sorted list, so the video and audio
 * lists inherit it. The manifest and projection readers go straight to the document and involve no
 * sorting.
 */
#include "server/content/videos/video_streams.hpp"

#include "lib/json/error.hpp"
#include "server/base/text/text_errors.hpp"

#include <boost/json/value.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>

namespace Pavona::Videos {

namespace {

namespace json = boost::json;

// A missing "streamingData" and a missing key both give null, so callers treat them alike. A
// member present as JSON null is not missing: if_contains returns a pointer to it, and the kind
// check here or in the caller throws.
const json::value* in_streaming_data(const Video& video, std::string_view key) {
  const json::value* data = video.info.if_contains("streamingData");
  if (!data) return nullptr;
  if (!data->is_object()) throw Json::TypeError("streamingData", json::kind::object, data->kind());
  return data->get_object().if_contains(key);
}

// One element that is not an object fails the whole list instead of being skipped. The pointers
// refer to elements of the document's array, so they outlive this vector but not a change to that
// array.
std::vector<const json::value*> formats_in(const Video& video, std::string_view key) {
  std::vector<const json::value*> out;
  const json::value* list = in_streaming_data(video, key);
  if (!list) return out;
  if (!list->is_array()) throw Json::TypeError(key, json::kind::array, list->kind());
  out.reserve(list->get_array().size());
  for (const json::value& format : list->get_array()) {
    if (!format.is_object()) throw Json::TypeError(key, json::kind::object, format.kind());
    out.push_back(&format);
  }
  return out;
}

std::optional<std::int32_t> width_of(const json::object& format) {
  const json::value* width = format.if_contains("width");
  if (!width) return std::nullopt;
  std::int64_t value = 0;
  if (width->is_int64()) {
    value = width->get_int64();
  } else if (width->is_uint64()) {
    // Boost.JSON's parser uses uint64 only for integers above the int64 maximum, so such a width
    // is out of range without a look at its value. A fractional or exponent number is stored as a
    // double and takes the TypeError branch below.
    throw ArithmeticOverflow();
  } else {
    throw Json::TypeError("width", json::kind::int64, width->kind());
  }
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
    throw ArithmeticOverflow();
  return static_cast<std::int32_t>(value);
}

// A width decides alone, even when the format also has an "audioTrack". With a default audio
// track, another audio track and widths 1280 and 640, the keys are -1, 0, 1280 and 640, which sort
// to -1, 0, 640, 1280.
std::int32_t adaptive_key(const json::object& format) {
  if (const std::optional<std::int32_t> width = width_of(format)) return *width;
  const json::value* track = format.if_contains("audioTrack");
  // An "audioTrack" of another kind counts as none and gives 0, whereas an "audioIsDefault" of
  // another kind throws.
  if (!track || !track->is_object()) return 0;
  const json::value* is_default = track->get_object().if_contains("audioIsDefault");
  if (!is_default) return 0;
  if (!is_default->is_bool()) throw Json::TypeError("audioIsDefault", json::kind::bool_, is_default->kind());
  return is_default->get_bool() ? -1 : 0;
}

// Keys are computed once, before sorting, so that a type error surfaces whatever the order.
template <class Key>
std::vector<const json::value*> sorted_by(const std::vector<const json::value*>& formats, Key key) {
  // Each pair holds a sort key and the format's index in the input, so the sort moves small pairs
  // and never calls key again.
  std::vector<std::pair<std::int32_t, std::size_t>> order;
  order.reserve(formats.size());
  for (std::size_t i = 0; i < formats.size(); ++i) order.emplace_back(key(formats[i]->get_object()), i);
  // Only the key is compared, and the stable sort leaves equal keys in input order: keys 640, 0,
  // 640 at indexes 0, 1, 2 come out as indexes 1, 0, 2.
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<const json::value*> out;
  out.reserve(formats.size());
  for (const auto& [ignored, index] : order) out.push_back(formats[index]);
  return out;
}

std::vector<json::object> copies(const std::vector<const json::value*>& formats) {
  std::vector<json::object> out;
  out.reserve(formats.size());
  for (const json::value* format : formats) out.push_back(format->get_object());
  return out;
}

// The format's "mimeType"; empty without one.
std::string_view mime_type(const json::object& format) {
  const json::value* mime = format.if_contains("mimeType");
  if (!mime) return {};
  if (!mime->is_string()) throw Json::TypeError("mimeType", json::kind::string, mime->kind());
  // The view points into the document's string, so it must not be kept beyond a change to the
  // format.
  return mime->get_string();
}

// Each call reads and sorts the adaptive formats anew; adaptive_streams_in_place gets both lists
// from one sort. The pointers stay good after the temporary vector is gone because they refer to
// the document. A "mimeType" of the wrong kind throws here even if its stream would belong to the
// other list.
std::vector<const json::object*> with_mime_prefix(const Video& video, std::string_view prefix) {
  std::vector<const json::object*> out;
  for (const json::value* format : adaptive_fmts_in_place(video))
    if (mime_type(format->get_object()).starts_with(prefix)) out.push_back(&format->get_object());
  return out;
}

std::vector<json::object> copies(const std::vector<const json::object*>& formats) {
  std::vector<json::object> out;
  out.reserve(formats.size());
  for (const json::object* format : formats) out.push_back(*format);
  return out;
}

}  // namespace

std::vector<const json::value*> fmt_stream_in_place(const Video& video) {
  // "audioTrack" plays no part in this key, so a format without a width gets 0 whatever its audio,
  // and formats sharing that key keep their document order.
  return sorted_by(formats_in(video, "formats"), [](const json::object& f) { return width_of(f).value_or(0); });
}

std::vector<const json::value*> adaptive_fmts_in_place(const Video& video) {
  return sorted_by(formats_in(video, "adaptiveFormats"), adaptive_key);
}

std::vector<const json::object*> fmt_stream_objects(const Video& video) {
  const std::vector<const json::value*> formats = fmt_stream_in_place(video);
  std::vector<const json::object*> out;
  out.reserve(formats.size());
  for (const json::value* format : formats) out.push_back(&format->get_object());
  return out;
}

std::vector<json::object> fmt_stream(const Video& video) { return copies(fmt_stream_in_place(video)); }

std::vector<json::object> adaptive_fmts(const Video& video) { return copies(adaptive_fmts_in_place(video)); }

std::vector<const json::object*> video_streams_in_place(const Video& video) { return with_mime_prefix(video, "video"); }
std::vector<const json::object*> audio_streams_in_place(const Video& video) { return with_mime_prefix(video, "audio"); }

AdaptiveStreams adaptive_streams_in_place(const Video& video) {
  return adaptive_streams_of(adaptive_fmts_in_place(video));
}

// The elements must already be known to be objects, since get_object does not check. An empty or
// missing "mimeType" yields an empty view that matches neither prefix, so the stream is dropped,
// as is one of another type.
AdaptiveStreams adaptive_streams_of(const std::vector<const json::value*>& ordered) {
  AdaptiveStreams out;
  for (const json::value* format : ordered) {
    const json::object& object = format->get_object();
    const std::string_view mime = mime_type(object);
    if (mime.starts_with("video"))
      out.video.push_back(&object);
    else if (mime.starts_with("audio"))
      out.audio.push_back(&object);
  }
  return out;
}

std::vector<json::object> video_streams(const Video& video) { return copies(video_streams_in_place(video)); }
std::vector<json::object> audio_streams(const Video& video) { return copies(audio_streams_in_place(video)); }

std::optional<std::string> hls_manifest_url(const Video& video) {
  const json::value* url = in_streaming_data(video, "hlsManifestUrl");
  if (!url) return std::nullopt;
  if (!url->is_string()) throw Json::TypeError("hlsManifestUrl", json::kind::string, url->kind());
  return std::string(url->get_string());
}

// "First" means first in the document, not in the sorted list: if a 1920 wide video comes before
// an audio stream there, the video is read, although adaptive_fmts would put the audio first. Only
// that one element is checked, so a malformed later one does not throw here.
std::optional<std::string> projection_type(const Video& video) {
  const json::value* list = in_streaming_data(video, "adaptiveFormats");
  if (!list) return std::nullopt;
  if (!list->is_array()) throw Json::TypeError("adaptiveFormats", json::kind::array, list->kind());
  if (list->get_array().empty()) return std::nullopt;
  const json::value& first = list->get_array().front();
  if (!first.is_object()) throw Json::TypeError("adaptiveFormats", json::kind::object, first.kind());
  const json::value* projection = first.get_object().if_contains("projectionType");
  if (!projection) return std::nullopt;
  if (!projection->is_string()) throw Json::TypeError("projectionType", json::kind::string, projection->kind());
  return std::string(projection->get_string());
}

bool is_vr(const Video& video) {
  const std::optional<std::string> projection = projection_type(video);
  // An empty optional equals neither string, so a video without a projection is not VR. The
  // comparison is case-sensitive.
  return projection == "EQUIRECTANGULAR" || projection == "MESH";
}

}  // namespace Pavona::Videos
