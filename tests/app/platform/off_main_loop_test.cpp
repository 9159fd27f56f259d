/*
 * Checks that OffMainLoop runs its work on another thread and that the awaiting task then
 * continues on the main loop's thread, with the result or with the exception thrown.
 */
#include "app/platform/off_main_loop.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "tests/app/run_task.hpp"

using namespace Nimbrel::Platform;

namespace {

Task<std::pair<std::thread::id, std::thread::id>> threadsOf() {
  OffMainLoop work([] { return std::this_thread::get_id(); });
  const std::thread::id worker = co_await work;
  // Asked after the wait, so it names the thread that resumed the task.
  co_return std::make_pair(worker, std::this_thread::get_id());
}

TEST(OffMainLoop, WorkRunsOnAWorkerAndTheTaskResumesOnTheMainLoop) {
  const auto [worker, resumed] = NimbrelTest::runTask<std::pair<std::thread::id, std::thread::id>>(
      [](const Cancellation&) { return threadsOf(); });
  EXPECT_NE(worker, std::this_thread::get_id());
  EXPECT_EQ(resumed, std::this_thread::get_id());
}

Task<int> failing() {
  // The return type is spelled out because a body that only throws would be deduced as void.
  OffMainLoop work([]() -> int { throw std::out_of_range("too far"); });
  const int value = co_await work;
  co_return value;
}

TEST(OffMainLoop, AnExceptionOfTheWorkReachesTheAwaitingTask) {
  EXPECT_THROW(NimbrelTest::runTask<int>([](const Cancellation&) { return failing(); }), std::out_of_range);
}

}  // namespace
