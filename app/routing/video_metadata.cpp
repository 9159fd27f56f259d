/*
 * Decodes the video object with its nested records and derives stream choices from it.
 * VideoMetadata::fromJson reads the plain fields itself and leaves each nested list to the element
 * type's own fromJson. The picture in picture address and the cache options are computed from the
 * decoded value on each call and not kept.
 */
#include "app/routing/video_metadata.hpp"

#include "app/api/record_reader.hpp"
#include "app/routing/video_cache_option.hpp"
#include "app/routing/video_route.hpp"
#include "app/routing/video_stream_proxy.hpp"

namespace Nimbrel {

using VideoAPI::RecordReader;

namespace {

// Absent and null lists read as empty.
template <class T>
std::vector<T> listOf(const RecordReader& read, std::string_view key) {
  // T must have a static fromJson, which serves as the decoder of one element.
  return read.optionalList<T>(key, T::fromJson).value_or(std::vector<T>{});
}

}  // namespace

VideoThumbnail VideoThumbnail::fromJson(const boost::json::value& value, const std::string& path) {
  const RecordReader read(value, path);
  return {read.text("url"), read.optionalInteger("width")};
}

std::optional<Platform::Url> RecommendedVideo::url() const { return VideoRoute::watchURL(videoId); }

RecommendedVideo RecommendedVideo::fromJson(const boost::json::value& value, const std::string& path) {
  const RecordReader read(value, path);
  RecommendedVideo video;
  video.videoId = read.text("videoId");
  video.title = read.text("title");
  video.author = read.optionalText("author");
  video.viewCountText = read.optionalText("viewCountText");
  video.lengthSeconds = read.optionalInteger("lengthSeconds");
  return video;
}

VideoCaption VideoCaption::fromJson(const boost::json::value& value, const std::string& path) {
  const RecordReader read(value, path);
  // All three fields are texts, so a swapped order would still compile: it must follow the
  // declaration order of the struct.
  return {read.text("label"), read.text("language_code"), read.text("url")};
}

VideoMetadata VideoMetadata::fromJson(const boost::json::value& value, const std::string& path) {
  const RecordReader read(value, path);
  VideoMetadata video;
  video.videoId = read.text("videoId");
  video.title = read.text("title");
  video.author = read.text("author");
  video.authorId = read.text("authorId");
  video.description = read.optionalText("description");
  video.viewCount = read.optionalInteger("viewCount");
  video.likeCount = read.optionalInteger("likeCount");
  video.publishedText = read.optionalText("publishedText");
  video.published = read.optionalInteger("published");
  video.subCountText = read.optionalText("subCountText");
  video.authorThumbnails = listOf<VideoThumbnail>(read, "authorThumbnails");
  // Does not go through listOf, which would turn a missing list into an empty one.
  video.recommendedVideos = read.optionalList<RecommendedVideo>("recommendedVideos", RecommendedVideo::fromJson);
  video.formatStreams = listOf<VideoFormat>(read, "formatStreams");
  video.adaptiveFormats = listOf<VideoFormat>(read, "adaptiveFormats");
  video.captions = listOf<VideoCaption>(read, "captions");
  video.lengthSeconds = read.optionalInteger("lengthSeconds");
  return video;
}

std::optional<Platform::Url> VideoMetadata::pictureInPictureURL() const {
  // Points into formatStreams, which this const method leaves unchanged, so it stays valid from
  // one pass to the next.
  const VideoFormat* best = nullptr;
  std::optional<Platform::Url> bestURL;
  for (const VideoFormat& format : formatStreams) {
    if (!format.isMp4()) continue;
    std::optional<Platform::Url> direct = VideoStreamProxy::upstreamURL(format);
    if (!direct) continue;
    // A stream without a readable height competes as height 0, so it loses to a stream with a real
    // height.
    const std::int64_t height = format.height().value_or(0);
    if (best) {
      const std::int64_t bestHeight = best->height().value_or(0);
      const bool taller = height > bestHeight;
      // With 360p, then 720p at bitrate 1000, then 720p at 1500, the choice moves to the second
      // for its height and to the third for its bitrate. Only a strictly greater bitrate replaces,
      // which keeps the earlier stream on a tie.
      const bool richer = height == bestHeight && format.bitrate.value_or(0) > best->bitrate.value_or(0);
      if (!taller && !richer) continue;
    }
    best = &format;
    bestURL = std::move(direct);
  }
  return bestURL;
}

std::vector<VideoCacheOption> VideoMetadata::cacheOptions() const { return VideoCacheOption::optionsFor(*this); }

}  // namespace Nimbrel
