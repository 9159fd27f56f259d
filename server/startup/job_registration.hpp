#pragma once
// Which background jobs the server runs.
#include <chrono>
#include <optional>

namespace Pavona {

struct Config;

namespace Jobs {
class JobList;
}
namespace Process {
struct Services;
}

namespace Startup {

// Adds to `list`, in this order: RefreshChannelsJob when `channel_threads` >= 1,
// RefreshFeedsJob when `feed_threads` >= 1, StatisticsRefreshJob when `statistics_enabled`,
// SubscribeToFeedsJob when `use_pubsub_feeds` is true or a number above 0,
// PullPopularVideosJob when `popular_enabled`; then NotificationJob, ClearExpiredItemsJob and
// InstanceListRefreshJob.
// Each job gets its own record of the configuration's `jobs` section as its settings, so a
// job whose `enable` is false is registered but not started by JobList::start_all.
// The channel refresh and feed-hub jobs take their worker counts and intervals from `config`.
// The jobs take the database pool, the statistics document, the popular videos, the instance
// list, the notification and listener queues, the signing key and the public address of
// `services`, which must be built.
// With NIMBREL_TEST_JOB_INTERVAL set (test_job_interval), the notification job flushes and the
// popular-video job passes at that interval instead of once a minute.
void register_jobs(Jobs::JobList& list, const Config& config, const Process::Services& services);

// The environment variable NIMBREL_TEST_JOB_INTERVAL, for test runs only: whole seconds from 1
// to 60 that replace the minute of the notification job's flush and of the popular-video job's
// pass, so that a test of what they do needs no minute-long waits. Nothing when `text` is null
// or empty; throws std::invalid_argument naming the variable for any other text.
std::optional<std::chrono::seconds> test_job_interval(const char* text);

}  // namespace Startup
}  // namespace Pavona
