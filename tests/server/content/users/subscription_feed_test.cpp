/*
 * Checks which videos get_subscription_feed returns for an account's stored preferences, in what
 * order, and how it divides them between videos and notifications. Each case stores an account and
 * a few videos, builds the account's materialized view, reads the account back and asks for one
 * page, first without the view's index and then with it. A case names only what differs from the
 * defaults in FeedCase. The last test leaves the view out and expects the database error to reach
 * the caller.
 */
#include "server/content/users/subscription_feed.hpp"

#include "server/base/config/config.hpp"
#include "server/base/pg/error.hpp"
#include "server/content/users/feed_view.hpp"
#include "server/content/users/user.hpp"
#include "server/content/users/users.hpp"
#include "tests/server/content/database/database_test.hpp"
#include "tests/support/run.hpp"

#include <gtest/gtest.h>

#include <sstream>

using namespace DatabaseTests;
using Pavona::ChannelVideo;
using Pavona::User;

namespace {

// "a,b" → {"a", "b"}; "" → {}.
std::vector<std::string> split(std::string_view text) {
  std::vector<std::string> parts;
  std::stringstream in{std::string(text)};
  // Reading "" fails at once, so it gives no parts rather than one empty part. That lets an empty
  // field in a case mean an empty list, both for what is stored and for what is expected.
  for (std::string part; std::getline(in, part, ',');) parts.push_back(part);
  return parts;
}

// Keeps the order of the videos, so comparing the ids checks the sorting as well as the selection.
std::vector<std::string> ids_of(const std::vector<ChannelVideo>& videos) {
  std::vector<std::string> ids;
  ids.reserve(videos.size());
  for (const ChannelVideo& video : videos) ids.push_back(video.id);
  return ids;
}

// One set of preferences, one page request and the ids expected from it, as comma-separated lists.
// Designated initializers must follow the order of declaration, so moving a field here breaks the
// cases that name it.
struct FeedCase {
  const char* name;
  bool notifications_only = false;
  bool latest_only = false;
  bool unseen_only = false;
  // Small and capital letters are mixed in the titles and authors on purpose, as the expected
  // orders put capitals first: "Bravo" (a2), "alpha" (b2), "delta" (a1), and channel "Beta" before
  // "alpha". A sort that ignored case would fail these cases.
  const char* sort = "";
  std::int32_t max_results = 10;
  std::int32_t page = 1;
  // Has an effect only together with unseen_only: "newest_first" still lists a1, while "unseen"
  // drops it.
  const char* watched = "a1";
  // c1 belongs to a channel the account does not follow, so it turns up only when
  // notifications_only is set; b1 belongs to a followed one and is moved out of the videos in the
  // other cases.
  const char* notifications = "b1,c1";
  const char* want_videos;
  const char* want_notifications;
};

// GoogleTest finds this by argument lookup and prints the name of the case instead of its bytes.
void PrintTo(const FeedCase& c, std::ostream* out) { *out << c.name; }

// Preferences are read with the configuration's defaults.
class FeedTest : public DatabaseTest {
 protected:
  void SetUp() override { Pavona::set_config(Pavona::Config{}); }
};

// The account subscribes to UCa (author "alpha") and UCb (author "Beta"); UCc is another
// channel. Published: c1 Jan 6, a1 Jan 5, b1 Jan 4, a2 Jan 3, b2 Jan 1.
// Titles: a1 "delta", b1 "charlie", a2 "Bravo", b2 "alpha", c1 "echo".
class SubscriptionFeed : public FeedTest, public ::testing::WithParamInterface<FeedCase> {
 protected:
  static constexpr const char* kEmail = "reader@example.com";

