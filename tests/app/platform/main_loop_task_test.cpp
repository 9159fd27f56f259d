#include "app/platform/main_loop_task.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Nimbrel::Platform;
using namespace std::chrono_literals;

namespace {

Task<int> answerAfter(std::chrono::milliseconds pause, const Cancellation& cancellation) {
  co_await sleepFor(pause, cancellation);
  co_return 42;
}

Task<void> failAfterYield() {
  co_await yieldToMainLoop();
  throw std::runtime_error("inner failure");
}

struct Recorder {
  std::vector<std::string> events;

  Task<void> sleeper(std::shared_ptr<Cancellation> cancellation, std::chrono::milliseconds pause) {
    events.push_back("begin");
    try {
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
    iterateMainLoopUntil([&] { return !recorder.events.empty(); });
  }
  EXPECT_TRUE(handle.isFinished());
  // The timer of the destroyed sleep must not fire into the freed frame.
  bool waited = false;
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

}  // namespace
