/*
 * Checks which background jobs register_jobs adds for a configuration, in which order, and which
 * of them stay disabled, and then how the test-run interval is parsed. The parameterised suite
 * sets up one database, connection pool and set of services that its rows share, while a row gets
 * its own Config and JobList. The test reads the registered list back and never starts a job
 * itself. Registration and enabling are separate: thread counts and feature flags decide whether a
 * job is in the list, and the jobs section decides whether it is enabled.
 */
#include "server/startup/job_registration.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "server/base/config/config.hpp"
#include "server/base/pg/pool.hpp"
#include "server/base/process/services.hpp"
#include "server/base/records/channel_video.hpp"
#include "server/base/statistics/instance_statistics.hpp"
#include "server/content/jobs/job_list.hpp"
#include "server/platform/yt_backend/client_pools.hpp"
#include "tests/support/pg/test_database.hpp"
#include "tests/support/run.hpp"

namespace {

using Pavona::Config;
using Pavona::Core::Task;

// One configuration with the job names it must produce. The last two members have defaults, so
// rows that switch nothing off can leave them out.
struct JobCase {
  std::string name;
  // Zero keeps the channel refresh job out of the list, as in NoThreadsNoPopular; 1 and 4 both add
  // it once.
  std::int32_t channel_threads;
  // Zero and negative counts both leave the feed refresh job out; PubsubCount uses -1.
  std::int32_t feed_threads;
  bool statistics_enabled;
  // Holds a switch or a count. True and 1 add SubscribeToFeedsJob, while false and 0 leave it out.
  std::variant<bool, std::int32_t> use_pubsub_feeds;
  bool popular_enabled;
  std::vector<std::string> jobs;
  // The `jobs` section, and the registered jobs it leaves disabled.
  Pavona::Jobs::JobsConfig settings = {};
  std::vector<std::string> disabled = {};
};

void PrintTo(const JobCase& c, std::ostream* out) { *out << c.name; }

class JobRegistration : public ::testing::TestWithParam<JobCase> {
 protected:
  // Runs once before the rows of the suite. The members are static because GoogleTest makes a new
  // fixture object for every row, and the services must outlive these objects.
  static void SetUpTestSuite() {
    database = new TestSupport::TestDatabase();
    // The lambda needs no capture because database is a static member. The pool is opened inside a
    // coroutine, and run hands its result back to this ordinary function.
    auto pool = TestSupport::run(
        []() -> Task<Pavona::Pg::Pool> { co_return co_await Pavona::Pg::Pool::open(database->url()); });
    // The pool moves to the heap so that services can point to it until the teardown.
    shared_pool = new Pavona::Pg::Pool(std::move(pool));
    services.database = shared_pool;
    services.popular_videos = &popular;
    services.instances = &instances;
    services.listener_queue = &listeners;
    services.statistics = &statistics;
    services.notification_queue = &notices;
    platform = new Pavona::YtBackend::YoutubeConnectionPool(Pavona::YtBackend::make_platform_client_pool(1));
    services.platform_pool = platform;
  }
  // The two pointers in services are cleared before their targets are deleted, so services never
  // refers to a freed object. The pool goes before the database it is connected to; the reverse
  // order would take the database away from under open connections.
  static void TearDownTestSuite() {
    services.database = nullptr;
    services.platform_pool = nullptr;
    delete platform;
    delete shared_pool;
    delete database;
  }
  static TestSupport::TestDatabase* database;
  static Pavona::Pg::Pool* shared_pool;
  static Pavona::YtBackend::YoutubeConnectionPool* platform;
  static std::vector<Pavona::ChannelVideo> popular;
  static Pavona::Process::InstanceList instances;
  static Pavona::Process::ListenerQueue listeners;
  static Pavona::Process::NotificationQueue notices;
  static Pavona::Statistics::InstanceStatistics statistics;
  // Holds plain pointers to the objects above and owns none of them. Those kept by value as static
  // members last until the program ends, so the teardown leaves their pointers alone.
  static Pavona::Process::Services services;
};

TestSupport::TestDatabase* JobRegistration::database = nullptr;
Pavona::Pg::Pool* JobRegistration::shared_pool = nullptr;
Pavona::YtBackend::YoutubeConnectionPool* JobRegistration::platform = nullptr;
std::vector<Pavona::ChannelVideo> JobRegistration::popular;
Pavona::Process::InstanceList JobRegistration::instances;
Pavona::Process::ListenerQueue JobRegistration::listeners{Pavona::Process::kNotificationQueueCapacity};
Pavona::Process::NotificationQueue JobRegistration::notices{Pavona::Process::kNotificationQueueCapacity};
Pavona::Statistics::InstanceStatistics JobRegistration::statistics{0};
Pavona::Process::Services JobRegistration::services;

// Copies the row into a Config, registers the jobs and compares two name lists. Vector equality
// makes the order part of the expectation.
TEST_P(JobRegistration, AddsTheConfiguredJobsInOrder) {
  Config config;
  config.channel_threads = GetParam().channel_threads;
  config.feed_threads = GetParam().feed_threads;
  config.statistics_enabled = GetParam().statistics_enabled;
  config.use_pubsub_feeds = GetParam().use_pubsub_feeds;
  config.popular_enabled = GetParam().popular_enabled;
  config.jobs = GetParam().settings;

  Pavona::Jobs::JobList list;
  Pavona::Startup::register_jobs(list, config, services);
  std::vector<std::string> names;
  std::vector<std::string> disabled;
  for (const auto& job : list.jobs()) {
    names.push_back(job->name());
    // A disabled job is still registered, so its name goes into both lists. A job that was never
    // registered cannot appear here, even if its settings switch it off.
    if (!job->config().enable) disabled.push_back(job->name());
  }
  EXPECT_EQ(names, GetParam().jobs);
  EXPECT_EQ(disabled, GetParam().disabled);
}

// Registered in every row, after the optional jobs and in this order.
const std::vector<std::string> kAlways = {"NotificationJob", "ClearExpiredItemsJob", "InstanceListRefreshJob"};

// Takes the vector by value, so the row's own names come first and the fixed ones are appended to
// the copy.
std::vector<std::string> with_always(std::vector<std::string> jobs) {
  jobs.insert(jobs.end(), kAlways.begin(), kAlways.end());
  return jobs;
}

// The pointer to member picks the setting to change, so one helper serves any job; the other
// settings keep their defaults.
Pavona::Jobs::JobsConfig only_off(Pavona::Jobs::JobSettings Pavona::Jobs::JobsConfig::*job) {
  Pavona::Jobs::JobsConfig settings;
  (settings.*job).enable = false;
  return settings;
}

// Names the eight settings one by one. A new job setting has to be added here too, or
// EveryJobSwitchedOff would leave that job enabled.
Pavona::Jobs::JobsConfig all_off() {
  Pavona::Jobs::JobsConfig settings;
  for (auto job : {&Pavona::Jobs::JobsConfig::clear_expired_items, &Pavona::Jobs::JobsConfig::instance_list_refresh,
                   &Pavona::Jobs::JobsConfig::notification, &Pavona::Jobs::JobsConfig::pull_popular_videos,
                   &Pavona::Jobs::JobsConfig::refresh_channels, &Pavona::Jobs::JobsConfig::refresh_feeds,
                   &Pavona::Jobs::JobsConfig::statistics_refresh, &Pavona::Jobs::JobsConfig::subscribe_to_feeds})
    (settings.*job).enable = false;
  return settings;
}

// EveryJobSwitchedOff expects the same eight names in both lists, which shows that switching off
// does not unregister. AnUnregisteredJobSwitchedOff turns off the channel job while
// channel_threads is 0, so its disabled list stays empty.
INSTANTIATE_TEST_SUITE_P(
    Configurations, JobRegistration,
    ::testing::Values(JobCase{"Defaults", 1, 1, false, false, true,
                              with_always({"RefreshChannelsJob", "RefreshFeedsJob", "PullPopularVideosJob"})},
                      JobCase{"Everything", 4, 2, true, true, true,
                              with_always({"RefreshChannelsJob", "RefreshFeedsJob", "StatisticsRefreshJob",
                                           "SubscribeToFeedsJob", "PullPopularVideosJob"})},
                      JobCase{"NoThreadsNoPopular", 0, 0, false, std::int32_t{0}, false, kAlways},
                      JobCase{"PubsubCount", 0, -1, false, std::int32_t{1}, false,
                              with_always({"SubscribeToFeedsJob"})},
                      JobCase{"PubsubFalse", 0, 0, true, false, false, with_always({"StatisticsRefreshJob"})},
                      JobCase{"EveryJobSwitchedOff", 4, 2, true, true, true,
                              with_always({"RefreshChannelsJob", "RefreshFeedsJob", "StatisticsRefreshJob",
                                           "SubscribeToFeedsJob", "PullPopularVideosJob"}),
                              all_off(),
                              with_always({"RefreshChannelsJob", "RefreshFeedsJob", "StatisticsRefreshJob",
                                           "SubscribeToFeedsJob", "PullPopularVideosJob"})},
                      JobCase{"OneSwitchedOff",
                              1,
                              1,
                              false,
                              false,
                              true,
                              with_always({"RefreshChannelsJob", "RefreshFeedsJob", "PullPopularVideosJob"}),
                              only_off(&Pavona::Jobs::JobsConfig::refresh_feeds),
                              {"RefreshFeedsJob"}},
                      JobCase{"AnUnregisteredJobSwitchedOff",
                              0,
                              1,
                              false,
                              false,
                              false,
                              with_always({"RefreshFeedsJob"}),
                              only_off(&Pavona::Jobs::JobsConfig::refresh_channels),
                              {}},
                      JobCase{"AnAlwaysJobSwitchedOff",
                              0,
                              0,
                              false,
                              false,
                              false,
                              kAlways,
                              only_off(&Pavona::Jobs::JobsConfig::notification),
                              {"NotificationJob"}}),
    [](const auto& info) { return info.param.name; });

// The test-run interval of the minute jobs: whole seconds from 1 to 60, or nothing when unset;
// anything else stops the start with the variable's name.
TEST(TestJobInterval, ReadsWholeSecondsFromOneToSixty) {
  using Pavona::Startup::test_job_interval;
  // A null pointer is what getenv returns for an unset variable; the empty text on the next line
  // counts as unset too.
  EXPECT_EQ(test_job_interval(nullptr), std::nullopt);
  EXPECT_EQ(test_job_interval(""), std::nullopt);
  EXPECT_EQ(test_job_interval("1"), std::chrono::seconds(1));
  // A leading zero is accepted and the value is still read as 2.
  EXPECT_EQ(test_job_interval("02"), std::chrono::seconds(2));
  EXPECT_EQ(test_job_interval("60"), std::chrono::seconds(60));
  // 0 and 61 lie just outside the range, and the twenty-digit number does not fit into 64 bits, so
  // overflow must be refused and not wrapped into a valid value. A sign, a unit, a leading space
  // and a fraction are refused as well.
  for (const char* bad : {"0", "61", "-1", "2s", " 2", "1.5", "99999999999999999999", "x"}) {
    try {
      test_job_interval(bad);
      // Reached only if the call returned. Without it a bad value that is accepted would pass
      // unnoticed.
      ADD_FAILURE() << bad << " was taken";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find("NIMBREL_TEST_JOB_INTERVAL"), std::string::npos) << bad;
    }
  }
}

}  // namespace
