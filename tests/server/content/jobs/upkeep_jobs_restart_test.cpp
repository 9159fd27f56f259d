// The statistics, popular-list, expiry and instance-list jobs while the database stops and starts
// again: every job is back at work a cycle later. The cluster is this test's own, since it goes
// away for a while.
#include "server/content/jobs/clear_expired_items_job.hpp"
#include "server/content/jobs/instance_list_refresh_job.hpp"
#include "server/content/jobs/pull_popular_videos_job.hpp"
#include "server/content/jobs/statistics_refresh_job.hpp"

#include "server/base/core/event.hpp"
#include "server/base/core/loop.hpp"
#include "server/base/core/time.hpp"
#include "server/base/pg/pool.hpp"
#include "server/content/database/channel_videos.hpp"
#include "server/content/database/migrations.hpp"
#include "server/content/database/migrator.hpp"
#include "server/content/users/users.hpp"
#include "tests/support/fake_instance_list/fake_instance_list.hpp"
#include "tests/support/jobs/test_clock.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/pg/cluster.hpp"
#include "tests/support/run.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/json/value.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <sstream>

using namespace std::chrono_literals;
namespace Core = Pavona::Core;
namespace Database = Pavona::Database;
namespace Jobs = Pavona::Jobs;
namespace Pg = Pavona::Pg;
using Core::Task;

namespace {

// Runs a job; what ends it is kept in `failures` (a job never ends by itself).
Task<void> recording_failure(Task<void> job, std::vector<std::string>& failures) {
  // Each std::exception is swallowed here, so to `||` in run_until a failed job looks like one
  // that simply finished. A cancellation that arrives as such an exception would be recorded too,
  // which is why the test checks `failures` before it notifies `stop`.
  try {
    co_await std::move(job);
    failures.push_back("the job returned");
  } catch (const std::exception& e) {
    failures.push_back(e.what());
  }
}

// Runs a job until `stop` is notified; the job is cancelled at whatever it waits for.
Task<void> run_until(Task<void> job, Core::Event& stop, int& ended, std::vector<std::string>& failures) {
  using namespace boost::asio::experimental::awaitable_operators;
  // `||` cancels the side still pending once the other completes. A job that ends early gets here
  // as well and counts in `ended`, so the final wait for four does not hang on it.
  co_await (recording_failure(std::move(job), failures) || stop.wait(Core::kNoDeadline));
  ++ended;
}

// One call adds one user and one upload on that user's own channel, so the user total and the
// popular list both go to 1 after the first call and to 2 after the second. The strings are taken
// by value because the coroutine still reads them after it has been suspended.
Task<void> add_account(Pg::Pool& pool, std::string email, std::string channel) {
  Pavona::User user;
  user.email = email;
  user.token = email;
  user.subscriptions.push_back(channel);
  co_await Database::Users::insert(pool, user);
  Pavona::ChannelVideo upload;
  upload.id = "v-" + channel;
  upload.title = "t";
  upload.published = std::chrono::system_clock::now();
  upload.updated = upload.published;
  upload.ucid = channel;
  upload.author = "A";
  co_await Database::ChannelVideos::insert(pool, upload);
}

// at() and as_int64() throw when a member is missing or the total is held as another kind, so a
// changed document shape stops the test instead of reading as zero users.
std::int64_t total_users(const Pavona::Statistics::InstanceStatistics& statistics) {
  return statistics.document().at("usage").at("users").at("total").as_int64();
}

// The list has a single entry, a pair of domain and details. Its version carries the same day as
// `own_date` in the job's options below. The domain goes in unescaped, so it must hold no quote or
// backslash.
std::string instance_list(std::string_view domain) {
  return "[[\"" + std::string(domain) +
         R"(",{"type":"https","monitor":{"down":false,"uptime":99},"stats":{"software":{"version":"2026.09.04"}},"region":"DE"}]])";
}

