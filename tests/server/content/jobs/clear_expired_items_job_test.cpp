#include "server/content/jobs/clear_expired_items_job.hpp"

#include "server/base/core/loop.hpp"
#include "server/content/database/nonces.hpp"
#include "tests/server/content/database/database_test.hpp"
#include "tests/support/jobs/test_clock.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/run.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace DatabaseTests;
namespace Jobs = Pavona::Jobs;
namespace Database = Pavona::Database;
using ::testing::ElementsAre;
using namespace std::chrono_literals;

namespace {

// Cached videos by the age of their row, and nonces by their expiry from now.
const std::vector<std::pair<std::string, std::string>> kVideoAges = {
    {"fresh", "1 second"}, {"5h59m", "5 hours 59 minutes"}, {"6h0m1s", "6 hours 1 second"}, {"2days", "2 days"}};
const std::vector<std::pair<std::string, std::string>> kNonceOffsets = {{"future", "1 minute"}, {"past", "-1 second"}};

class ClearExpiredItems : public DatabaseTest {
 protected:
  static Task<std::vector<std::string>> column(Pg::Pool& pool, std::string sql) {
    Pg::Result rows = co_await pool.query(sql);
    std::vector<std::string> out;
    out.reserve(rows.size());
    for (int i = 0; i < rows.size(); ++i) out.push_back(rows.row(i).get<std::string>(0));
    co_return out;
  }

  // A cached video whose row was last updated `age` (an SQL interval) ago.
  static Task<void> add_video(Pg::Pool& pool, std::string id, std::string age) {
    co_await pool.exec("INSERT INTO videos VALUES ($1, '{}', now() - interval '" + age + "')", id);
  }

  static Task<void> add_nonce(Pg::Pool& pool, std::string nonce, std::string offset) {
    co_await pool.exec("INSERT INTO nonces VALUES ($1, now() + interval '" + offset + "')", nonce);
  }

  TestSupport::LogCapture log_{TestSupport::LogCapture::LogLevel::Info};
};

TEST_F(ClearExpiredItems, DeletesVideosOlderThanSixHoursAndExpiredNonces) {
  bool done = false;
  std::vector<std::string> videos;
  std::vector<std::string> nonces;
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    for (const auto& [id, age] : kVideoAges) co_await add_video(pool, id, age);
    for (const auto& [nonce, offset] : kNonceOffsets) co_await add_nonce(pool, nonce, offset);
    co_await Database::Nonces::insert(pool, "used", utc(2030, 1, 1));
    co_await Database::Nonces::update_set_expired(pool, "used");
    Jobs::ClearExpiredItemsJob job(pool, {});
    done = co_await job.clear();
    videos = co_await column(pool, "SELECT id FROM videos ORDER BY id");
    nonces = co_await column(pool, "SELECT nonce FROM nonces ORDER BY nonce");
  });
  EXPECT_TRUE(done);
  EXPECT_THAT(videos, ElementsAre("5h59m", "fresh"));
  EXPECT_THAT(nonces, ElementsAre("future"));
  EXPECT_THAT(log_.texts(), ElementsAre("jobs: running ClearExpiredItems job", "jobs: ClearExpiredItems done."));
}

TEST_F(ClearExpiredItems, ADatabaseFailureIsReportedAndTheNoncesWait) {
  bool done = true;
  std::vector<std::string> nonces;
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    co_await add_nonce(pool, "past", "-1 hour");
    co_await pool.exec("DROP TABLE videos");
    Jobs::ClearExpiredItemsJob job(pool, {});
    done = co_await job.clear();
    nonces = co_await column(pool, "SELECT nonce FROM nonces");
  });
  EXPECT_FALSE(done);
  EXPECT_THAT(nonces, ElementsAre("past"));
  EXPECT_THAT(log_.texts(), ElementsAre("jobs: running ClearExpiredItems job",
                                        "jobs: ClearExpiredItems failed. Retrying in 10 minutes."));
}

// The job's rhythm: an hour after a run that went through, ten minutes after a failed one.
TEST_F(ClearExpiredItems, WaitsAnHourAfterARunAndTenMinutesAfterAFailure) {
  TestSupport::TestClock clock(1h);
  clock.on_sleep = [&](Pavona::Core::Duration span) {
    if (span != 1h) clock.stop();
  };
  bool ended = false;
  std::exception_ptr error;
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    Jobs::ClearExpiredItemsJob job(pool, {1h, 10min, &clock});
    Pavona::Core::spawn(TestSupport::run_job(job.begin(), ended, error), "expiry");
    auto condition1 = [&] { return clock.held_count() == 1; };
    co_await TestSupport::wait_until(condition1, "the first run ends");
    co_await pool.exec("DROP TABLE videos");
    clock.advance();
    auto condition2 = [&] { return ended; };
    co_await TestSupport::wait_until(condition2, "the job stops at its second wait");
  });
  EXPECT_THAT(clock.sleeps(), ElementsAre(1h, 10min));
  EXPECT_THAT(log_.texts(), ElementsAre("jobs: running ClearExpiredItems job", "jobs: ClearExpiredItems done.",
                                        "jobs: running ClearExpiredItems job",
                                        "jobs: ClearExpiredItems failed. Retrying in 10 minutes."));
}

}  // namespace
