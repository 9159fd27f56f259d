#pragma once
// Deletes expired rows.
// For now it only waits.
#include "server/jobs/base_job.hpp"

namespace Pavona::Jobs {

class ClearExpiredItemsJob final : public BaseJob {
 public:
  using Config = JobSettings;

  ClearExpiredItemsJob();
  Core::Task<void> begin() override;
};

}  // namespace Pavona::Jobs
