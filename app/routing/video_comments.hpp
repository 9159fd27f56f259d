#pragma once
// One page of a video's comments as the local server's JSON API answers it
// (/api/v1/comments/<id>), read as strictly as the video object.
#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Nimbrel {

struct VideoComment {
  std::string commentId;
  std::string author;
  std::string content;
  std::optional<std::string> publishedText;
  std::optional<std::int64_t> likeCount;

  static VideoComment fromJson(const boost::json::value& value, const std::string& path = {});
  bool operator==(const VideoComment&) const = default;
};

struct VideoComments {
  std::vector<VideoComment> comments;
  std::optional<std::int64_t> commentCount;
  // The token of the next page; nothing on the last.
  std::optional<std::string> continuation;

  static VideoComments fromJson(const boost::json::value& value, const std::string& path = {});
  bool operator==(const VideoComments&) const = default;
};

}  // namespace Nimbrel
