#pragma once
// Keeps a statistics document (the services' one) current. On start it stores "software" from the build's
// SoftwareInfo and "openRegistrations" from `registration_enabled`; then, every interval, it
// sets "usage" → "users" to the account counts (all, changed within six months, within one
// month), "metadata" to the time of the refresh and the `updated` of the most recently
// refreshed channel (0 without channels), and empties "playback". A cycle that fails (the
// database is away) changes nothing, is logged, and the next one comes an interval later.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "server/base/statistics/instance_statistics.hpp"
#include "server/base/statistics/software_info.hpp"
#include "server/content/jobs/base_job.hpp"
#include "server/content/jobs/job_clock.hpp"

namespace Pavona::Pg {
class Pool;
}

namespace Pavona::Jobs {

class StatisticsRefreshJob final : public BaseJob {
 public:
  using Config = JobSettings;

  struct Options {
    Core::Duration interval = std::chrono::minutes(10);
    // nullptr: the loop's timers.
    JobClock* clock = nullptr;
    // Seconds since 1970-01-01 UTC; empty: the system clock.
    std::function<std::int64_t()> now;
    // The "openRegistrations" stored; nothing: the configuration's `registration_enabled`.
    std::optional<bool> open_registrations;
  };

  // `document` is the document kept.
  StatisticsRefreshJob(Pg::Pool& db, Statistics::InstanceStatistics& document, Statistics::SoftwareInfo software);
  StatisticsRefreshJob(Pg::Pool& db, Statistics::InstanceStatistics& document, Statistics::SoftwareInfo software,
                       Options options);
  Core::Task<void> begin() override;

  // One refresh of "usage", "metadata" and "playback"; throws what the statements throw and
  // then leaves the document as it was.
  Core::Task<void> refresh();

 private:
  Statistics::InstanceStatistics& document() const { return document_; }

  Pg::Pool& db_;
  Statistics::InstanceStatistics& document_;
  Statistics::SoftwareInfo software_;
  Options options_;
};

}  // namespace Pavona::Jobs
