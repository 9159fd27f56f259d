#pragma once
// Recomputes the popular-video list every interval (a minute): the newest stored video of each
// of the 40 channels most subscribed to on this server, newest first. The list is replaced
// whole once the statement has answered; a failed cycle leaves the last list in place.
#include <chrono>
#include <vector>

#include "server/base/records/channel_video.hpp"
#include "server/content/jobs/base_job.hpp"
#include "server/content/jobs/job_clock.hpp"

namespace Pavona::Pg {
class Pool;
}

namespace Pavona::Jobs {

class PullPopularVideosJob final : public BaseJob {
 public:
  using Config = JobSettings;

  struct Options {
    // The list kept; required.
    std::vector<ChannelVideo>* list = nullptr;
    Core::Duration interval = std::chrono::minutes(1);
    // nullptr: the loop's timers.
    JobClock* clock = nullptr;
  };

  // Throws std::invalid_argument without a list.
  PullPopularVideosJob(Pg::Pool& db, Options options);
  Core::Task<void> begin() override;

  // One recomputation; throws what the statement throws, leaving the list as it was.
  Core::Task<void> refresh();

 private:
  Pg::Pool& db_;
  Options options_;
};

}  // namespace Pavona::Jobs
