#include "app/library/native_channel.hpp"

#include "app/api/record_reader.hpp"

namespace Nimbrel::Library {

using VideoAPI::RecordReader;

NativeVideo NativeVideo::fromJson(const boost::json::value& value, const std::string& path) {
  const RecordReader read(value, path);
  return {read.text("videoId"), read.text("title"), read.optionalInteger("published"),
          read.optionalText("publishedText")};
}

NativeChannel NativeChannel::fromJson(const boost::json::value& value, const std::string& path) {
  const RecordReader read(value, path);
  NativeChannel channel;
  channel.author = read.text("author");
  channel.latestVideos = read.optionalList<NativeVideo>(
                                 "latestVideos",
                                 [](const boost::json::value& video, const std::string& at) {
                                   return NativeVideo::fromJson(video, at);
                                 })
                             .value_or(std::vector<NativeVideo>{});
  return channel;
}

}  // namespace Nimbrel::Library
