/*
 * Tests coroutine tasks on the main loop: when they start, how sleeps and cancellation end them,
 * how exceptions travel, and what happens to frames whose group is destroyed. Coroutines log their
 * steps in a Recorder while the test turns the loop until a condition holds, then compares the
 * log. A TaskGroup owns the running tasks, and a TaskHandle can cancel a task and outlive its
 * group. The static assertions at the end check which awaitables a task accepts.
 */
#include "app/platform/main_loop_task.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <coroutine>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace Nimbrel::Platform;
using namespace std::chrono_literals;

namespace {

// Takes the cancellation by reference, which holds because the awaiting caller keeps a shared
// pointer to it in its own frame.
Task<int> answerAfter(std::chrono::milliseconds pause, const Cancellation& cancellation) {
  co_await sleepFor(pause, cancellation);
  co_return 42;
}

// Yields first, so the exception is thrown after a resume from the loop and not during the first
// run.
Task<void> failAfterYield() {
  co_await yieldToMainLoop();
  throw std::runtime_error("inner failure");
}

// Its coroutines use this object through their frames, so it must outlive the group. The tests
// declare it first for that reason.
struct Recorder {
  std::vector<std::string> events;

  Task<void> sleeper(std::shared_ptr<Cancellation> cancellation, std::chrono::milliseconds pause) {
    events.push_back("begin");
    try {
      // A cancelled sleep throws through answerAfter, so no value is recorded and the handler
      // below logs the end.
      const int value = co_await answerAfter(pause, *cancellation);
      events.push_back("value " + std::to_string(value));
    } catch (const CancelledError&) {
      events.push_back("cancelled");
    }
  }

  Task<void> propagate(std::shared_ptr<Cancellation>) {
    try {
      co_await failAfterYield();
    } catch (const std::runtime_error& e) {
      events.push_back(e.what());
    }
  }
};

TEST(MainLoopTask, ASpawnedTaskStartsOnALaterIterationAndRunsToItsEnd) {
  Recorder recorder;
  TaskGroup group;
  const TaskHandle handle = group.spawn([&](auto c) { return recorder.sleeper(c, 5ms); });
  // Spawning only queues the task; not even "begin" is logged until the loop turns.
  EXPECT_TRUE(recorder.events.empty());
  EXPECT_FALSE(handle.isFinished());
  iterateMainLoopUntil([&] { return handle.isFinished(); });
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"begin", "value 42"}));
  EXPECT_EQ(group.size(), 0u);
}

TEST(MainLoopTask, CancellationEndsASleepEarlyAndOnTheLoop) {
  Recorder recorder;
  TaskGroup group;
  const TaskHandle handle = group.spawn([&](auto c) { return recorder.sleeper(c, 3600s); });
  // Once "begin" is logged the task has run on into its sleep, so the cancellation meets a
  // suspended task.
  iterateMainLoopUntil([&] { return !recorder.events.empty(); });
  handle.cancel();
  // The sleeper resumes from the loop, not inside cancel().
  EXPECT_EQ(recorder.events, std::vector<std::string>{"begin"});
  iterateMainLoopUntil([&] { return handle.isFinished(); });
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"begin", "cancelled"}));
}

TEST(MainLoopTask, ATaskCancelledBeforeItsFirstWaitNeverSleeps) {
  Recorder recorder;
  TaskGroup group;
  const TaskHandle handle = group.spawn([&](auto c) { return recorder.sleeper(c, 3600s); });
  // The body still starts and logs "begin", but its sleep must end at once; otherwise the loop
  // would turn for an hour.
  handle.cancel();
  iterateMainLoopUntil([&] { return handle.isFinished(); });
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"begin", "cancelled"}));
}

TEST(MainLoopTask, ExceptionsPassThroughAwaitedTasks) {
  Recorder recorder;
  TaskGroup group;
  const TaskHandle handle = group.spawn([&](auto c) { return recorder.propagate(c); });
  iterateMainLoopUntil([&] { return handle.isFinished(); });
  EXPECT_EQ(recorder.events, std::vector<std::string>{"inner failure"});
}

TEST(MainLoopTask, DestroyingTheGroupDropsSuspendedTasksWithoutResumingThem) {
  Recorder recorder;
  TaskHandle handle;
  {
    TaskGroup group;
    handle = group.spawn([&](auto c) { return recorder.sleeper(c, 20ms); });
    // Brings the task into its 20 ms sleep before the group goes out of scope.
    iterateMainLoopUntil([&] { return !recorder.events.empty(); });
  }
  EXPECT_TRUE(handle.isFinished());
  // The timer of the destroyed sleep must not fire into the freed frame.
  bool waited = false;
  // A second task keeps the loop turning for 60 ms, well past the moment when the dropped 20 ms
  // timer would have fired.
  TaskGroup other;
  struct Waiter {
    static Task<void> run(std::shared_ptr<Cancellation> c, bool* done) {
      co_await sleepFor(60ms, *c);
      *done = true;
    }
  };
  other.spawn([&](auto c) { return Waiter::run(c, &waited); });
  iterateMainLoopUntil([&] { return waited; });
  EXPECT_EQ(recorder.events, std::vector<std::string>{"begin"});
}

