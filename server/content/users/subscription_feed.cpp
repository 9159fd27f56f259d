#include "server/content/users/subscription_feed.hpp"

#include "server/base/pg/pool.hpp"
#include "server/base/text/integers.hpp"
#include "server/content/database/record_fields.hpp"
#include "server/content/users/feed_view.hpp"
#include "server/content/users/user.hpp"
#include "server/content/users/users.hpp"

#include <algorithm>
#include <string>
#include <unordered_set>

namespace Pavona {

namespace {

constexpr std::int32_t kMaxFeedPage = 1500;

bool title_less(const ChannelVideo& a, const ChannelVideo& b) { return a.title < b.title; }
bool author_less(const ChannelVideo& a, const ChannelVideo& b) { return a.author < b.author; }

void sort_feed(std::vector<ChannelVideo>& videos, const std::string& sort, bool allow_reverse_published) {
  if (sort == "published - reverse" && allow_reverse_published) {
    std::stable_sort(videos.begin(), videos.end(),
                     [](const ChannelVideo& a, const ChannelVideo& b) { return a.published < b.published; });
  } else if (sort == "alphabetically") {
    std::stable_sort(videos.begin(), videos.end(), title_less);
  } else if (sort == "alphabetically - reverse") {
    std::stable_sort(videos.begin(), videos.end(), title_less);
    std::reverse(videos.begin(), videos.end());
  } else if (sort == "channel name") {
    std::stable_sort(videos.begin(), videos.end(), author_less);
  } else if (sort == "channel name - reverse") {
    std::stable_sort(videos.begin(), videos.end(), author_less);
    std::reverse(videos.begin(), videos.end());
  }
}

void newest_first(std::vector<ChannelVideo>& videos) {
  std::stable_sort(videos.begin(), videos.end(),
                   [](const ChannelVideo& a, const ChannelVideo& b) { return a.published > b.published; });
}

}  // namespace

Core::Task<SubscriptionFeed> get_subscription_feed(Pg::Pool& db, const User& user, std::int32_t max_results,
                                                   std::int32_t page) {
  const std::int32_t limit = std::clamp(max_results, 0, kMaxFeedPage);
  const std::int32_t offset = std::max(checked_mul(checked_add(page, -1), limit), 0);
  const Users::Preferences& preferences = user.preferences;
  SubscriptionFeed feed;

  const std::vector<std::string> pending = co_await Database::Users::select_notifications(db, user.email);
  if (preferences.notifications_only && !pending.empty()) {
    feed.notifications = co_await Database::all_of<ChannelVideo>(
        db.query("  SELECT * FROM channel_videos\n  WHERE id = ANY($1)\n  ORDER BY published DESC", pending));
    newest_first(feed.notifications);
    sort_feed(feed.notifications, preferences.sort, false);
    co_return feed;
  }

  // A view name cannot be a parameter: it is made only of "subscriptions_" and hexadecimal
  // digits. The watched ids go as a parameter, never into the text.
  const std::string view = feed_view_name(user.email);
  const std::string unseen = preferences.unseen_only ? " WHERE NOT id = ANY ($1)" : "";
  std::vector<ChannelVideo> videos;
  if (preferences.latest_only) {
    const std::string sql = "SELECT DISTINCT ON (ucid) * FROM " + view + unseen + " ORDER BY ucid, published DESC";
    if (preferences.unseen_only) {
      videos = co_await Database::all_of<ChannelVideo>(db.query(sql, user.watched));
    } else {
      videos = co_await Database::all_of<ChannelVideo>(db.query(sql));
    }
    newest_first(videos);
  } else if (preferences.unseen_only) {
    const std::string sql = "SELECT * FROM " + view + unseen + " ORDER BY published DESC LIMIT $2 OFFSET $3";
    videos = co_await Database::all_of<ChannelVideo>(db.query(sql, user.watched, limit, offset));
  } else {
    const std::string sql = "SELECT * FROM " + view + " ORDER BY published DESC LIMIT $1 OFFSET $2";
    videos = co_await Database::all_of<ChannelVideo>(db.query(sql, limit, offset));
  }
  sort_feed(videos, preferences.sort, true);

  const std::vector<std::string> still_pending = co_await Database::Users::select_notifications(db, user.email);
  const std::unordered_set<std::string> ids(still_pending.begin(), still_pending.end());
  for (ChannelVideo& video : videos) {
    (ids.contains(video.id) ? feed.notifications : feed.videos).push_back(std::move(video));
  }
  co_return feed;
}

}  // namespace Pavona
