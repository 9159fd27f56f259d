#pragma once
// A job clock for tests: it records every wait a job makes and lets it pass at once, except
// the waits of one chosen length (a job's interval), which hold until the test lets them go.
// With it a test sees a job's back-off sequence and runs a job cycle by cycle.
#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/base/core/event.hpp"
#include "server/base/core/time.hpp"
#include "server/content/jobs/job_clock.hpp"

namespace TestSupport {

class TestClock final : public Pavona::Jobs::JobClock {
 public:
  using Duration = Pavona::Core::Duration;

  // What every sleep throws once the clock is stopped; it ends the job that waits.
  struct Stopped : std::runtime_error {
    Stopped() : std::runtime_error("the test clock was stopped") {}
  };

  // Sleeps of exactly `held` wait for advance() or stop(); the rest pass after one yield.
  explicit TestClock(Duration held = Duration::max()) : held_(held) {}

  Pavona::Core::Task<void> sleep(Duration span) override;

  // Every sleep asked for so far, in order.
  const std::vector<Duration>& sleeps() const { return sleeps_; }
  // Held sleeps begun so far.
  std::size_t held_count() const { return held_count_; }
  // Lets the held sleeps that wait now go on.
  void advance();
  // The waiting held sleeps and every later sleep throw Stopped.
  void stop();

  // Called at the start of every sleep with its span, before the sleep is recorded.
  std::function<void(Duration)> on_sleep;

 private:
  Duration held_;
  std::vector<Duration> sleeps_;
  std::size_t held_count_ = 0;
  bool stopped_ = false;
  Pavona::Core::Event released_;
};

// Polls `done` every millisecond on the loop; throws std::runtime_error naming `what` when it
// still fails after `timeout`. `done` is a named object of the caller: g++ 12 destroys a
// temporary made inside a co_await expression twice.
template <class Done>
Pavona::Core::Task<void> wait_until(Done& done, const char* what,
                                    Pavona::Core::Duration timeout = std::chrono::seconds(30)) {
  const auto deadline = Pavona::Core::after(timeout);
  while (!done()) {
    if (Pavona::Core::Clock::now() > deadline) throw std::runtime_error(std::string("timed out waiting until ") + what);
    co_await Pavona::Core::sleep(std::chrono::milliseconds(1));
  }
}

// Runs `job` (a job's begin()) and sets `ended` when it stops, by TestClock::Stopped or by
// anything else; the reason is kept in `error`.
Pavona::Core::Task<void> run_job(Pavona::Core::Task<void> job, bool& ended, std::exception_ptr& error);

}  // namespace TestSupport
