/*
 * Runs inserts and selects of channel videos against a real PostgreSQL database and compares what
 * comes back, either whole records or just their ids. Each test is one coroutine that opens a pool
 * over the migrated schema, stores rows and reads them again within the same run. The values are
 * picked at the edges: large counts, times a microsecond apart and times outside the 32-bit range.
 */
#include "server/content/database/channel_videos.hpp"

#include "tests/server/content/database/database_test.hpp"
#include "tests/support/run.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace DatabaseTests;
namespace Database = Pavona::Database;
using Pavona::ChannelVideo;

namespace {

class ChannelVideos : public DatabaseTest {};

// One time fills both time fields, and the premiere and the view count stay empty, so rows differ
// just by id, time and channel.
ChannelVideo upload(std::string id, Pavona::Time published, std::string ucid = "UCa") {
  return ChannelVideo{std::move(id), "title", published, published, std::move(ucid), "A", 0, false, {}, {}};
}

// Keeps the order of the rows, which is what the sorting test checks.
std::vector<std::string> ids_of(const std::vector<ChannelVideo>& videos) {
  std::vector<std::string> ids;
  ids.reserve(videos.size());
  for (const auto& v : videos) ids.push_back(v.id);
  return ids;
}

}  // namespace

TEST_F(ChannelVideos, InsertTellsANewRowAndKeepsThePremiereUnlessAsked) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    // Five billion views do not fit in 32 bits, so the column and its reading must be 64-bit.
    ChannelVideo v{"v1", "First", utc(2020, 5, 1),     utc(2020, 5, 2), "UCa", "A",
                   212,  true,    utc(2020, 5, 1, 12), 5'000'000'000};
    const bool created = co_await Database::ChannelVideos::insert(pool, v);
    EXPECT_TRUE(created);
    std::vector<ChannelVideo> stored = co_await Database::ChannelVideos::select(pool, strings("v1"));
    EXPECT_THAT(stored, ::testing::ElementsAre(v));

    // Same id, so this is an update: title, length and views take the new values, even when views
    // becomes null, while the premiere keeps its stored time.
    ChannelVideo changed = v;
    changed.title = "Second";
    changed.views = std::nullopt;
    changed.premiere_timestamp = utc(2099, 1, 1);
    changed.length_seconds = 2'000'000'000;
    const bool again = co_await Database::ChannelVideos::insert(pool, changed);
    EXPECT_FALSE(again);
    stored = co_await Database::ChannelVideos::select(pool, strings("v1"));
    ChannelVideo want = changed;
    want.premiere_timestamp = v.premiere_timestamp;
    EXPECT_THAT(stored, ::testing::ElementsAre(want));

    changed.premiere_timestamp = std::nullopt;
    // The last argument asks for the premiere to be written too; an empty one then clears the
    // stored time.
    const bool third = co_await Database::ChannelVideos::insert(pool, changed, true);
    EXPECT_FALSE(third);
    stored = co_await Database::ChannelVideos::select(pool, strings("v1"));
    EXPECT_THAT(stored, ::testing::ElementsAre(changed));
  });
}

TEST_F(ChannelVideos, SelectsAreNewestFirst) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    const Pavona::Time since = utc(2022, 1, 1);
    co_await Database::ChannelVideos::insert(pool, upload("at", since));
    co_await Database::ChannelVideos::insert(pool, upload("before", since - std::chrono::seconds(1)));
    co_await Database::ChannelVideos::insert(pool, upload("other", since + std::chrono::hours(1), "UCb"));
    // Steps of one microsecond: the order comes out right only if times are stored at full
    // precision.
    for (int i = 1; i <= 20; ++i)
      co_await Database::ChannelVideos::insert(pool,
                                               upload("n" + std::to_string(i), since + std::chrono::microseconds(i)));

    std::vector<ChannelVideo> recent = co_await Database::ChannelVideos::select_recent(pool, "UCa", since);
    std::vector<std::string> want;
    // Counts from n20 down to n6, fifteen rows, so the query has a limit. "other" is newer than
    // all of them but belongs to another channel.
    for (int i = 20; i > 5; --i) want.push_back("n" + std::to_string(i));
    EXPECT_EQ(ids_of(recent), want);

    // The result is sorted by time whatever the order of the ids asked for, and an unknown id is
    // left out.
    std::vector<ChannelVideo> listed =
        co_await Database::ChannelVideos::select(pool, strings("before", "n3", "other", "missing", "at"));
    EXPECT_THAT(ids_of(listed), ::testing::ElementsAre("other", "n3", "at", "before"));
    std::vector<ChannelVideo> none = co_await Database::ChannelVideos::select(pool, strings());
    EXPECT_TRUE(none.empty());
  });
}

// Times are instants: a session in another zone (+13:45 here) stores and reads the same ones,
// also past 2038.
TEST_F(ChannelVideos, TimesAreTheSameInstantsInAnyZone) {
  TestSupport::run([&]() -> Task<void> {
    // `SET TimeZone` lasts for one session, so the pool is held to a single connection; with more,
    // a later statement could run in the default zone.
    Pg::Pool pool = co_await schema_pool("max_pool_size=1");
    co_await pool.exec("SET TimeZone = 'Pacific/Chatham'");
    // The published time is one second and one microsecond past the last 32-bit time, 03:14:07;
    // the premiere is the earliest 32-bit time, and the views are the largest signed 64-bit
    // number.
    const ChannelVideo late{"v1",
                            "t",
                            utc(2038, 1, 19, 3, 14, 8, 1),
                            utc(2261, 12, 31, 23, 59, 59, 999999),
                            "UCa",
                            "A",
                            0,
                            false,
                            utc(1901, 12, 13, 20, 45, 52),
                            9'223'372'036'854'775'807};
    co_await Database::ChannelVideos::insert(pool, late);
    std::vector<ChannelVideo> stored = co_await Database::ChannelVideos::select(pool, strings("v1"));
    EXPECT_THAT(stored, ::testing::ElementsAre(late));
    // Read as text in UTC, because a round trip alone would hide a zone shift made on writing and
    // undone on reading. The second column proves that the session really was in the other zone.
    Pg::Result text = co_await pool.query(
        "SELECT (published AT TIME ZONE 'UTC')::text, current_setting('TimeZone') FROM channel_videos");
    EXPECT_EQ(text.one().get<std::string>(0), "2038-01-19 03:14:08.000001");
    EXPECT_EQ(text.one().get<std::string>(1), "Pacific/Chatham");
  });
}
