#pragma once
// The video tabs of a channel (videos, shorts, live streams): the first-page tokens that
// choose tab and order, and the pages themselves. A page is its listing items in the
// platform's order, the entries of its shelves in the shelves' places, with the token of the
// next page, when there is one.
#include "server/base/core/task.hpp"
#include "server/content/channels/about_channel.hpp"
#include "server/platform/extractors/extract_items.hpp"

#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Pavona::YtBackend {
class YoutubeConnectionPool;
}

namespace Pavona::Channel::Tabs {

// The order code of the videos and shorts tabs: "newest" 4, "popular" 2, "oldest" 5, any
// other text 4.
std::int64_t sort_options_videos_short(std::string_view sort);
// The same for the live-streams tab: "newest" 12, "popular" 14, "oldest" 13, any other 12.
std::int64_t sort_options_livestreams(std::string_view sort);

// The tab messages, in tagged-map form, for an order text.
boost::json::object videos_tab(std::string_view sort);
boost::json::object shorts_tab(std::string_view sort);
boost::json::object livestreams_tab(std::string_view sort);

// The token that asks the platform for the first page of `tab` of the channel `ucid`.
std::string channel_ctoken_wrap(std::string_view ucid, const boost::json::object& tab);
std::string make_initial_videos_ctoken(std::string_view ucid, std::string_view sort);

// The page of `continuation` (sent as it is, the order then being the token's), or the first
// page in the order `sort`; the items name the channel's author and id where they do not
// name their own. The video and live-streams tabs read a second page when the first has a
// next token and return both, with the second page's token. Throws what
// YoutubeAPI::_post_json and extract_items throw.
Core::Task<ExtractedItems> get_60_videos(YtBackend::YoutubeConnectionPool& platform, const AboutChannel& channel,
                                         std::optional<std::string> continuation, std::string sort);
Core::Task<ExtractedItems> get_shorts(YtBackend::YoutubeConnectionPool& platform, const AboutChannel& channel,
                                      std::optional<std::string> continuation, std::string sort);
Core::Task<ExtractedItems> get_60_livestreams(YtBackend::YoutubeConnectionPool& platform, const AboutChannel& channel,
                                              std::optional<std::string> continuation, std::string sort);

}  // namespace Pavona::Channel::Tabs
