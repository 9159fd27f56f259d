/*
 * Reads one page of an account's feed and splits it into pending notifications and other videos.
 * With `notifications_only` and a non-empty list, the videos are fetched by id and returned at
 * once. Otherwise one of four statements reads the feed view, each row carrying a flag that says
 * whether it is pending. The rows are then sorted as a whole and only afterwards split, so both
 * lists keep the chosen order.
 */
#include "server/content/users/subscription_feed.hpp"

#include "server/base/pg/pool.hpp"
#include "server/base/text/integers.hpp"
#include "server/content/database/record_fields.hpp"
#include "server/content/users/feed_view.hpp"
#include "server/content/users/user.hpp"
#include "server/content/users/users.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>

namespace Pavona {

namespace {

constexpr std::int32_t kMaxFeedPage = 1500;

bool title_less(const ChannelVideo& a, const ChannelVideo& b) { return a.title < b.title; }
bool author_less(const ChannelVideo& a, const ChannelVideo& b) { return a.author < b.author; }

// A `sort` that matches no branch leaves the order as it came, newest first from both callers. The
// sorts are stable, so videos with equal titles or authors keep that order too.
void sort_feed(std::vector<ChannelVideo>& videos, const std::string& sort, bool allow_reverse_published) {
  if (sort == "published - reverse" && allow_reverse_published) {
    std::stable_sort(videos.begin(), videos.end(),
                     [](const ChannelVideo& a, const ChannelVideo& b) { return a.published < b.published; });
  } else if (sort == "alphabetically") {
    std::stable_sort(videos.begin(), videos.end(), title_less);
  } else if (sort == "alphabetically - reverse") {
    std::stable_sort(videos.begin(), videos.end(), title_less);
    // Reversing turns ties around as well: two videos with the same title, newest first until
    // here, end up oldest first.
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
  // Page 3 of 20 entries starts at (3 - 1) × 20 = 40. Page 0 gives -20, which is raised to 0
  // because PostgreSQL refuses a negative OFFSET.
  const std::int32_t offset = std::max(checked_mul(checked_add(page, -1), limit), 0);
  const Users::Preferences& preferences = user.preferences;
  SubscriptionFeed feed;

  if (preferences.notifications_only) {
    const std::vector<std::string> pending = co_await Database::Users::select_notifications(db, user.email);
    // With nothing pending, the ordinary feed below is read instead of returning an empty page.
    if (!pending.empty()) {
      feed.notifications = co_await Database::all_of<ChannelVideo>(
          db.query("  SELECT * FROM channel_videos\n  WHERE id = ANY($1)\n  ORDER BY published DESC", pending));
      newest_first(feed.notifications);
      // Reverse publishing order is not allowed here, so that setting leaves the notifications
      // newest first. `limit` and `offset` play no part in this branch.
      sort_feed(feed.notifications, preferences.sort, false);
      co_return feed;
    }
  }

  // A view name cannot be a parameter: it is made only of "subscriptions_" and hexadecimal
  // digits. The watched ids go as a parameter, never into the text. Each row says whether its
  // video is still in the account's notification list, read by the same statement: one round
  // trip for the page.
  const std::string view = feed_view_name(user.email);
  // The condition takes $2 for the watched ids, so the limit and offset are $3 and $4 with it, $2
  // and $3 without.
  const std::string unseen = preferences.unseen_only ? " WHERE NOT id = ANY ($2)" : "";
  // The comparison is null when the account has no notification list; coalesce turns that into
  // false, so the flag can be read as a plain bool.
  const std::string pending_column =
      ", coalesce(id = ANY ((SELECT notifications FROM users WHERE email = $1)::text[]), false) FROM ";
  std::optional<Pg::Result> read;
  if (preferences.latest_only) {
    // DISTINCT ON keeps the first row of each `ucid`, so the order must begin with that column and
    // then put the newest first.
    const std::string sql =
        "SELECT DISTINCT ON (ucid) *" + pending_column + view + unseen + " ORDER BY ucid, published DESC";
    // The watched ids are passed only when the text has a $2, as the number of parameters must
    // match the statement.
    if (preferences.unseen_only) {
      read = co_await db.query(sql, user.email, user.watched);
    } else {
      read = co_await db.query(sql, user.email);
    }
  } else if (preferences.unseen_only) {
    const std::string sql = "SELECT *" + pending_column + view + unseen + " ORDER BY published DESC LIMIT $3 OFFSET $4";
    read = co_await db.query(sql, user.email, user.watched, limit, offset);
  } else {
    const std::string sql = "SELECT *" + pending_column + view + " ORDER BY published DESC LIMIT $2 OFFSET $3";
    read = co_await db.query(sql, user.email, limit, offset);
  }
  const Pg::Result& rows = *read;
  std::vector<ChannelVideo> videos;
  std::unordered_set<std::string> pending;
  if (!rows.empty()) {
    // The flag was appended after the view's own columns, so it is the last one.
    const int flag = rows.columns() - 1;
    const Database::RowReader<ChannelVideo> reader(rows, flag);
    videos.reserve(static_cast<std::size_t>(rows.size()));
    for (int row = 0; row < rows.size(); ++row) {
      videos.push_back(reader.read(row));
      // Pending videos are remembered by id because sorting moves them away from their row
      // numbers.
      if (rows.row(row).get<bool>(flag)) pending.insert(videos.back().id);
    }
  }
  // The statement for `latest_only` returns rows in channel order; the others arrive newest first
  // already.
  if (preferences.latest_only) newest_first(videos);
  sort_feed(videos, preferences.sort, true);

  // The split comes after paging: a page of 20 rows with 3 pending yields 17 videos and 3
  // notifications.
  for (ChannelVideo& video : videos) {
    (pending.contains(video.id) ? feed.notifications : feed.videos).push_back(std::move(video));
  }
  co_return feed;
}

}  // namespace Pavona
