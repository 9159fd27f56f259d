/*
 * Holds callbacks in a map ordered by due time and, for equal times, by the order they were added,
 * and runs them only inside advance(). Each entry shares a flag with the token handed out for it;
 * an entry whose flag is false when its turn comes is dropped without running.
 */
#pragma once
// Timers on a clock the test moves by hand: advance() runs every callback that falls due, in
// the order of their times, each at its own time.
#include "app/window/window_timers.hpp"

#include <map>
#include <memory>
#include <tuple>

namespace NimbrelTest {

class ManualTimers final : public Nimbrel::Window::Timers {
 public:
  using ms = std::chrono::milliseconds;

  Nimbrel::Window::TimerToken after(ms delay, std::function<void()> callback) override {
    return add(delay, std::move(callback), ms(0));
  }
  Nimbrel::Window::TimerToken every(ms interval, std::function<void()> callback) override {
    return add(interval, std::move(callback), interval);
  }

  ms now() const { return now_; }

  void advance(ms by) {
    const ms end = now_ + by;
    while (!due_.empty() && due_.begin()->first.first <= end) {
      // Taken out of the map before the callback runs, so the callback may add timers itself; one
      // due by `end` still runs in this advance().
      auto node = due_.extract(due_.begin());
      Entry entry = std::move(node.mapped());
      now_ = node.key().first;
      if (!*entry.alive) continue;
      if (entry.interval == ms(0)) *entry.alive = false;
      entry.callback();
      // Read again after the callback, which may have cleared the flag. The next run counts from
      // this due time: with a 100 ms interval, advance(250ms) from 0 runs it at 100 and 200.
      if (entry.interval > ms(0) && *entry.alive)
        due_.emplace(std::pair(now_ + entry.interval, order_++), std::move(entry));
    }
    now_ = end;
  }

 private:
  struct Entry {
    std::shared_ptr<bool> alive;
    std::function<void()> callback;
    ms interval;
  };

  Nimbrel::Window::TimerToken add(ms delay, std::function<void()> callback, ms interval) {
    auto alive = std::make_shared<bool>(true);
    due_.emplace(std::pair(now_ + delay, order_++), Entry{alive, std::move(callback), interval});
    return Nimbrel::Window::TimerToken(alive);
  }

  ms now_{0};
  std::uint64_t order_ = 0;
  std::map<std::pair<ms, std::uint64_t>, Entry> due_;
};

}  // namespace NimbrelTest
