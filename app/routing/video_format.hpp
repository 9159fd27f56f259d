#pragma once
// One stream of a video as the local server's JSON API lists it under `formatStreams` (sound
// and picture together) or `adaptiveFormats` (one of them).
#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace Nimbrel {

struct VideoFormat {
  // With the API's local option, an address of the local server's stream proxy that names
  // the media host in its item "host".
  std::string url;
  std::optional<std::string> type;          // "video/mp4; codecs=\"avc1.64001F, mp4a.40.2\""
  std::optional<std::string> container;     // "mp4", "webm", "m4a"
  std::optional<std::string> qualityLabel;  // "720p", "1080p60"
  // Read from a JSON number or a decimal text; absent in any other shape, never a failure.
  std::optional<std::int64_t> bitrate;
  // The key "clen".
  std::optional<std::int64_t> contentLength;

  // The picture height: the leading run of numeric characters of qualityLabel read as a
  // decimal number ("720p" 720, "1080p60" 1080, "hd720" none); nothing when there is no
  // label, no run, or the run is not plain ASCII digits within 64 bits.
  std::optional<std::int64_t> height() const;

  // The container is "mp4" or the type starts with "video/mp4" (without case).
  bool isMp4() const;

  // Throws VideoAPI::DecodingError naming `path`.
  static VideoFormat fromJson(const boost::json::value& value, const std::string& path = {});

  bool operator==(const VideoFormat&) const = default;
};

}  // namespace Nimbrel
