#pragma once
// Keeps every stored channel fresh: each pass lists `channels` from the least recently
// updated row on, refreshes each channel with fetch_channel in a worker of a bounded fan-out
// (at most `channel_threads` at once), stamps its row, and marks the channels the platform
// no longer has as deleted.
//
// A worker whose refresh fails for another reason leaves the row alone (it comes first again
// next pass), drops the fan-out's limit to 1 and sleeps the back-off before it reports, which
// throttles the whole job; the back-off then doubles, up to one day (a back-off under a day is
// doubled whatever it becomes). A successful refresh puts the limit back to `channel_threads`
// and halves a back-off above two minutes. Back-off, limit and the count of active workers
// carry over from pass to pass. A pass whose listing fails is logged and the job goes on
// after its interval.
#include <chrono>
#include <cstdint>
#include <string>

#include "server/base/process/video_notification.hpp"
#include "server/content/jobs/base_job.hpp"
#include "server/content/jobs/bounded_fan_out.hpp"
#include "server/content/jobs/job_clock.hpp"

namespace Pavona::YtBackend {
class YoutubeConnectionPool;
}

namespace Pavona {
struct Config;
}
namespace Pavona::Pg {
class Pool;
}

namespace Pavona::Jobs {

class RefreshChannelsJob final : public BaseJob {
 public:
  using Config = JobSettings;

  struct Settings {
    std::int32_t threads = 1;                            // `channel_threads`
    Core::Duration interval = std::chrono::minutes(30);  // `channel_refresh_interval`
    bool full_refresh = false;                           // `full_refresh`
  };
  // The settings `config` gives, its interval held between zero and
  // Config::kMaxChannelRefreshInterval.
  static Settings settings_of(const Pavona::Config& config);

  static constexpr Core::Duration kInitialBackoff = std::chrono::minutes(2);
  static constexpr Core::Duration kLongestBackoff = std::chrono::hours(24);

  // The channels are read through `platform`; their new videos are announced on `notices`.
  RefreshChannelsJob(YtBackend::YoutubeConnectionPool& platform, Pg::Pool& db, Process::NotificationQueue& notices,
                     Settings settings, JobClock& clock = loop_clock());
  Core::Task<void> begin() override;

  std::int32_t current_limit() const { return limit_; }
  Core::Duration backoff() const { return backoff_; }

 private:
  Core::Task<void> refresh_all();
  Core::Task<void> refresh(std::string ucid);

  YtBackend::YoutubeConnectionPool& platform_;
  Pg::Pool& db_;
  Process::NotificationQueue& notices_;
  Settings settings_;
  JobClock& clock_;
  std::int32_t limit_;
  Core::Duration backoff_ = kInitialBackoff;
  BoundedFanOut fan_out_{"RefreshChannelsJob: "};
};

}  // namespace Pavona::Jobs
