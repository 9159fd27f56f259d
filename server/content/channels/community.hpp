#pragma once
// A channel's community posts from the platform: the posts tab page by page, and one post.
// Each fetch is one request to the platform's browse endpoint; its items become the
// community document of community_document.hpp.
#include "server/base/core/task.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace Pavona::YtBackend {
class YoutubeConnectionPool;
}

namespace Pavona {

// The posts tab's first page, or with `cursor` (a community cursor of an earlier document) the
// page it designates, as the list document. The cursor is sent inside a platform token with
// `ucid`, whatever channel the cursor came from.
// Throws InfoException "Can't extract community data" for a further page without its items,
// Json::TypeError for items of another shape, what extract_channel_community throws (an empty
// page included) and what YoutubeAPI::_post_json throws.
Core::Task<std::string> fetch_channel_community(YtBackend::YoutubeConnectionPool& platform, std::string ucid,
                                                std::optional<std::string> cursor, std::string locale,
                                                std::string public_base);

// The single-post document of the post `post_id` of the channel `ucid`.
Core::Task<std::string> fetch_channel_community_post(YtBackend::YoutubeConnectionPool& platform, std::string ucid,
                                                     std::string post_id, std::string locale, std::string public_base);

}  // namespace Pavona
