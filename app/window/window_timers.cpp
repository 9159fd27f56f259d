/*
 * Runs delayed and repeating callbacks as GLib timeout sources. Scheduling leaves a heap record
 * with the main loop and hands the caller a token, and both share one flag. The token clears the
 * flag on cancel and the source checks it before calling, so a cancelled source is removed when it
 * next comes due.
 */
#include "app/window/window_timers.hpp"

#include <glib.h>

namespace Nimbrel::Window {

namespace {

struct Scheduled {
  std::shared_ptr<bool> alive;
  std::function<void()> callback;
  bool repeats;
};

gboolean fire(gpointer data) {
  auto* scheduled = static_cast<Scheduled*>(data);
  if (!*scheduled->alive) return G_SOURCE_REMOVE;
  // Cleared before the call, so the token already reads inactive inside a one-shot callback.
  if (!scheduled->repeats) *scheduled->alive = false;
  // The callback may cancel its own token; `scheduled` lives until the source is removed.
  scheduled->callback();
  return scheduled->repeats && *scheduled->alive ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

TimerToken schedule(std::chrono::milliseconds delay, std::function<void()> callback, bool repeats) {
  auto alive = std::make_shared<bool>(true);
  auto* scheduled = new Scheduled{alive, std::move(callback), repeats};
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(std::max<std::int64_t>(0, delay.count())), fire, scheduled,
                     [](gpointer data) { delete static_cast<Scheduled*>(data); });
  return TimerToken(std::move(alive));
}

}  // namespace

TimerToken MainLoopTimers::after(std::chrono::milliseconds delay, std::function<void()> callback) {
  return schedule(delay, std::move(callback), false);
}

TimerToken MainLoopTimers::every(std::chrono::milliseconds interval, std::function<void()> callback) {
  return schedule(interval, std::move(callback), true);
}

}  // namespace Nimbrel::Window
