/*
 * Checks the statistics document that the job fills from the database. The fixture owns the
 * document and hands it to each job it builds, so a test plants values with store(), runs the job
 * and reads the result from the same object. Most tests call refresh() once; the last runs begin()
 * under a test clock to see the start and the repeated cycle.
 */
#include "server/content/jobs/statistics_refresh_job.hpp"

#include "lib/json/parse.hpp"
#include "server/base/core/loop.hpp"
#include "server/base/pg/error.hpp"
#include "server/content/database/channels.hpp"
#include "server/content/users/users.hpp"
#include "tests/server/content/database/database_test.hpp"
#include "tests/support/jobs/test_clock.hpp"
#include "tests/support/run.hpp"

#include <boost/json/value.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace DatabaseTests;
namespace Jobs = Pavona::Jobs;
namespace Database = Pavona::Database;
namespace Statistics = Pavona::Statistics;

namespace {

// A fixed time makes updatedAt exact in the expected documents. Account ages are measured from the
// database's now() instead.
constexpr std::int64_t kNow = 1'800'000'000;

Pavona::PavonaChannel channel(std::string id, Pavona::Time updated) {
  Pavona::PavonaChannel c;
  c.id = std::move(id);
  c.author = "A";
  c.updated = updated;
  return c;
}

class StatisticsRefresh : public DatabaseTest {
 protected:
  // The clock may stay null for tests that call refresh() directly; the one that runs begin()
  // passes its own.
  Jobs::StatisticsRefreshJob job(Pg::Pool& pool, Pavona::Jobs::JobClock* clock = nullptr) {
    Jobs::StatisticsRefreshJob::Options options;
    options.clock = clock;
    // A fresh document says true, so false in it shows that the job's start has written the flag.
    options.open_registrations = false;
    options.now = [] { return kNow; };
    return Jobs::StatisticsRefreshJob(pool, document_,
                                      Statistics::SoftwareInfo{"pavona", "2026.09.04-0a1b2c3d", "main"}, options);
  }

  boost::json::value document() const { return Json::parse(document_.to_json()); }

  // An account whose row was last changed at `updated` (an SQL time expression).
  static Task<void> add_account(Pg::Pool& pool, std::string email, std::string updated) {
    Pavona::User user;
    user.email = email;
    user.token = email;
    co_await Database::Users::insert(pool, user);
    // The time is joined in as SQL text so that the server evaluates expressions such as now() -
    // interval '6 months'.
    co_await pool.exec("UPDATE users SET updated = " + updated + " WHERE email = $1", email);
  }

  // GoogleTest builds a new fixture for each test, so nothing stored here carries over to the
  // next.
  Statistics::InstanceStatistics document_{1};
};

TEST_F(StatisticsRefresh, EmptyDatabaseGivesZerosAndEmptiesThePlaybackCounters) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    boost::json::object playback;
    playback["totalRequests"] = 7;
    document_.store("playback", playback);
    Jobs::StatisticsRefreshJob refresher = job(pool);
    co_await refresher.refresh();
  });
  // Version and branch stay empty and openRegistrations stays true although the job was built with
  // other values: refresh() alone does not write them. Parsed values are compared, so member order
  // plays no part here.
  EXPECT_EQ(document(), Json::parse(R"({"version":"2.0",
      "software":{"name":"pavona","version":"","branch":""},"openRegistrations":true,
      "usage":{"users":{"total":0,"activeHalfyear":0,"activeMonth":0}},
      "metadata":{"updatedAt":1800000000,"lastChannelRefreshedAt":0},"playback":{}})"));
}

// Accounts by the time of their last change.
const std::vector<std::pair<std::string, std::string>> kAccountChanges = {
    {"now@x", "now()"},
    {"29days23h@x", "now() - interval '29 days 23 hours'"},
    {"30days1h@x", "now() - interval '30 days 1 hour'"},
    {"179days23h@x", "now() - interval '179 days 23 hours'"},
    {"180days1h@x", "now() - interval '180 days 1 hour'"},
    {"6monthsAgo@x", "now() - interval '6 months'"},
    {"years@x", "now() - interval '3 years'"},
    {"future@x", "now() + interval '1 day'"}};

// The time since an account's change is days and hours, which PostgreSQL compares with the
// spans "6 months" and "1 month" counting 30 days a month, whatever the calendar says.
TEST_F(StatisticsRefresh, CountsAccountsByCalendarMonthsAndTakesTheLatestChannelRefresh) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    for (const auto& [email, updated] : kAccountChanges) co_await add_account(pool, email, updated);
    co_await Database::Channels::insert(pool, channel("UCold", utc(2030, 1, 1)));
    co_await Database::Channels::insert(pool, channel("UCnew", utc(2030, 1, 2, 3, 4, 5, 999999)));
    Jobs::StatisticsRefreshJob refresher = job(pool);
    co_await refresher.refresh();
  });
  const boost::json::value doc = document();
  // The month takes now, 29 days 23 hours and the future account: 3. The half-year adds 30 days 1
  // hour and 179 days 23 hours: 5. Six calendar months are at least 181 days, so that account
  // falls outside the 180.
  EXPECT_EQ(doc.at("usage"), Json::parse(R"({"users":{"total":8,"activeHalfyear":5,"activeMonth":3}})"));
  // 2030-01-02 03:04:05.999999 UTC gives 1893553445: the fraction is cut off, where rounding would
  // end in 446.
  EXPECT_EQ(doc.at("metadata"), Json::parse(R"({"updatedAt":1800000000,"lastChannelRefreshedAt":1893553445})"));
}

