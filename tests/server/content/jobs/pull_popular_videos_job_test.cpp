/*
 * Checks which uploads end up in the popular list when the job's `refresh` runs over accounts and
 * videos stored in a real database. The fixture owns the list and hands the job a pointer to it,
 * so a test reads the result there after the coroutine has finished. Each test calls `refresh`
 * directly, without the job's loop, so failures reach the test as exceptions.
 */
#include "server/content/jobs/pull_popular_videos_job.hpp"

#include "server/base/pg/error.hpp"
#include "server/content/database/channel_videos.hpp"
#include "server/content/users/users.hpp"
#include "tests/server/content/database/database_test.hpp"
#include "tests/support/run.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

using namespace DatabaseTests;
namespace Jobs = Pavona::Jobs;
namespace Database = Pavona::Database;
using Pavona::ChannelVideo;

namespace {

// Pads to two digits, so 7 gives "UC07" and 42 gives "UC42", and the ids sort as text in the order
// of their numbers.
std::string channel_id(int n) { return (n < 10 ? "UC0" : "UC") + std::to_string(n); }

ChannelVideo upload(std::string id, std::string ucid, Pavona::Time published) {
  ChannelVideo v;
  v.id = std::move(id);
  v.title = "t";
  v.published = published;
  v.updated = published;
  v.ucid = std::move(ucid);
  v.author = "A";
  return v;
}

std::vector<std::string> ids_of(const std::vector<ChannelVideo>& videos) {
  std::vector<std::string> ids;
  ids.reserve(videos.size());
  for (const ChannelVideo& v : videos) ids.push_back(v.id);
  return ids;
}

class PopularVideos : public DatabaseTest {
 protected:
  // The job writes through the pointer to `list_`, which as a fixture member outlives each job
  // made here.
  Jobs::PullPopularVideosJob job(Pg::Pool& pool) {
    Jobs::PullPopularVideosJob::Options options;
    options.list = &list_;
    return Jobs::PullPopularVideosJob(pool, options);
  }

  // The email doubles as the token, which gives each account its own. It is copied rather than
  // moved because it is used twice.
  static Task<void> add_account(Pg::Pool& pool, std::string email, std::vector<std::string> subscriptions) {
    Pavona::User user;
    user.email = email;
    user.token = email;
    user.subscriptions = std::move(subscriptions);
    co_await Database::Users::insert(pool, user);
  }

  std::vector<ChannelVideo> list_;
};

TEST_F(PopularVideos, WithoutAccountsTheListIsEmpty) {
  // Starts with an entry so that the test tells a list replaced by nothing from a list left alone.
  list_.push_back(upload("stale", "UC01", utc(2020, 1, 1)));
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    co_await Database::ChannelVideos::insert(pool, upload("v1", "UC01", utc(2024, 1, 1)));
    Jobs::PullPopularVideosJob puller = job(pool);
    co_await puller.refresh();
  });
  EXPECT_THAT(list_, ::testing::IsEmpty());
}

// 42 subscribed channels: 1 to 40 by two accounts, 41 and 42 by one, so only the first 40
// count. Channel n's newest upload is "new<n>", published on day (n * 7) % 43 of 2024 (distinct
// days), so the list's order is neither the channels' nor the ids'. Channel 43 has uploads but
// no subscriber.
TEST_F(PopularVideos, TakesTheNewestUploadOfTheFortyMostSubscribedChannelsNewestFirst) {
  std::vector<std::pair<int, std::string>> by_day;
  // 43 is prime, so n * 7 leaves a different remainder for each n: channel 1 falls on day 7,
  // channel 6 on day 42 and channel 12 on day 41. The list thus starts with new6 and new12.
  // Channels 41 and 42 fall on days 29 and 36, where they would show up in the middle if they were
  // wrongly counted.
  for (int n = 1; n <= 40; ++n) by_day.emplace_back((n * 7) % 43, "new" + std::to_string(n));
  // Sorting through reverse iterators leaves the latest day first.
  std::sort(by_day.rbegin(), by_day.rend());
  std::vector<std::string> want;
  want.reserve(by_day.size());
  for (const auto& [day, id] : by_day) want.push_back(id);

  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    std::vector<std::string> all_but_43;
    std::vector<std::string> first_forty;
    for (int n = 1; n <= 42; ++n) all_but_43.push_back(channel_id(n));
    for (int n = 40; n >= 1; --n) first_forty.push_back(channel_id(n));
    co_await add_account(pool, "all@x", all_but_43);
    co_await add_account(pool, "forty@x", first_forty);
    co_await add_account(pool, "none@x", {});
    for (int n = 1; n <= 43; ++n) {
      const Pavona::Time day = utc(2024, 1, 1) + std::chrono::days((n * 7) % 43);
      // The older upload is only an hour behind, so old6 is still newer than new12. Taking the
      // forty newest videos overall would therefore pick wrong ones.
      co_await Database::ChannelVideos::insert(
          pool, upload("old" + std::to_string(n), channel_id(n), day - std::chrono::hours(1)));
      co_await Database::ChannelVideos::insert(pool, upload("new" + std::to_string(n), channel_id(n), day));
    }
    Jobs::PullPopularVideosJob puller = job(pool);
    co_await puller.refresh();
  });
  EXPECT_THAT(ids_of(list_), ::testing::ElementsAreArray(want));
}

TEST_F(PopularVideos, AFailedCycleKeepsTheLastList) {
  std::vector<std::string> before;
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    co_await add_account(pool, "a@x", strings("UC01", "UC02"));
    co_await Database::ChannelVideos::insert(pool, upload("one", "UC01", utc(2024, 1, 1)));
    co_await Database::ChannelVideos::insert(pool, upload("two", "UC02", utc(2024, 1, 2)));
    Jobs::PullPopularVideosJob puller = job(pool);
    co_await puller.refresh();
    // Copied before the failure, to show that the list really was filled and that the later
    // comparison is not between two empty lists.
    before = ids_of(list_);
    co_await pool.exec("DROP TABLE channel_videos");
    EXPECT_THROW(co_await puller.refresh(), Pg::Error);
  });
  EXPECT_THAT(before, ::testing::ElementsAre("two", "one"));
  EXPECT_THAT(ids_of(list_), ::testing::ElementsAre("two", "one"));
}

}  // namespace
