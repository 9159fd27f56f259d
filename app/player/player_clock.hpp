#pragma once
// The monotonic clock of the player's models: the time of watch-time samples and every wait
// between attempts. Tests give the models a virtual clock whose waits end when the test moves
// it on.
#include "app/platform/main_loop_task.hpp"

#include <chrono>
#include <memory>

namespace Nimbrel {

class PlayerClock {
 public:
  virtual ~PlayerClock() = default;
  // Seconds since an arbitrary fixed point; never goes backwards.
  virtual double uptime() const = 0;
  // Waits `duration`; throws Platform::CancelledError when `cancellation` is or becomes
  // cancelled.
  virtual Platform::Task<void> sleep(std::chrono::milliseconds duration,
                                     std::shared_ptr<Platform::Cancellation> cancellation) = 0;
  // A time limit on something under way (a page load, say): ends after `duration` unless
  // cancelled first, as `sleep` does. Its own operation, so that a virtual clock can keep limits
  // apart from the waits between attempts.
  virtual Platform::Task<void> limit(std::chrono::milliseconds duration,
                                     std::shared_ptr<Platform::Cancellation> cancellation);

  // The system's monotonic clock and main-loop timers.
  static PlayerClock& system();
};

}  // namespace Nimbrel
