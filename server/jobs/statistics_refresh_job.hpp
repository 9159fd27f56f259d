#pragma once
// Keeps INSTANCE_STATISTICS current: on start it stores "software" from the build's
// SoftwareInfo and "openRegistrations" from `registration_enabled`; the periodic refresh of
// "usage" and "metadata" is not done yet, so afterwards it only waits.
#include "server/jobs/base_job.hpp"
#include "server/statistics/software_info.hpp"

namespace Pavona::Pg {
class Pool;
}

namespace Pavona::Jobs {

class StatisticsRefreshJob final : public BaseJob {
 public:
  using Config = JobSettings;

  StatisticsRefreshJob(Pg::Pool& db, Statistics::SoftwareInfo software);
  Core::Task<void> begin() override;

 private:
  Pg::Pool& db_;
  Statistics::SoftwareInfo software_;
};

}  // namespace Pavona::Jobs
