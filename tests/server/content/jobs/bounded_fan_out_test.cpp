#include "server/content/jobs/bounded_fan_out.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/base/core/event.hpp"
#include "server/base/core/loop.hpp"

#include <boost/asio/io_context.hpp>
#include "server/content/jobs/job_cycle.hpp"
#include "tests/support/jobs/test_clock.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/run.hpp"

namespace {

using Pavona::Core::Event;
using Pavona::Core::kNoDeadline;
using Pavona::Core::LogLevel;
using Pavona::Core::Task;
using Pavona::Jobs::BoundedFanOut;
using TestSupport::LogCapture;
using TestSupport::TestClock;
using TestSupport::wait_until;

// Spawns `count` workers that `make` makes, each named `name`. The arguments are named
// objects: g++ 12 destroys a temporary made inside a co_await expression twice.
template <class Make>
Task<void> spawn_each(BoundedFanOut& fan_out, int limit, int count, Make& make, const char* name) {
  for (int i = 0; i < count; ++i) {
    Task<void> work = make();
    std::string worker = name;
    co_await fan_out.spawn(limit, std::move(work), std::move(worker));
  }
}

// Workers that run until the test finishes them one by one, counting how many run at once.
struct Gate {
  int running = 0;
  int peak = 0;
  int started = 0;
  int finished = 0;
  std::vector<std::unique_ptr<Event>> releases;