  Task<void> fill(Pg::Pool& pool, const FeedCase& c) {
    User user;
    user.email = kEmail;
    user.token = std::string(44, 't');
    user.subscriptions = strings("UCa", "UCb");
    user.watched = split(c.watched);
    user.notifications = split(c.notifications);
    user.preferences.notifications_only = c.notifications_only;
    user.preferences.latest_only = c.latest_only;
    user.preferences.unseen_only = c.unseen_only;
    user.preferences.sort = c.sort;
    co_await Pavona::Database::Users::insert(pool, user);
    co_await pool.exec(
        "INSERT INTO channel_videos (id, title, published, updated, ucid, author, length_seconds, live_now) VALUES "
        "('c1', 'echo', '2024-01-06Z', now(), 'UCc', 'gamma', 60, false),"
        "('a1', 'delta', '2024-01-05Z', now(), 'UCa', 'alpha', 60, false),"
        "('b1', 'charlie', '2024-01-04Z', now(), 'UCb', 'Beta', 60, false),"
        "('a2', 'Bravo', '2024-01-03Z', now(), 'UCa', 'alpha', 60, false),"
        "('b2', 'alpha', '2024-01-01Z', now(), 'UCb', 'Beta', 60, false)");
    // A materialized view keeps the rows it found when it was made, and nothing refreshes it here,
    // so the account and the videos must be stored first.
    co_await pool.execute_script("CREATE MATERIALIZED VIEW " + Pavona::feed_view_name(kEmail) + " AS " +
                                 Pavona::feed_view_query(kEmail));
  }
};

// The page is cut before the notifications are split off. With two results to a page, the first
// holds a1 and b1, and b1 goes to the notifications, leaving one video; the second holds a2 and
// b2.
TEST_P(SubscriptionFeed, SelectsSplitsAndOrders) {
  const FeedCase& c = GetParam();
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    co_await fill(pool, c);
    // The account is read back instead of reusing the one that was inserted, so the preferences
    // pass through their stored form.
    User user = co_await Pavona::Database::Users::select_existing(pool, kEmail);
    // The view as made before it had an index and as made now: the same pages from both.
    for (const bool indexed : {false, true}) {
      // The index is added to the same view on the second round, so the unindexed round has to
      // come first.
      if (indexed) co_await pool.exec(Pavona::feed_view_index(kEmail));
      const Pavona::SubscriptionFeed feed = co_await Pavona::get_subscription_feed(pool, user, c.max_results, c.page);
      EXPECT_EQ(ids_of(feed.videos), split(c.want_videos)) << (indexed ? "indexed" : "not indexed");
      EXPECT_EQ(ids_of(feed.notifications), split(c.want_notifications)) << (indexed ? "indexed" : "not indexed");
    }
  });
}

