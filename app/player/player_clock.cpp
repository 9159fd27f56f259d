/*
 * Supplies time from GLib's monotonic clock and cancellable waits, with a limit being a plain
 * sleep unless a clock overrides it.
 */
#include "app/player/player_clock.hpp"

#include <glib.h>

namespace Nimbrel {
namespace {

class SystemPlayerClock final : public PlayerClock {
 public:
  // Microseconds become seconds: 2500000 gives 2.5.
  double uptime() const override { return static_cast<double>(g_get_monotonic_time()) / 1e6; }
  Platform::Task<void> sleep(std::chrono::milliseconds duration,
                             std::shared_ptr<Platform::Cancellation> cancellation) override {
    // The coroutine's own shared pointer keeps the cancellation alive while the wait refers to it.
    co_await Platform::sleepFor(duration, *cancellation);
  }
};

}  // namespace

Platform::Task<void> PlayerClock::limit(std::chrono::milliseconds duration,
                                        std::shared_ptr<Platform::Cancellation> cancellation) {
  co_await sleep(duration, std::move(cancellation));
}

PlayerClock& PlayerClock::system() {
  static SystemPlayerClock clock;
  return clock;
}

}  // namespace Nimbrel
