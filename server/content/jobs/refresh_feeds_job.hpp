#pragma once
// Keeps every account's feed view (server/content/users/feed_view.hpp) current. Each cycle lists the
// accounts whose `feed_needs_update` is true or NULL and refreshes their views, at most
// `threads` at once; then it sleeps its interval (5 seconds) and starts over. A cycle whose
// listing fails is logged and the job goes on after its interval.
#include "server/content/jobs/base_job.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_set>

#include "server/base/core/event.hpp"
#include "server/content/jobs/bounded_fan_out.hpp"
#include "server/content/jobs/job_clock.hpp"

namespace Pavona::Pg {
class Pool;
}

namespace Pavona::Jobs {

class RefreshFeedsJob final : public BaseJob {
 public:
  using Config = JobSettings;

  static constexpr Core::Duration kInterval = std::chrono::seconds(5);

  RefreshFeedsJob(Pg::Pool& db, std::int32_t threads, Core::Duration interval = kInterval,
                  JobClock& clock = loop_clock());
  Core::Task<void> begin() override;

  // One cycle: reads the whole list of marked accounts, then starts one refresh per account
  // (none for an account whose refresh from an earlier cycle still runs), waiting for a free
  // worker when `threads` of them run. Returns once the last one started.
  Core::Task<void> refresh_marked();
  // Waits until no refresh of this job runs (a finished worker may still wait to report).
  Core::Task<void> idle();

  // Brings one account's view up to date, in the first way that works: refresh it (a view
  // whose first ten columns are not those of channel_videos is dropped first, one with an
  // older definition is dropped and made again); rename a view of the older 8-digit name;
  // make it anew (not for an account that no longer exists). Clears the account's mark after
  // a refresh or a creation. Never throws: when every way fails the last error is logged.
  static Core::Task<void> refresh_feed(Pg::Pool& db, std::string email);

 private:
  Core::Task<void> refresh_one(std::string email);

  Pg::Pool& db_;
  std::int32_t threads_;
  Core::Duration interval_;
  JobClock& clock_;
  std::unordered_set<std::string> in_progress_;
  Core::Event finished_;
  BoundedFanOut fan_out_;
};

}  // namespace Pavona::Jobs
