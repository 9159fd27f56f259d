/*
 * Turns the channel, video and image records into JSON and back, and fills gaps in a freshly read
 * channel from an older copy. NativeChannel handles its nested lists through NativeVideo and
 * NativeImageSource, so the keys of each record are kept in its own fromJson and toJson pair.
 * Optional fields stay optional in both directions, so an absent value is still absent after a
 * round trip.
 */
#include "app/library/native_channel.hpp"

#include "app/api/record_reader.hpp"

#include <boost/json.hpp>

namespace Nimbrel::Library {

using VideoAPI::RecordReader;

namespace {

// Tests presence, not the value: a stored 0, false or empty text is written, and only an empty
// optional leaves the key out.
template <class T>
void putOptional(boost::json::object& object, const char* key, const std::optional<T>& value) {
  if (value) object[key] = *value;
}

boost::json::array imagesJson(const std::vector<NativeImageSource>& images) {
  boost::json::array array;
  for (const NativeImageSource& image : images) array.push_back(image.toJson());
  return array;
}

}  // namespace

NativeImageSource NativeImageSource::fromJson(const boost::json::value& value, const std::string& path) {
  const RecordReader read(value, path);
  return {read.text("url"), read.optionalInteger("width"), read.optionalInteger("height")};
}

boost::json::value NativeImageSource::toJson() const {
  boost::json::object object;
  object["url"] = url;
  putOptional(object, "width", width);
  putOptional(object, "height", height);
  return object;
}

NativeVideo NativeVideo::fromJson(const boost::json::value& value, const std::string& path) {
  const RecordReader read(value, path);
  // The values fill the struct by position, so their order must be the field order of NativeVideo.
  // Neighbours such as author and authorId share a type, so a swap would still compile.
  return {read.text("videoId"),
          read.text("title"),
          read.optionalText("author"),
          read.optionalText("authorId"),
          read.optionalInteger("viewCount"),
          read.optionalText("viewCountText"),
          read.optionalInteger("published"),
          read.optionalText("publishedText"),
          read.optionalInteger("lengthSeconds")};
}

boost::json::value NativeVideo::toJson() const {
  boost::json::object object;
  object["videoId"] = videoId;
  object["title"] = title;
  putOptional(object, "author", author);
  putOptional(object, "authorId", authorId);
  putOptional(object, "viewCount", viewCount);
  putOptional(object, "viewCountText", viewCountText);
  putOptional(object, "published", published);
  putOptional(object, "publishedText", publishedText);
  putOptional(object, "lengthSeconds", lengthSeconds);
  return object;
}

NativeChannel NativeChannel::fromJson(const boost::json::value& value, const std::string& path) {
  const RecordReader read(value, path);
  NativeChannel channel;
  channel.author = read.text("author");
  channel.authorId = read.text("authorId");
  channel.authorVerified = read.optionalBoolean("authorVerified");
  channel.authorBanners = read.optionalList<NativeImageSource>(
      "authorBanners", [](const auto& v, const auto& at) { return NativeImageSource::fromJson(v, at); });
  channel.authorThumbnails = read.optionalList<NativeImageSource>(
      "authorThumbnails", [](const auto& v, const auto& at) { return NativeImageSource::fromJson(v, at); });
  channel.subCount = read.optionalInteger("subCount");
  channel.totalViews = read.optionalInteger("totalViews");
  channel.description = read.optionalText("description");
  // Read with list, not optionalList, as a required key; toJson therefore writes it even when
  // there are no videos.
  channel.latestVideos = read.list<NativeVideo>(
      "latestVideos",
      [](const boost::json::value& video, const std::string& at) { return NativeVideo::fromJson(video, at); });
  return channel;
}

boost::json::value NativeChannel::toJson() const {
  boost::json::object object;
  object["author"] = author;
  object["authorId"] = authorId;
  putOptional(object, "authorVerified", authorVerified);
  // A present but empty list is written as [], which keeps it distinct from an absent one.
  if (authorBanners) object["authorBanners"] = imagesJson(*authorBanners);
  if (authorThumbnails) object["authorThumbnails"] = imagesJson(*authorThumbnails);
  putOptional(object, "subCount", subCount);
  putOptional(object, "totalViews", totalViews);
  putOptional(object, "description", description);
  boost::json::array videos;
  for (const NativeVideo& video : latestVideos) videos.push_back(video.toJson());
  object["latestVideos"] = std::move(videos);
  return object;
}

// Starts from a copy of this channel and fills the optional fields one by one. A present value
// wins even when it is 0, false or an empty list: with subCount 0 here and 500 in `older` the
// result is 0, with no subCount here it is 500.
NativeChannel NativeChannel::preservingMissingFields(const NativeChannel& older) const {
  NativeChannel merged = *this;
  if (!merged.authorVerified) merged.authorVerified = older.authorVerified;
  if (!merged.authorBanners) merged.authorBanners = older.authorBanners;
  if (!merged.authorThumbnails) merged.authorThumbnails = older.authorThumbnails;
  if (!merged.subCount) merged.subCount = older.subCount;
  if (!merged.totalViews) merged.totalViews = older.totalViews;
  if (!merged.description) merged.description = older.description;
  return merged;
}

}  // namespace Nimbrel::Library
