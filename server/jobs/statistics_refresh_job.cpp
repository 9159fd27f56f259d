/*
 * Publishes the software details and the registration setting in the process-wide instance
 * statistics, then suspends forever.
 */
#include "server/jobs/statistics_refresh_job.hpp"

#include <utility>

#include "server/config/config.hpp"
#include "server/process/process_values.hpp"

namespace Pavona::Jobs {

StatisticsRefreshJob::StatisticsRefreshJob(Pg::Pool& db, Statistics::SoftwareInfo software)
    : BaseJob("StatisticsRefreshJob"), db_(db), software_(std::move(software)) {}

Core::Task<void> StatisticsRefreshJob::begin() {
  Statistics::InstanceStatistics& statistics = Statistics::INSTANCE_STATISTICS();
  statistics.store_software(software_);
  // Read once at the start, so this job does not pick up a later change of the setting.
  statistics.store("openRegistrations", CONFIG().registration_enabled);
  co_await wait_forever();
}

}  // namespace Pavona::Jobs
