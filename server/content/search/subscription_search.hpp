#pragma once
// The full-text search over the videos of one account's subscriptions, as its feed view holds
// them.
#include "server/base/core/task.hpp"
#include "server/base/records/channel_video.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace Pavona::Pg {
class Pool;
}

namespace Pavona::Search {

// The 20 videos of page `page` (pages below 2 give the first) whose title or author matches
// `text` as a plain full-text query, from the feed view of the account `email`. Throws
// Pg::Error when the view does not exist or the statement fails.
Core::Task<std::vector<ChannelVideo>> search_subscriptions(Pg::Pool& db, std::string_view email, std::string_view text,
                                                           std::int32_t page);

}  // namespace Pavona::Search