// A wait that holds its own reference to the task's cancellation, as the program's waits hold
// what they wake on, and ends on the next iteration.
class HoldingWait {
 public:
  HoldingWait(std::shared_ptr<Cancellation> held, bool& waiting) : held_(std::move(held)), waiting_(waiting) {}
  // A copy would share the wakeup, and its destructor would clear the handle that the other still
  // waits on.
  HoldingWait(const HoldingWait&) = delete;
  HoldingWait& operator=(const HoldingWait&) = delete;
  ~HoldingWait() {
    // If the frame is destroyed while the wakeup is still queued, this keeps the queue from
    // holding a handle to freed memory.
    if (wakeup_) wakeup_->handle = nullptr;
  }
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    // Tells the test that the innermost frame is now suspended, so the group can be destroyed at
    // exactly that point.
    waiting_ = true;
    // Shared with the loop's queue, so the wakeup can outlive this object.
    wakeup_ = std::make_shared<Detail::Wakeup>();
    wakeup_->handle = h;
    Detail::resumeSoon(wakeup_);
  }
  void await_resume() const noexcept {}

 private:
  std::shared_ptr<Cancellation> held_;
  bool& waiting_;
  std::shared_ptr<Detail::Wakeup> wakeup_;
};

Task<void> innerWait(std::shared_ptr<Cancellation> cancellation, bool& waiting) {
  // The temporary lives in this frame until the wait ends, or until the frame is destroyed under
  // it.
  co_await HoldingWait{cancellation, waiting};
}

Task<void> outerWait(std::shared_ptr<Cancellation> cancellation, bool& waiting) {
  try {
    co_await innerWait(cancellation, waiting);
  } catch (const CancelledError&) {
    co_return;
  }
  cancellation->check();
}

// Every frame of a nested wait gives back the references it took exactly once, whether the wait
// ends or the group is destroyed under it: the handle's is the one left.
class MainLoopTaskReferences : public testing::TestWithParam<bool> {};

TEST_P(MainLoopTaskReferences, EachFrameGivesBackWhatItHeld) {
  const bool destroyWhileWaiting = GetParam();
  bool waiting = false;
  TaskHandle handle;
  {
    TaskGroup group;
    handle = group.spawn([&](auto c) { return outerWait(std::move(c), waiting); });
    if (destroyWhileWaiting) {
      iterateMainLoopUntil([&] { return waiting; });
      // The suspended frames and the wait hold references besides the handle's own; without them
      // the final count would prove nothing.
      EXPECT_GT(handle.cancellation().use_count(), 1);
    } else {
      iterateMainLoopUntil([&] { return handle.isFinished(); });
      EXPECT_EQ(group.size(), 0u);
    }
  }
  EXPECT_TRUE(handle.isFinished());
  // A higher count would mean that some frame kept its reference.
  EXPECT_EQ(handle.cancellation().use_count(), 1);
}

// Names the cases by their parameter: false lets the wait end, true destroys the group during it.
INSTANTIATE_TEST_SUITE_P(WaitEndsOrGroupGoes, MainLoopTaskReferences, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "GroupDestroyed" : "WaitEnded"; });

// An aggregate with members to destroy is refused when built in place in a co_await, and taken as
// a named local or once it has a constructor.
struct AggregateWait {
  // The shared pointer gives the aggregate a destructor that does real work, which is what gets it
  // refused as a temporary.
  std::shared_ptr<Cancellation> held;
  bool await_ready() const noexcept { return true; }
  void await_suspend(std::coroutine_handle<>) {}
  void await_resume() const noexcept {}
};
struct PlainAggregateWait {
  // A raw pointer needs no destruction, so this aggregate is accepted in place.
  int* unused;
  bool await_ready() const noexcept { return true; }
  void await_suspend(std::coroutine_handle<>) {}
  void await_resume() const noexcept {}
};
// Turns a refusal into false instead of a compile error. A plain type stands for a temporary, and
// a type with & for a named object.
template <class A>
concept AwaitableInTask = requires(Task<void>::promise_type& promise, A&& awaitable) {
  promise.await_transform(std::forward<A>(awaitable));
};
static_assert(!AwaitableInTask<AggregateWait>);
static_assert(AwaitableInTask<AggregateWait&>);
static_assert(AwaitableInTask<PlainAggregateWait>);
static_assert(AwaitableInTask<HoldingWait>);
static_assert(AwaitableInTask<Task<int>>);

}  // namespace
