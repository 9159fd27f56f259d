/*
 * Searches the uploads of subscribed channels in a real database schema, once through
 * Query::process and then through search_subscriptions directly. Videos are stored first, then the
 * account and its feed view are made, and the searches read that view. The order matters: a
 * materialized view holds the rows that existed when it was created, so a video stored later would
 * not be found.
 */
#include "server/content/search/subscription_search.hpp"

#include "server/base/web/query_params.hpp"
#include "server/content/database/channel_videos.hpp"
#include "server/content/search/query.hpp"
#include "server/content/users/feed_view.hpp"
#include "server/content/users/users.hpp"
#include "server/platform/yt_backend/client_pools.hpp"
#include "tests/server/content/database/database_test.hpp"
#include "tests/support/run.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace DatabaseTests;
using Pavona::ChannelVideo;
using Pavona::User;
using Pavona::Search::Query;

namespace {

class SubscriptionSearch : public DatabaseTest {
 protected:
  // An account subscribed to UCsub, with its feed view made as the feed refresh makes it.
  Task<User> subscriber(Pg::Pool& pool) {
    User user;
    user.updated = utc(2024, 1, 1);
    user.subscriptions = strings("UCsub");
    // The apostrophe is there on purpose: the view's name and its query are both built from this
    // address, so both must cope with a quote.
    user.email = "o'brien@example.com";
    user.preferences = Pavona::Users::Preferences{};
    user.token = "t";
    co_await Pavona::Database::Users::insert(pool, user);
    co_await pool.execute_script("CREATE MATERIALIZED VIEW " + Pavona::feed_view_name(user.email) + " AS " +
                                 Pavona::feed_view_query(user.email));
    co_return user;
  }

  // Every video gets the same author, so a search for part of that name matches all uploads
  // whatever their titles.
  static Task<void> upload(Pg::Pool& pool, std::string id, std::string title, std::string ucid, int day) {
    ChannelVideo video{std::move(id),
                       std::move(title),
                       utc(2024, 2, day),
                       utc(2024, 2, day),
                       std::move(ucid),
                       "Some Author",
                       100,
                       false,
                       {},
                       {}};
    co_await Pavona::Database::ChannelVideos::insert(pool, video);
  }
};

// A set, so the tests check which videos are found and not their order.
std::set<std::string> ids_of(const Pavona::Search::Results& results) {
  std::set<std::string> ids;
  for (const ChannelVideo& video : std::get<std::vector<ChannelVideo>>(results)) ids.insert(video.id);
  return ids;
}

TEST_F(SubscriptionSearch, FindsTheSubscribedChannelsVideosByTitleOrAuthor) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    co_await upload(pool, "v1", "Rockets to the moon", "UCsub", 1);
    co_await upload(pool, "v2", "Baking bread", "UCsub", 2);
    co_await upload(pool, "v3", "Rocket science", "UCother", 3);
    User user = co_await subscriber(pool);
    // Searches of the subscriptions ask the platform nothing.
    Pavona::YtBackend::YoutubeConnectionPool unused = Pavona::YtBackend::make_platform_client_pool(1);

    Pavona::Web::QueryParams params = Pavona::Web::QueryParams::parse("q=rocket+subscriptions:yes");
    const Query query(params, Query::Type::Regular);
    EXPECT_EQ(query.type, Query::Type::Subscriptions);
    Pavona::Search::Results found = co_await query.process(unused, user, pool);
    // The word "rocket" also begins the title of v3, but that video's channel is not subscribed
    // to; v1 matches inside "Rockets" and in another letter case.
    EXPECT_EQ(ids_of(found), (std::set<std::string>{"v1"}));

    Pavona::Search::Results by_author = co_await Pavona::Search::search_subscriptions(pool, user.email, "author", 1);
    EXPECT_EQ(ids_of(by_author), (std::set<std::string>{"v1", "v2"}));
    Pavona::Search::Results second_page = co_await Pavona::Search::search_subscriptions(pool, user.email, "author", 2);
    EXPECT_TRUE(ids_of(second_page).empty());
    // Page 0 gives the same two videos as page 1.
    Pavona::Search::Results page_zero = co_await Pavona::Search::search_subscriptions(pool, user.email, "author", 0);
    EXPECT_EQ(ids_of(page_zero).size(), 2u);

    // Without a user and a database pool the same query gives an empty list, still of
    // ChannelVideo, or ids_of would throw.
    Pavona::Search::Results anonymous = co_await query.process(unused);
    EXPECT_TRUE(ids_of(anonymous).empty());
  });
}

}  // namespace
