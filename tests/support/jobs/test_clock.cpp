/*
 * Turns a job's waits into recorded events that a test can hold, release or end with an exception.
 */
#include "tests/support/jobs/test_clock.hpp"

#include <string>
#include <utility>

#include "server/base/core/time.hpp"

namespace TestSupport {

using Pavona::Core::Task;

Task<void> TestClock::sleep(Duration span) {
  if (on_sleep) on_sleep(span);
  sleeps_.push_back(span);
  // The span is already recorded, so a sleep refused after stop() still appears in sleeps().
  if (stopped_) throw Stopped();
  if (span == held_) {
    ++held_count_;
    co_await released_.wait(Pavona::Core::kNoDeadline);
    // advance() and stop() both wake this wait; the flag tells which.
    if (stopped_) throw Stopped();
  }
  co_await Pavona::Core::sleep(Duration::zero());
  if (stopped_) throw Stopped();
}

void TestClock::advance() { released_.notify_all(); }

void TestClock::stop() {
  stopped_ = true;
  released_.notify_all();
}

Task<void> run_job(Task<void> job, bool& ended, std::exception_ptr& error) {
  try {
    co_await std::move(job);
  } catch (...) {
    error = std::current_exception();
  }
  ended = true;
}

}  // namespace TestSupport
