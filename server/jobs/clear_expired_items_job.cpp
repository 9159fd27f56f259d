/*
 * Names the job for its base class and, once begun, suspends it forever.
 */
#include "server/jobs/clear_expired_items_job.hpp"

namespace Pavona::Jobs {

ClearExpiredItemsJob::ClearExpiredItemsJob() : BaseJob("ClearExpiredItemsJob") {}

Core::Task<void> ClearExpiredItemsJob::begin() { co_await wait_forever(); }

}  // namespace Pavona::Jobs
