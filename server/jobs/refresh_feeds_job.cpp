/*
 * Holds the database pool by reference and, once begun, suspends without using it.
 */
#include "server/jobs/refresh_feeds_job.hpp"

namespace Pavona::Jobs {

RefreshFeedsJob::RefreshFeedsJob(Pg::Pool& db) : BaseJob("RefreshFeedsJob"), db_(db) {}

Core::Task<void> RefreshFeedsJob::begin() { co_await wait_forever(); }

}  // namespace Pavona::Jobs
