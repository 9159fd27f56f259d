/*
 * Keeps the pool by reference and the HMAC key as its own string, then waits forever once begun.
 */
#include "server/jobs/subscribe_to_feeds_job.hpp"

#include <utility>

namespace Pavona::Jobs {

SubscribeToFeedsJob::SubscribeToFeedsJob(Pg::Pool& db, std::string hmac_key)
    : BaseJob("SubscribeToFeedsJob"), db_(db), hmac_key_(std::move(hmac_key)) {}

Core::Task<void> SubscribeToFeedsJob::begin() { co_await wait_forever(); }

}  // namespace Pavona::Jobs
