#pragma once
// How a job waits out its intervals and back-offs. The server's jobs wait on the loop's
// timers; a test hands a job a clock of its own to see each wait and end it at once.
#include "server/base/core/task.hpp"

namespace Pavona::Jobs {

class JobClock {
 public:
  virtual ~JobClock() = default;
  // Waits `span`, then lets the other fibres of the loop run once before going on.
  virtual Core::Task<void> sleep(Core::Duration span) = 0;
};

// The loop's timers, shared by every job.
JobClock& loop_clock();

}  // namespace Pavona::Jobs
