/*
 * Stores the pool reference, which must outlive the job, and waits forever once begun.
 */
#include "server/jobs/refresh_channels_job.hpp"

namespace Pavona::Jobs {

RefreshChannelsJob::RefreshChannelsJob(Pg::Pool& db) : BaseJob("RefreshChannelsJob"), db_(db) {}

Core::Task<void> RefreshChannelsJob::begin() { co_await wait_forever(); }

}  // namespace Pavona::Jobs
