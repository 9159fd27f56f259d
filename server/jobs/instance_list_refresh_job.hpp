#pragma once
// Replaces the "INSTANCES" entry of INSTANCE_LIST with the public instances it
// accepts, every 30 minutes.
// For now it only waits.
#include "server/jobs/base_job.hpp"

namespace Pavona::Jobs {

class InstanceListRefreshJob final : public BaseJob {
 public:
  using Config = JobSettings;

  InstanceListRefreshJob();
  Core::Task<void> begin() override;
};

}  // namespace Pavona::Jobs