TEST(JobsAcrossADatabaseRestart, EveryJobWorksACycleAfterTheDatabaseIsBack) {
  TestSupport::ClusterOfItsOwn own;
  const TestSupport::PgCluster& cluster = own.cluster;
  TestSupport::FakeInstanceList service;
  service.serve(instance_list("before.example"));
  const Pavona::Net::HostOverrides overrides = service.host_overrides();
  TestSupport::LogCapture log(Core::LogLevel::Info);

  Pavona::Statistics::InstanceStatistics statistics(0);
  std::vector<Pavona::ChannelVideo> popular;
  Pavona::Process::InstanceList instances = Pavona::Process::initial_instance_list();
  // Asking for exactly one entry means a new list has to replace the one before it; entries merged
  // from two answers would fail.
  auto listed = [&](std::string_view domain) {
    const auto& entries = instances.at(std::string(Pavona::Process::kInstancesKey));
    return entries.size() == 1 && entries[0].second == domain;
  };

  TestSupport::run([&]() -> Task<void> {
    // Statements and connection attempts give up quickly while the server is away.
    Pg::Pool pool = co_await Pg::Pool::open(cluster.url() + "?connect_timeout=2&checkout_timeout=2");
    {
      // The schema has to be in place before a job starts its first cycle; the migrator's messages
      // go to `quiet`.
      std::ostringstream quiet;
      Database::Migrator migrator(pool, Database::MIGRATION_CLASSES(), quiet);
      co_await migrator.migrate();
    }

    Jobs::StatisticsRefreshJob::Options statistics_options;
    statistics_options.interval = 50ms;
    statistics_options.open_registrations = false;
    Jobs::StatisticsRefreshJob statistics_job(pool, statistics, {"pavona", "2026.09.04-0", "main"}, statistics_options);
    Jobs::PullPopularVideosJob popular_job(pool, {&popular, 50ms});
    Jobs::ClearExpiredItemsJob expiry_job(pool, {50ms, 50ms});
    Jobs::InstanceListRefreshJob::Options list_options;
    list_options.port = 443;
    // The options hold plain pointers to `overrides` and `instances`, which are declared outside
    // the coroutine and so outlive the job.
    list_options.overrides = &overrides;
    list_options.own_date = std::chrono::sys_days(std::chrono::year(2026) / 9 / 4);
    list_options.list = &instances;
    list_options.interval = 50ms;
    Jobs::InstanceListRefreshJob list_job(list_options);

    // The four spawned tasks refer to these three variables and to the job objects in this
    // coroutine's frame, so the coroutine may not finish until `ended` is 4.
    Core::Event stop;
    int ended = 0;
    std::vector<std::string> failures;
    Core::spawn(run_until(statistics_job.begin(), stop, ended, failures), "statistics");
    Core::spawn(run_until(popular_job.begin(), stop, ended, failures), "popular");
    Core::spawn(run_until(expiry_job.begin(), stop, ended, failures), "expiry");
    Core::spawn(run_until(list_job.begin(), stop, ended, failures), "instances");

    using TestSupport::wait_until;
    // A failed step still stops the jobs before the objects they use go away.
    std::exception_ptr step_failed;
    try {
      co_await add_account(pool, "first@x", "UC1");
      auto first_seen = [&] { return total_users(statistics) == 1 && popular.size() == 1; };
      co_await wait_until(first_seen, "the statistics and the popular list see the first account", 60s);
      auto listed_before = [&] { return listed("before.example"); };
      co_await wait_until(listed_before, "the first instance list is stored", 60s);

      cluster.halt();
      // Cleared after the halt so that messages from before it do not count. A failure lost
      // between the two calls comes again with a later cycle.
      log.clear();
      auto logged = [&](std::string_view prefix) {
        const std::vector<std::string> texts = log.texts();
        return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.starts_with(prefix); });
      };
      // The instance list job is left out, since it is given no pool. The expiry message is
      // matched with its ten minutes included, although this job was built with waits of 50ms.
      auto all_failed = [&] {
        return logged("StatisticsRefreshJob: ") && logged("PullPopularVideosJob: ") &&
               logged("jobs: ClearExpiredItems failed. Retrying in 10 minutes.");
      };
      co_await wait_until(all_failed, "every database job fails a cycle", 60s);
      service.serve(instance_list("during.example"));
      auto listed_during = [&] { return listed("during.example"); };
      co_await wait_until(listed_during, "the instance list goes on meanwhile", 60s);
      cluster.start_again();

      // The test's own rows go through a pool of their own, opened after the restart.
      Pg::Pool writer = co_await Pg::Pool::open(cluster.url());
      co_await add_account(writer, "second@x", "UC2");
      co_await writer.exec("INSERT INTO videos VALUES ('stale', '{}', now() - interval '7 hours')");
      co_await writer.exec("INSERT INTO nonces VALUES ('spent', now() - interval '1 hour')");
      service.serve(instance_list("after.example"));
      auto second_seen = [&] { return total_users(statistics) == 2 && popular.size() == 2; };
      co_await wait_until(second_seen, "the statistics and the popular list see the second account", 60s);
      // The predicates given to wait_until are plain functions and cannot co_await a query, so
      // this loop polls by hand. Starting at 1 makes it run at least once, and 3000 sleeps of 20ms
      // give it about 60 seconds. The sum reaches 0 only when both tables are empty.
      std::int64_t left = 1;
      for (int tries = 0; left != 0 && tries < 3000; ++tries) {
        Pg::Result rows = co_await writer.query("SELECT (SELECT count(*) FROM videos) + (SELECT count(*) FROM nonces)");
        left = rows.scalar<std::int64_t>();
        if (left != 0) co_await Core::sleep(20ms);
      }
      // EXPECT is used because a failing ASSERT does a plain return, which a coroutine does not
      // allow.
      EXPECT_EQ(left, 0) << "the expired rows are still there";
      auto listed_after = [&] { return listed("after.example"); };
      co_await wait_until(listed_after, "the instance list is stored again", 60s);
    } catch (...) {
      // co_await is not allowed inside a handler, so the exception is kept and thrown again only
      // after the jobs have ended.
      step_failed = std::current_exception();
    }
    EXPECT_THAT(failures, ::testing::IsEmpty());
    stop.notify_all();
    auto all_ended = [&] { return ended == 4; };
    co_await wait_until(all_ended, "the jobs end", 60s);
    if (step_failed) std::rethrow_exception(step_failed);
  });
  EXPECT_EQ(statistics.document().at("software").at("version").as_string(), "2026.09.04-0");
  EXPECT_EQ(statistics.document().at("openRegistrations"), false);
}

}  // namespace
