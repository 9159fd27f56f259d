#include "app/platform/signal_watch.hpp"

#include <gtest/gtest.h>

#include <csignal>

#include "app/platform/main_loop_task.hpp"

namespace {

TEST(SignalWatch, DeliversTheSignalOnTheMainLoopAndStopsWhenDestroyed) {
  int deliveries = 0;
  {
    const Nimbrel::Platform::SignalWatch watch(SIGUSR1, [&] { ++deliveries; });
    ::raise(SIGUSR1);
    // The handler only marks the signal; the action waits for the loop.
    EXPECT_EQ(deliveries, 0);
    Nimbrel::Platform::iterateMainLoopUntil([&] { return deliveries == 1; });
  }
  EXPECT_EQ(deliveries, 1);
}

}  // namespace
