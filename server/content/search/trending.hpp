#pragma once
// The platform's trending selection, which the trending page and the JSON API's trending list
// both show: the live tab of the platform's live channel, or the trending tab of its gaming
// channel, for a region.
#include "server/base/core/task.hpp"
#include "server/platform/extractors/listing_item.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona::YtBackend {
class YoutubeConnectionPool;
}

namespace Pavona::Trending {

// The entries for `type` ("gaming" in any letter case for the gaming trends, anything else for
// the live tab) in `region` (sent in upper case), by trending_entries.
// Raises what the platform client raises.
Core::Task<std::vector<ListingItem>> fetch(YtBackend::YoutubeConnectionPool& platform, std::string_view type,
                                           std::string region);

// The entries of fetch, one read shared by the askers of the same selection (gaming or live,
// and the region in upper case) while it runs.
Core::Task<std::shared_ptr<const std::vector<ListingItem>>> shared_fetch(YtBackend::YoutubeConnectionPool& platform,
                                                                         std::string_view type, std::string region);

// The trending entries of an answer's top-level items, in order: shelves are opened when they
// hold more than 23 entries, or when the answer has no other top-level item, and dropped
// otherwise; only videos and unreadable entries are kept, and a video whose id came earlier
// is left out.
std::vector<ListingItem> trending_entries(std::vector<ListingItem> top_level);

}  // namespace Pavona::Trending
