/*
 * Checks the statements on the channels table: insert, select by one id or by a list, and the
 * updates that set a timestamp. Each test opens a pool over a migrated database, writes known rows
 * and reads them back to see which columns changed and which were left alone. Where times are
 * compared, the reference comes from the database itself.
 */
#include "server/content/database/channels.hpp"

#include "server/base/core/time.hpp"
#include "tests/server/content/database/database_test.hpp"
#include "tests/support/run.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

using namespace DatabaseTests;
namespace Database = Pavona::Database;
using Pavona::PavonaChannel;

namespace {

class Channels : public DatabaseTest {};

// Sorted here because the tests of the list select do not rely on the order of its rows.
std::vector<std::string> ids_of(const std::vector<PavonaChannel>& channels) {
  std::vector<std::string> ids;
  ids.reserve(channels.size());
  for (const auto& c : channels) ids.push_back(c.id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace

TEST_F(Channels, InsertOfAKnownChannelChangesOnlyAuthorAndUpdated) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    // Deleted is true and the subscription time is set, so that an insert which overwrote them
    // would show.
    const PavonaChannel first{"UCa", "Old", utc(2020, 1, 1), true, utc(2020, 1, 2, 3, 4, 5, 6)};
    co_await Database::Channels::insert(pool, first);
    std::optional<PavonaChannel> stored = co_await Database::Channels::select(pool, "UCa");
    EXPECT_EQ(stored, first);

    // Carries the opposite of both, deleted false and no subscription time; neither may reach the
    // stored row.
    const PavonaChannel renamed{"UCa", "New", utc(2038, 1, 19, 3, 14, 8), false, {}};
    co_await Database::Channels::insert(pool, renamed);
    stored = co_await Database::Channels::select(pool, "UCa");
    // Author and updated come from the second record, the flag and the subscription from the
    // first.
    EXPECT_EQ(stored, (PavonaChannel{"UCa", "New", utc(2038, 1, 19, 3, 14, 8), true, first.subscribed}));

    std::optional<PavonaChannel> absent = co_await Database::Channels::select(pool, "UCz");
    EXPECT_FALSE(absent);
  });
}

TEST_F(Channels, SelectOfAListReturnsTheKnownRowsAndAnEmptyListRunsNothing) {
  TestSupport::run([&]() -> Task<void> {
    // One connection and a checkout limit of 0.2 seconds let the end of the test tell whether a
    // statement was attempted.
    Pg::Pool pool = co_await schema_pool("max_pool_size=1&checkout_timeout=0.2");
    const std::vector<std::string> known = strings("UCa", "UCb", "UCc");
    for (const std::string& id : known) {
      const PavonaChannel channel{id, "A", utc(2021, 1, 1), false, {}};
      co_await Database::Channels::insert(pool, channel);
    }
    // The unknown id UCx is skipped without an error.
    std::vector<PavonaChannel> some = co_await Database::Channels::select(pool, strings("UCc", "UCx", "UCa"));
    EXPECT_THAT(ids_of(some), ::testing::ElementsAre("UCa", "UCc"));

    // With the only connection held, a statement would time out.
    auto held = co_await pool.checkout();
    std::vector<PavonaChannel> none = co_await Database::Channels::select(pool, strings());
    EXPECT_TRUE(none.empty());
  });
}

TEST_F(Channels, UpdatesStampTheServersTime) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    // Far enough back that a stamp set by an update cannot be mistaken for the inserted value.
    const Pavona::Time long_ago = utc(2001, 1, 1);
    const PavonaChannel a_before{"UCa", "A", long_ago, true, {}};
    const PavonaChannel b_before{"UCb", "B", long_ago, false, {}};
    co_await Database::Channels::insert(pool, a_before);
    co_await Database::Channels::insert(pool, b_before);
    // Taken from the server, not from the local clock, since the updates are compared with it; a
    // difference between two clocks could make `EXPECT_GE` fail.
    Pg::Result now_result = co_await pool.query("SELECT now()");
    const Pavona::Time now = now_result.scalar<Pavona::Time>();

    // Besides the name and the time this clears the deleted flag, which `a_before` had set.
    co_await Database::Channels::update_author(pool, "Renamed", "UCa");
    std::optional<PavonaChannel> a = co_await Database::Channels::select(pool, "UCa");
    EXPECT_EQ(a->author, "Renamed");
    EXPECT_FALSE(a->deleted);
    EXPECT_GE(a->updated, now);

    // Two updates on one row: the first sets the flag and `updated`, the second the subscription
    // time, and the author is untouched.
    co_await Database::Channels::update_mark_deleted(pool, "UCb");
    co_await Database::Channels::update_subscription_time(pool, "UCb");
    std::optional<PavonaChannel> b = co_await Database::Channels::select(pool, "UCb");
    EXPECT_EQ(b->author, "B");
    EXPECT_TRUE(b->deleted);
    EXPECT_GE(b->updated, now);
    // If the time were still null, `long_ago` takes its place and the comparison fails instead of
    // reading an empty optional.
    EXPECT_GE(b->subscribed.value_or(long_ago), now);
  });
}
