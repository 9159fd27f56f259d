#pragma once
// An account's subscription feed: the uploads of the channels it subscribes to, read from its
// feed view (feed_view.hpp), split into the videos still in its notification list and all
// others, filtered and ordered by its preferences (`notifications_only`, `latest_only`,
// `unseen_only`, `sort`). Nothing is changed.
#include "server/base/core/task.hpp"
#include "server/base/records/channel_video.hpp"

#include <cstdint>
#include <vector>

namespace Pavona::Pg {
class Pool;
}

namespace Pavona {

struct User;

struct SubscriptionFeed {
  std::vector<ChannelVideo> videos;
  std::vector<ChannelVideo> notifications;
};

// The page `page` (from 1) of `max_results` entries (clamped to 0..1500). With
// `notifications_only` and pending notifications, only those, newest first and then in the
// `sort` order. Otherwise the view's videos newest first (with `latest_only`, the newest of
// each channel, unpaged), without the watched ones under `unseen_only`, in the `sort` order
// ("published - reverse", "alphabetically", "channel name" and their "- reverse" forms); the
// pending ones among them are moved to the notifications. A page whose offset leaves 32 bits
// throws ArithmeticOverflow; a page below 1 reads as the first. Database errors propagate (a
// view not yet made among them).
Core::Task<SubscriptionFeed> get_subscription_feed(Pg::Pool& db, const User& user, std::int32_t max_results,
                                                   std::int32_t page);

}  // namespace Pavona
