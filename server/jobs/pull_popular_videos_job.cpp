/*
 * Keeps a reference to the database pool and, once begun, waits forever without querying it.
 */
#include "server/jobs/pull_popular_videos_job.hpp"

namespace Pavona::Jobs {

PullPopularVideosJob::PullPopularVideosJob(Pg::Pool& db)
    : BaseJob("PullPopularVideosJob"), db_(db) {}

Core::Task<void> PullPopularVideosJob::begin() { co_await wait_forever(); }

}  // namespace Pavona::Jobs
