#pragma once
// The blocking pool held still, to show that work waits for it rather than running on the
// loop, and a wait on a condition a loop turn at a time.
//
//   HeldRun run = co_await TestSupport::run_with_pool_held(start_the_work);
//   EXPECT_FALSE(run.ended_while_held);  // the work waited for the pool; the loop went on
#include "server/base/core/task.hpp"
#include "tests/support/run.hpp"

#include <functional>
#include <future>
#include <utility>

namespace TestSupport {

// Keeps every thread of the blocking pool busy until release() or the end of the object: work
// handed to the pool meanwhile waits. Inside TestSupport::run only.
class HeldPool {
 public:
  HeldPool();
  ~HeldPool();
  HeldPool(const HeldPool&) = delete;
  HeldPool& operator=(const HeldPool&) = delete;
  void release();

 private:
  std::promise<void> gate_;
  std::shared_future<void> opened_;
  bool released_ = false;
};

// How work started with the pool held went: whether it came to wait for the pool, whether it
// had ended by then (it did not leave the loop), and whether it ended once the pool was let go.
struct HeldRun {
  bool reached_pool = false;
  bool ended_while_held = false;
  bool ended = false;
};

// Holds the pool, starts `work`, waits until it hands a job to the pool or ends, lets the pool
// go and waits for `work` to end (a minute at most for each wait). Inside TestSupport::run only.
Pavona::Core::Task<HeldRun> run_with_pool_held(std::function<Pavona::Core::Task<void>()> work);

// run_with_pool_held over work that gives a value, in a TestSupport::run of its own: how it
// went, and the value it gave (value-initialised when it did not end).
template <class T>
std::pair<HeldRun, T> run_held(const std::function<Pavona::Core::Task<T>()>& fetch) {
  T got{};
  const HeldRun run = TestSupport::run([&]() -> Pavona::Core::Task<HeldRun> {
    auto work = [&]() -> Pavona::Core::Task<void> { got = co_await fetch(); };
    HeldRun held = co_await run_with_pool_held(work);
    co_return held;
  });
  return {run, std::move(got)};
}

// Waits, a loop turn (of at most a millisecond) at a time, until `done` holds; false after a
// minute without.
Pavona::Core::Task<bool> turns_until(std::function<bool()> done);

}  // namespace TestSupport
