/*
 * Gives the base class the job's name and, once begun, never gets past its wait.
 */
#include "server/jobs/instance_list_refresh_job.hpp"

namespace Pavona::Jobs {

InstanceListRefreshJob::InstanceListRefreshJob() : BaseJob("InstanceListRefreshJob") {}

Core::Task<void> InstanceListRefreshJob::begin() { co_await wait_forever(); }

}  // namespace Pavona::Jobs
