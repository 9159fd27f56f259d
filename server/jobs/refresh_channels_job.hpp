#pragma once
// Refreshes the known channels, running `channel_threads` refreshes at once.
// For now it only waits.
#include "server/jobs/base_job.hpp"

namespace Pavona::Pg {
class Pool;
}

namespace Pavona::Jobs {

class RefreshChannelsJob final : public BaseJob {
 public:
  using Config = JobSettings;

  explicit RefreshChannelsJob(Pg::Pool& db);
  Core::Task<void> begin() override;

 private:
  Pg::Pool& db_;
};

}  // namespace Pavona::Jobs
