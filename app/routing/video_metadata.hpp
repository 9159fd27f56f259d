#pragma once
// The application's reading of the local server's video object (/api/v1/videos/<id>, asked
// with local=true so that stream addresses point at the server's proxies). Read-only values:
// the application never writes them back.
//
// Decoding is strict (see VideoAPI::RecordReader): a required key missing, null or of another
// type, or an optional key of another type, fails the record with VideoAPI::DecodingError;
// only a format's bitrate and clen are read tolerantly. Lists that are absent or null read as
// empty lists, but for the recommendations, where a record without a list (a short one, from
// the offline copy or the player's preview) differs from one whose list is empty.
#include "app/platform/url.hpp"
#include "app/routing/video_format.hpp"

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Nimbrel {

struct VideoCacheOption;

struct VideoThumbnail {
  std::string url;
  std::optional<std::int64_t> width;

  static VideoThumbnail fromJson(const boost::json::value& value, const std::string& path = {});
  bool operator==(const VideoThumbnail&) const = default;
};

struct RecommendedVideo {
  std::string videoId;
  std::string title;
  std::optional<std::string> author;
  std::optional<std::string> viewCountText;
  std::optional<std::int64_t> lengthSeconds;

  // The local watch page of the video; nothing for an invalid id.
  std::optional<Platform::Url> url() const;

  static RecommendedVideo fromJson(const boost::json::value& value, const std::string& path = {});
  bool operator==(const RecommendedVideo&) const = default;
};

struct VideoCaption {
  std::string label;
  // The key "language_code".
  std::string languageCode;
  // A server-relative address of the captions endpoint.
  std::string url;

  static VideoCaption fromJson(const boost::json::value& value, const std::string& path = {});
  bool operator==(const VideoCaption&) const = default;
};

struct VideoMetadata {
  std::string videoId;
  std::string title;
  std::string author;
  std::string authorId;
  std::optional<std::string> description;
  std::optional<std::int64_t> viewCount;
  std::optional<std::int64_t> likeCount;
  std::optional<std::string> publishedText;
  // Unix seconds.
  std::optional<std::int64_t> published;
  std::optional<std::string> subCountText;
  std::vector<VideoThumbnail> authorThumbnails;
  std::optional<std::vector<RecommendedVideo>> recommendedVideos;
  std::vector<VideoFormat> formatStreams;
  std::vector<VideoFormat> adaptiveFormats;
  std::vector<VideoCaption> captions;
  std::optional<std::int64_t> lengthSeconds;

  // The direct stream for native picture in picture: among the muxed MP4 streams that have a
  // direct address on the media hosts, the tallest, then the one of the higher bitrate (the
  // earlier on a tie); its direct address. Nothing without such a stream.
  std::optional<Platform::Url> pictureInPictureURL() const;

  // The qualities the offline cache can store, tallest first (see VideoCacheOption).
  std::vector<VideoCacheOption> cacheOptions() const;

  static VideoMetadata fromJson(const boost::json::value& value, const std::string& path = {});
  bool operator==(const VideoMetadata&) const = default;
};

}  // namespace Nimbrel
