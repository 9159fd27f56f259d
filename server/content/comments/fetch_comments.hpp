#pragma once
// Pages of the platform's comments, one request to its internal web API each.
#include "server/base/core/task.hpp"

#include <boost/json/object.hpp>

#include <optional>
#include <string>

namespace Pavona::YtBackend {
class YoutubeConnectionPool;
}

namespace Pavona::Comments {

// The longest continuation token or cursor sent on: the platform's own are a few hundred
// characters long.
inline constexpr std::size_t kMaxCommentToken = 4096;

// One page of the comments of `video_id` as parse_youtube (parse_comments.hpp) makes it. No
// or an empty `cursor` asks for the first page; a cursor beginning with "ADSJ" is a raw
// cursor and is wrapped into a token; anything else is a token and is sent as it is, inside
// the JSON body. `region` goes into the request's client context.
// Throws std::length_error for a cursor longer than kMaxCommentToken, what
// YoutubeAPI::_post_json throws and what parse_youtube throws.
Core::Task<std::string> fetch_youtube(YtBackend::YoutubeConnectionPool& platform, std::string video_id,
                                      std::optional<std::string> cursor, std::string format, std::string locale,
                                      bool thin_mode, std::optional<std::string> region, std::string sort_by = "top");

// The platform's answer with the first page of the comments of the community post `post_id`
// of the channel `ucid`, unread (for parse_youtube with the post flag).
Core::Task<boost::json::object> fetch_community_post_comments(YtBackend::YoutubeConnectionPool& platform,
                                                              std::string post_id, std::string ucid,
                                                              std::string sort_by);

}  // namespace Pavona::Comments
