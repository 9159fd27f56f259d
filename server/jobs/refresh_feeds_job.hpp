#pragma once
// Refreshes the users' subscription feeds, running `feed_threads` refreshes at once.
// For now it only waits.
#include "server/jobs/base_job.hpp"

namespace Pavona::Pg {
class Pool;
}

namespace Pavona::Jobs {

class RefreshFeedsJob final : public BaseJob {
 public:
  using Config = JobSettings;

  explicit RefreshFeedsJob(Pg::Pool& db);
  Core::Task<void> begin() override;

 private:
  Pg::Pool& db_;
};

}  // namespace Pavona::Jobs
