#pragma once
// Deletes cached videos last updated more than six hours ago and expired nonces, every hour.
// Each run logs "jobs: running ClearExpiredItems job" and then "jobs: ClearExpiredItems done.";
// when the database fails it logs "jobs: ClearExpiredItems failed. Retrying in 10 minutes."
// and tries again after the retry delay (the nonces wait when the videos failed). Any other
// failure ends the job.
#include <chrono>

#include "server/content/jobs/base_job.hpp"
#include "server/content/jobs/job_clock.hpp"

namespace Pavona::Pg {
class Pool;
}

namespace Pavona::Jobs {

class ClearExpiredItemsJob final : public BaseJob {
 public:
  using Config = JobSettings;

  struct Options {
    Core::Duration interval = std::chrono::hours(1);
    Core::Duration retry_delay = std::chrono::minutes(10);
    // nullptr: the loop's timers.
    JobClock* clock = nullptr;
  };

  ClearExpiredItemsJob(Pg::Pool& db, Options options);
  // Runs clear() for ever, each run followed by the interval, or the retry delay after a failure.
  Core::Task<void> begin() override;

  // One run with its log lines; false when the database failed. Other errors are thrown.
  Core::Task<bool> clear();

 private:
  Pg::Pool& db_;
  Options options_;
};

}  // namespace Pavona::Jobs
