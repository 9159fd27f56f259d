#pragma once
// The local server's channel record (api/v1/channels/<id>) and the records it is made of: the
// channel page, the channel update check and the channel page cache on disk all read these.
// Reading is strict (a required key missing or null, or any key of the wrong JSON type, fails
// the whole record); writing leaves out what is absent and never writes null.
#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Nimbrel::Library {

// An avatar, banner or thumbnail.
struct NativeImageSource {
  std::string url;
  std::optional<std::int64_t> width;
  std::optional<std::int64_t> height;

  static NativeImageSource fromJson(const boost::json::value& value, const std::string& path = {});
  boost::json::value toJson() const;
  bool operator==(const NativeImageSource&) const = default;
};

struct NativeVideo {
  std::string videoId;
  std::string title;
  std::optional<std::string> author;
  std::optional<std::string> authorId;
  std::optional<std::int64_t> viewCount;
  std::optional<std::string> viewCountText;
  // Unix seconds.
  std::optional<std::int64_t> published;
  std::optional<std::string> publishedText;
  std::optional<std::int64_t> lengthSeconds;

  const std::string& id() const { return videoId; }
  static NativeVideo fromJson(const boost::json::value& value, const std::string& path = {});
  boost::json::value toJson() const;
  bool operator==(const NativeVideo&) const = default;
};

struct NativeChannel {
  std::string author;
  std::string authorId;
  std::optional<bool> authorVerified;
  std::optional<std::vector<NativeImageSource>> authorBanners;
  std::optional<std::vector<NativeImageSource>> authorThumbnails;
  std::optional<std::int64_t> subCount;
  std::optional<std::int64_t> totalViews;
  std::optional<std::string> description;
  // Newest first, as the server lists them.
  std::vector<NativeVideo> latestVideos;

  static NativeChannel fromJson(const boost::json::value& value, const std::string& path = {});
  boost::json::value toJson() const;
  // This channel with each optional field it lacks taken from `older`; name, id and videos
  // stay this channel's.
  NativeChannel preservingMissingFields(const NativeChannel& older) const;
  bool operator==(const NativeChannel&) const = default;
};

}  // namespace Nimbrel::Library