// "usage" may hold more than "users"; the counts change where they stand.
TEST_F(StatisticsRefresh, KeepsTheRestOfTheDocumentAndItsOrder) {
  // The members are planted out of their usual order, with 9 for each count, so both a moved
  // member and an unwritten count would show.
  boost::json::object usage;
  usage["posts"] = 3;
  boost::json::object users;
  users["activeMonth"] = 9;
  users["total"] = 9;
  users["extra"] = true;
  users["activeHalfyear"] = 9;
  usage["users"] = users;
  document_.store("usage", usage);
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    Jobs::StatisticsRefreshJob refresher = job(pool);
    co_await refresher.refresh();
  });
  // The text itself is compared because equality of parsed objects ignores the order of members.
  EXPECT_EQ(document_.to_json(),
            R"({"version":"2.0","software":{"name":"pavona","version":"","branch":""},)"
            R"("openRegistrations":true,"usage":{"posts":3,"users":{"activeMonth":0,"total":0,"extra":true,)"
            R"("activeHalfyear":0}},"metadata":{"updatedAt":1800000000,"lastChannelRefreshedAt":0},"playback":{}})");
}

TEST_F(StatisticsRefresh, AFailedCycleLeavesTheDocumentAsItWas) {
  boost::json::object playback;
  playback["totalRequests"] = 7;
  document_.store("playback", playback);
  const std::string before = document_.to_json();
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    // With one account the user total would become 1, so counts written before the failure would
    // be visible in the document.
    co_await add_account(pool, "a@x", "now()");
    // The users table is still there, so the cycle fails only where it needs the channels.
    co_await pool.exec("DROP TABLE channels");
    Jobs::StatisticsRefreshJob refresher = job(pool);
    EXPECT_THROW(co_await refresher.refresh(), Pg::Error);
  });
  EXPECT_EQ(document_.to_json(), before);
}

// The software description and the registration flag are written once, at the start; the
// counts every ten minutes, each refresh emptying the playback counters again.
TEST_F(StatisticsRefresh, BeginsWithTheDescriptionAndRefreshesEveryTenMinutes) {
  using namespace std::chrono_literals;
  TestSupport::TestClock clock(10min);
  bool ended = false;
  std::exception_ptr error;
  std::string first;
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    Jobs::StatisticsRefreshJob refresher = job(pool, &clock);
    Pavona::Core::spawn(TestSupport::run_job(refresher.begin(), ended, error), "statistics");
    // A held sleep means the first cycle is complete. Reading or planting values earlier would
    // race with its writes.
    auto condition1 = [&] { return clock.held_count() == 1; };
    co_await TestSupport::wait_until(condition1, "the first refresh");
    first = document_.to_json();
    co_await add_account(pool, "a@x", "now()");
    boost::json::object playback;
    playback["totalRequests"] = 1;
    document_.store("playback", playback);
    // Releases the held sleep; the count of held sleeps then rises to 2 when the second cycle is
    // complete.
    clock.advance();
    auto condition2 = [&] { return clock.held_count() == 2; };
    co_await TestSupport::wait_until(condition2, "the second refresh");
    clock.stop();
    auto condition3 = [&] { return ended; };
    // The spawned job uses the pool and the refresher of this coroutine, so it must have ended
    // before they go out of scope.
    co_await TestSupport::wait_until(condition3, "the job stops");
  });
  EXPECT_EQ(Json::parse(first), Json::parse(R"({"version":"2.0",
      "software":{"name":"pavona","version":"2026.09.04-0a1b2c3d","branch":"main"},"openRegistrations":false,
      "usage":{"users":{"total":0,"activeHalfyear":0,"activeMonth":0}},
      "metadata":{"updatedAt":1800000000,"lastChannelRefreshedAt":0},"playback":{}})"));
  const boost::json::value doc = document();
  EXPECT_EQ(doc.at("usage"), Json::parse(R"({"users":{"total":1,"activeHalfyear":1,"activeMonth":1}})"));
  // The planted totalRequests of 1 is gone, which shows that the second cycle emptied the counters
  // too.
  EXPECT_EQ(doc.at("playback"), boost::json::object());
  EXPECT_THAT(clock.sleeps(), ::testing::Each(10min));
}

}  // namespace
