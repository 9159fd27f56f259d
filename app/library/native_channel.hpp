#pragma once
// What the channel update check reads of the local server's channel record
// (api/v1/channels/<id>): the channel's name and its newest videos.
#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Nimbrel::Library {

struct NativeVideo {
  std::string videoId;
  std::string title;
  // Unix seconds.
  std::optional<std::int64_t> published;
  std::optional<std::string> publishedText;

  static NativeVideo fromJson(const boost::json::value& value, const std::string& path = {});
};

struct NativeChannel {
  std::string author;
  // Newest first, as the server lists them.
  std::vector<NativeVideo> latestVideos;

  static NativeChannel fromJson(const boost::json::value& value, const std::string& path = {});
};

}  // namespace Nimbrel::Library