  Task<void> worker(int index) {
    ++started;
    ++running;
    peak = std::max(peak, running);
    co_await releases[static_cast<std::size_t>(index)]->wait(kNoDeadline);
    --running;
    ++finished;
  }
  explicit Gate(int count) {
    for (int i = 0; i < count; ++i) releases.push_back(std::make_unique<Event>());
  }
};

struct LimitCase {
  std::string name;
  int limit;
  int rows;
};

class FanOutLimit : public ::testing::TestWithParam<LimitCase> {};

// The loop spawns up to the limit, then one new worker for each one that ends.
TEST_P(FanOutLimit, OneFinishedWorkerLetsExactlyOneStart) {
  const LimitCase c = GetParam();
  TestSupport::run([&]() -> Task<void> {
    Gate gate(c.rows);
    BoundedFanOut fan_out;
    bool listed = false;
    auto loop = [&]() -> Task<void> {
      for (int i = 0; i < c.rows; ++i) {
        Task<void> work = gate.worker(i);
        std::string name = "worker";
        co_await fan_out.spawn(c.limit, std::move(work), std::move(name));
      }
      listed = true;
    };
    Pavona::Core::spawn(loop(), "loop");
    const int first = std::min(c.limit, c.rows);
    auto first_started = [&] { return gate.started == first; };
    co_await wait_until(first_started, "the first workers start");
    for (int i = 0; i < c.rows; ++i) {
      gate.releases[static_cast<std::size_t>(i)]->notify_all();
      const int want = std::min(c.rows, first + i + 1);
      auto one_more = [&] { return gate.finished == i + 1 && gate.started == want; };
      co_await wait_until(one_more, "a worker ends and one more starts");
      // A few turns of the loop: no further worker may start on the same completion.
      for (int turn = 0; turn < 5; ++turn) co_await Pavona::Core::sleep(std::chrono::milliseconds(0));
      EXPECT_EQ(gate.started, want) << "after worker " << i;
    }
    auto all_spawned = [&] { return listed; };
    co_await wait_until(all_spawned, "the loop has spawned every row");
    EXPECT_EQ(gate.peak, first);
    // Ended workers that the loop has not waited for are still counted.
    EXPECT_EQ(fan_out.active(), first);
  });
}

INSTANTIATE_TEST_SUITE_P(Limits, FanOutLimit,
                         ::testing::Values(LimitCase{"One", 1, 4}, LimitCase{"Two", 2, 5},
                                           LimitCase{"AboveTheRows", 8, 3}, LimitCase{"EqualToTheRows", 3, 3}),
                         [](const auto& info) { return info.param.name; });

// The count of parked workers carries into the next listing: with limit 2 and two workers
// parked from the last cycle, the next cycle's first worker waits for one of their reports.
TEST(FanOut, CountCarriesOverToTheNextCycle) {
  TestSupport::run([&]() -> Task<void> {
    BoundedFanOut fan_out;
    int done = 0;
    auto quick = [&]() -> Task<void> {
      ++done;
      co_return;
    };
    co_await spawn_each(fan_out, 2, 2, quick, "first cycle");
    auto first_cycle_done = [&] { return done == 2; };
    co_await wait_until(first_cycle_done, "both workers of the first cycle end");
    EXPECT_EQ(fan_out.active(), 2);
    co_await spawn_each(fan_out, 2, 1, quick, "second cycle");
    EXPECT_EQ(fan_out.active(), 2);
    auto second_cycle_done = [&] { return done == 3; };
    co_await wait_until(second_cycle_done, "the worker of the second cycle ends");
  });
}

// A worker that throws is logged under its name and still reports, so the loop goes on.
TEST(FanOut, FailingWorkerStillReports) {
  LogCapture log(LogLevel::Trace);
  TestSupport::run([&]() -> Task<void> {
    BoundedFanOut fan_out("Job: ");
    bool second_ran = false;
    auto failing = []() -> Task<void> {
      co_await Pavona::Core::sleep(std::chrono::milliseconds(0));
      throw std::runtime_error("boom");
    };
    auto second = [&]() -> Task<void> {
      second_ran = true;
      co_return;
    };
    co_await spawn_each(fan_out, 1, 1, failing, "Job: UCfailing");
    co_await spawn_each(fan_out, 1, 1, second, "Job: UCsecond");
    auto second_done = [&] { return second_ran; };
    co_await wait_until(second_done, "the second worker runs");
  });
  const std::vector<LogCapture::Line> want = {
      {LogLevel::Trace, "Job: Fiber limit reached, waiting..."},
      {LogLevel::Error, "Job: UCfailing: boom"},
      {LogLevel::Trace, "Job: Fiber limit ok, continuing"},
  };
  EXPECT_EQ(log.lines(), want);
}

// Destroying the fan-out while ended workers wait on their report lets them end.
TEST(FanOut, DestroyedWithParkedWorkers) {
  TestSupport::run([&]() -> Task<void> {
    auto fan_out = std::make_unique<BoundedFanOut>();
    int done = 0;
    auto quick = [&]() -> Task<void> {
      ++done;
      co_return;
    };
    co_await spawn_each(*fan_out, 5, 3, quick, "worker");
    auto all_done = [&] { return done == 3; };
    co_await wait_until(all_done, "the workers end");
    fan_out.reset();
    for (int turn = 0; turn < 5; ++turn) co_await Pavona::Core::sleep(std::chrono::milliseconds(0));
  });
  // A worker still parked would keep a timer of the loop waiting for ever: the loop would
  // not run out of work.
  Pavona::Core::io().restart();
  Pavona::Core::io().poll();
  EXPECT_TRUE(Pavona::Core::io().stopped());
}

// A failing cycle is logged, followed by the interval like any other, and the job goes on.
TEST(JobCycle, FailingCycleSleepsAndGoesOn) {
  LogCapture log(LogLevel::Trace);
  TestClock clock;
  const auto interval = std::chrono::seconds(90);
  int cycles = 0;
  clock.on_sleep = [&](auto) {
    if (clock.sleeps().size() == 3) clock.stop();
  };
  auto cycle = [&]() -> Task<void> {
    ++cycles;
    if (cycles != 2) throw std::runtime_error("cycle " + std::to_string(cycles) + " failed");
    co_return;
  };
  EXPECT_THROW(TestSupport::run([&]() -> Task<void> {
                 std::function<Task<void>()> cycles = cycle;
                 std::string name = "SomeJob";
                 co_await Pavona::Jobs::run_cycles(std::move(name), clock, interval, std::move(cycles));
               }),
               TestClock::Stopped);
  EXPECT_EQ(cycles, 4);
  EXPECT_EQ(clock.sleeps(), std::vector<Pavona::Core::Duration>(4, interval));
  const std::vector<LogCapture::Line> want = {
      {LogLevel::Error, "SomeJob: cycle 1 failed"},
      {LogLevel::Error, "SomeJob: cycle 3 failed"},
      {LogLevel::Error, "SomeJob: cycle 4 failed"},
  };
  EXPECT_EQ(log.lines(), want);
}

}  // namespace
