#pragma once
// The channel tabs that the platform selects by fixed browse params: playlists, podcasts,
// releases, courses and related channels. A page is its listing items in the platform's
// order, the entries of its shelves in the shelves' places, with the token of the next page,
// when there is one.
#include "server/base/core/task.hpp"
#include "server/content/channels/about_channel.hpp"
#include "server/platform/extractors/extract_items.hpp"
#include "server/platform/extractors/search_channel.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Pavona::YtBackend {
class YoutubeConnectionPool;
}

namespace Pavona {

// The params of the playlists tab for an order: "last"/"last_added", "oldest"/
// "oldest_created", "newest"/"newest_created"; "" (no params) for any other text.
std::string_view channel_playlists_params(std::string_view sort);

// One page of the tab: the page of `continuation` when one is given, else the first. Items
// that do not name their channel get `author` and `ucid`. Throw what YoutubeAPI::_post_json
// and extract_items throw. One read is shared by the askers of the same page while it runs.
Core::Task<ExtractedItems> fetch_channel_playlists(YtBackend::YoutubeConnectionPool& platform, std::string ucid,
                                                   std::string author, std::optional<std::string> continuation,
                                                   const std::string& sort);
Core::Task<ExtractedItems> fetch_channel_podcasts(YtBackend::YoutubeConnectionPool& platform, std::string ucid,
                                                  std::string author, std::optional<std::string> continuation);
Core::Task<ExtractedItems> fetch_channel_releases(YtBackend::YoutubeConnectionPool& platform, std::string ucid,
                                                  std::string author, std::optional<std::string> continuation);
Core::Task<ExtractedItems> fetch_channel_courses(YtBackend::YoutubeConnectionPool& platform, std::string ucid,
                                                 std::string author, std::optional<std::string> continuation);

// The channels of one page of the related-channels tab, those of its shelves included (every
// other item is dropped), and the next page's token; one read shared as the other tabs' are.
Core::Task<std::pair<std::vector<SearchChannel>, std::optional<std::string>>> fetch_related_channels(
    YtBackend::YoutubeConnectionPool& platform, const AboutChannel& channel, std::optional<std::string> continuation);

}  // namespace Pavona