// With latest_only each channel gives one video and the page is ignored: a1 for UCa, and b1 for
// UCb, which goes to the notifications. Watched videos are left out before the latest is chosen,
// so "latest_unseen" gives a2 in place of a1. Reversing the channel order turns the whole list
// round, videos within a channel included: b2, a1, a2 becomes a2, a1, b2. With notifications_only,
// the listed ids come newest first or by title, but an account without notifications gets the
// ordinary feed, with b1 back among the videos.
INSTANTIATE_TEST_SUITE_P(
    Preferences, SubscriptionFeed,
    ::testing::Values(
        FeedCase{.name = "newest_first", .want_videos = "a1,a2,b2", .want_notifications = "b1"},
        FeedCase{.name = "first_page_of_two", .max_results = 2, .want_videos = "a1", .want_notifications = "b1"},
        FeedCase{.name = "second_page_of_two",
                 .max_results = 2,
                 .page = 2,
                 .want_videos = "a2,b2",
                 .want_notifications = ""},
        FeedCase{.name = "page_past_the_end", .max_results = 2, .page = 3, .want_videos = "", .want_notifications = ""},
        FeedCase{.name = "page_zero_reads_as_the_first",
                 .max_results = 2,
                 .page = 0,
                 .want_videos = "a1",
                 .want_notifications = "b1"},
        FeedCase{.name = "no_results_wanted", .max_results = 0, .want_videos = "", .want_notifications = ""},
        FeedCase{.name = "negative_results_wanted", .max_results = -5, .want_videos = "", .want_notifications = ""},
        FeedCase{.name = "too_many_wanted",
                 .max_results = 5000,
                 .page = 1,
                 .want_videos = "a1,a2,b2",
                 .want_notifications = "b1"},
        FeedCase{.name = "unseen", .unseen_only = true, .want_videos = "a2,b2", .want_notifications = "b1"},
        FeedCase{.name = "unseen_second_page",
                 .unseen_only = true,
                 .max_results = 1,
                 .page = 2,
                 .want_videos = "a2",
                 .want_notifications = ""},
        FeedCase{.name = "unseen_with_nothing_watched",
                 .unseen_only = true,
                 .watched = "",
                 .want_videos = "a1,a2,b2",
                 .want_notifications = "b1"},
        FeedCase{.name = "unseen_with_hostile_watched_id",
                 .unseen_only = true,
                 .watched = "x') OR true; DROP TABLE users; --,a1,a\\'2",
                 .want_videos = "a2,b2",
                 .want_notifications = "b1"},
        FeedCase{.name = "latest", .latest_only = true, .want_videos = "a1", .want_notifications = "b1"},
        FeedCase{.name = "latest_ignores_the_page",
                 .latest_only = true,
                 .max_results = 1,
                 .page = 3,
                 .want_videos = "a1",
                 .want_notifications = "b1"},
        FeedCase{.name = "latest_unseen",
                 .latest_only = true,
                 .unseen_only = true,
                 .want_videos = "a2",
                 .want_notifications = "b1"},
        FeedCase{.name = "published_reverse",
                 .sort = "published - reverse",
                 .want_videos = "b2,a2,a1",
                 .want_notifications = "b1"},
        FeedCase{
            .name = "alphabetically", .sort = "alphabetically", .want_videos = "a2,b2,a1", .want_notifications = "b1"},
        FeedCase{.name = "alphabetically_reverse",
                 .sort = "alphabetically - reverse",
                 .want_videos = "a1,b2,a2",
                 .want_notifications = "b1"},
        FeedCase{.name = "channel_name", .sort = "channel name", .want_videos = "b2,a1,a2", .want_notifications = "b1"},
        FeedCase{.name = "channel_name_reverse",
                 .sort = "channel name - reverse",
                 .want_videos = "a2,a1,b2",
                 .want_notifications = "b1"},
        FeedCase{.name = "unknown_sort", .sort = "by length", .want_videos = "a1,a2,b2", .want_notifications = "b1"},
        FeedCase{
            .name = "notifications_only", .notifications_only = true, .want_videos = "", .want_notifications = "c1,b1"},
        FeedCase{.name = "notifications_only_ignores_published_reverse",
                 .notifications_only = true,
                 .sort = "published - reverse",
                 .want_videos = "",
                 .want_notifications = "c1,b1"},
        FeedCase{.name = "notifications_only_alphabetically",
                 .notifications_only = true,
                 .sort = "alphabetically",
                 .want_videos = "",
                 .want_notifications = "b1,c1"},
        FeedCase{.name = "notifications_only_without_notifications",
                 .notifications_only = true,
                 .notifications = "",
                 .want_videos = "a1,b1,a2,b2",
                 .want_notifications = ""}),
    [](const ::testing::TestParamInfo<FeedCase>& info) { return std::string(info.param.name); });

class SubscriptionFeedWithoutView : public FeedTest {};

// The account exists but its view was never made, so the query fails in the database. The caller
// must get that error, not an empty feed.
TEST_F(SubscriptionFeedWithoutView, PassesTheDatabaseErrorOn) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    User user;
    user.email = "new@example.com";
    user.token = std::string(44, 't');
    co_await Pavona::Database::Users::insert(pool, user);
    // Stays empty if nothing is thrown, and then the search below finds nothing and the test
    // fails.
    std::string error;
    try {
      co_await Pavona::get_subscription_feed(pool, user, 10, 1);
    } catch (const Pg::Error& e) {
      error = e.what();
    }
    // Relies on the wording PostgreSQL uses for a missing relation, so the server's messages have
    // to be in English.
    EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
  });
}

}  // namespace
