#include "server/content/jobs/job_clock.hpp"

#include "server/base/core/time.hpp"

namespace Pavona::Jobs {

namespace {

class LoopClock final : public JobClock {
 public:
  Core::Task<void> sleep(Core::Duration span) override {
    co_await Core::sleep(span);
    // An expired timer still completes through the loop's queue: the yield.
    co_await Core::sleep(Core::Duration::zero());
  }
};

}  // namespace

JobClock& loop_clock() {
  static LoopClock clock;
  return clock;
}

}  // namespace Pavona::Jobs
