#pragma once
// The MPEG-DASH presentation (MPD) of a video's separate audio and video streams, so that a
// DASH player can switch qualities, and the URL rewriting of a manifest the platform wrote
// for a live video.
#include <boost/json/object.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona::Media {

struct DashStreams {
  std::vector<boost::json::object> audio;  // the video's audio streams, as listed
  std::vector<boost::json::object> video;  // the video's video streams, as listed
  std::int32_t length_seconds = 0;
  // At most one video representation per display height.
  bool unique_res = false;
};

// The display heights a video representation is given, the largest first.
inline constexpr std::int32_t kDisplayHeights[] = {4320, 2160, 1440, 1080, 720, 480, 360, 240, 144};

// The display height nearest to `height`; on a tie the larger one.
std::int32_t display_height(std::int64_t height);

// The MPD, indented by two spaces: one static Period holding an AdaptationSet per
// "audio/mp4" audio stream (highest bitrate first, a Role "main" for the default track) and
// one "video/mp4" AdaptationSet (widest first, then the highest frame rate), each
// representation with its BaseURL and SegmentBase. WebM streams and streams without
// "indexRange" or "initRange" are left out.
// Throws Json::MissingMember or Json::TypeError for a written stream without a readable
// "mimeType", "bitrate", "itag" or "url" (and "width", "height", "fps" for video), for a
// sort key of the wrong kind, and for an audio track whose "id" is no text or whose
// "audioIsDefault" is no boolean; std::invalid_argument for a "mimeType" without "codecs=";
// ArithmeticOverflow for a number beyond 32 bits.
std::string write_dash_manifest(const DashStreams& streams);

// `manifest` with the text of every <BaseURL>...</BaseURL> element replaced by what
// `rewrite` makes of it. Elements with an empty text or markup inside are left alone.
std::string rewrite_base_urls(std::string_view manifest, const std::function<std::string(std::string_view)>& rewrite);

}  // namespace Pavona::Media
