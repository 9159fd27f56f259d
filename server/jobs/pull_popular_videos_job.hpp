#pragma once
// Recomputes POPULAR_VIDEO_LIST.
// For now it only waits.
#include "server/jobs/base_job.hpp"

namespace Pavona::Pg {
class Pool;
}

namespace Pavona::Jobs {

class PullPopularVideosJob final : public BaseJob {
 public:
  using Config = JobSettings;

  explicit PullPopularVideosJob(Pg::Pool& db);
  Core::Task<void> begin() override;

 private:
  Pg::Pool& db_;
};

}  // namespace Pavona::Jobs
