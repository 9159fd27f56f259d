/*
 * Checks what coroutines rely on from the runtime: deadlines, spawned tasks, work on blocking
 * threads, a separate bounded queue, logging from other threads and waiting for signals.
 * TestSupport::run turns the loop on the calling thread, so a thread id taken beforehand
 * identifies the loop later. Jobs that must overlap with the loop wait on atomic flags, with a
 * time limit that makes a fault show as a failed expectation instead of a hang.
 */
#include "server/base/core/blocking.hpp"
#include "server/base/core/blocking_queue.hpp"
#include "server/base/core/log.hpp"
#include "server/base/core/loop.hpp"
#include "server/base/core/signals.hpp"
#include "server/base/core/time.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/run.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
using Pavona::Core::Task;

TEST(Runtime, DeadlineCancelsTheSlowTaskAndNamesTheWait) {
  TestSupport::run([]() -> Task<void> {
    try {
      // The sleep is far longer than the deadline, so the time-out has to win; the text given here
      // becomes the error's message.
      co_await Pavona::Core::with_deadline(Pavona::Core::sleep(10s), Pavona::Core::after(10ms),
                                           "waiting for the answer");
      ADD_FAILURE() << "no time-out";
    } catch (const Pavona::Core::TimeoutError& e) {
      EXPECT_STREQ(e.what(), "waiting for the answer");
    }
  });
}

// A task that fails long before its deadline fails the wait at once, with its own error.
TEST(Runtime, DeadlinePassesAFailureThroughAtOnce) {
  const auto started = std::chrono::steady_clock::now();
  TestSupport::run([]() -> Task<void> {
    auto failing = []() -> Task<int> {
      co_await Pavona::Core::sleep(1ms);
      throw std::runtime_error("refused");
    };
    // The time-out is caught ahead of the general runtime_error, so it is told apart even if it is
    // a kind of runtime_error itself.
    try {
      co_await Pavona::Core::with_deadline(failing(), Pavona::Core::after(30s), "asking");
      ADD_FAILURE() << "no failure";
    } catch (const Pavona::Core::TimeoutError&) {
      ADD_FAILURE() << "reported as a time-out";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "refused");
    }
  });
  // Lies well between the 1 ms failure and the 30 s deadline: a slow machine still passes, but a
  // wait for the deadline does not.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
}

TEST(Runtime, DeadlinePassesTheResultThrough) {
  auto slow_add = [](int a, int b) -> Task<int> {
    co_await Pavona::Core::sleep(1ms);
    co_return a + b;
  };
  int sum = TestSupport::run([&]() -> Task<int> {
    co_return co_await Pavona::Core::with_deadline(slow_add(2, 3), Pavona::Core::after(1s), "add");
  });
  EXPECT_EQ(sum, 5);
}

TEST(Runtime, SpawnReportsAnEscapedException) {
  TestSupport::LogCapture log;
  TestSupport::run([]() -> Task<void> {
    Pavona::Core::spawn(
        []() -> Task<void> {
          throw std::runtime_error("boom");
          // Not reached, but it makes the lambda a coroutine. Without it the exception would leave
          // the call itself, before spawn had a task to watch.
          co_return;
        }(),
        "job");
    // Gives the spawned task its turn to fail and be reported before the run ends.
    co_await Pavona::Core::sleep(1ms);
  });
  using Line = TestSupport::LogCapture::Line;
  EXPECT_THAT(log.lines(), testing::ElementsAre(Line{Pavona::Core::LogLevel::Error, "job: boom"}));
}

TEST(Runtime, BlockingWorkRunsOffTheLoopAndResumesOnIt) {
  const auto loop_thread = std::this_thread::get_id();
  TestSupport::run([&]() -> Task<void> {
    std::atomic<bool> ticked = false;
    // The flag is a parameter, not a capture, because the lambda object is gone at the end of this
    // statement while its coroutine still runs.
    Pavona::Core::spawn(
        [](std::atomic<bool>& t) -> Task<void> {
          co_await Pavona::Core::sleep(1ms);
          t = true;
        }(ticked),
        "ticker");
    // The work ends when the loop has ticked, which it can only do while the work runs off it;
    // a loaded machine may take its time, hence the wait rather than a fixed sleep.
    auto worker = co_await Pavona::Core::run_blocking([&ticked] {
      // If the work ran on the loop the ticker could not set the flag; the limit then ends the job
      // and the expectation on ticked fails.
      const auto deadline = std::chrono::steady_clock::now() + 10s;
      while (!ticked && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
      return std::this_thread::get_id();
    });
    EXPECT_NE(worker, loop_thread);
    EXPECT_EQ(std::this_thread::get_id(), loop_thread);
    EXPECT_TRUE(ticked) << "the loop was blocked while the work ran";
    // An exception thrown by the work has to come back to the coroutine that awaits it.
    auto failing = [] { throw std::runtime_error("x"); };
    EXPECT_THROW(co_await Pavona::Core::run_blocking(failing), std::runtime_error);
  });
}

TEST(Runtime, WorkForEachBlockingThreadRunsOnceOnEveryOne) {
  TestSupport::run([&]() -> Task<void> {
    std::mutex mutex;
    std::set<std::thread::id> threads;
    int runs = 0;
    for (int round = 0; round < 3; ++round)
      co_await Pavona::Core::run_on_each_blocking_thread(
          [&] {
            // The blocking threads may run this at the same time, and both the set and the counter
            // are plain objects.
            const std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
            ++runs;
          },
          10s);
    // With 4 threads, for example, three rounds would make 12 runs by 4 different threads, the
    // loop's not among them.
    EXPECT_EQ(runs, 3 * Pavona::Core::kBlockingThreads);
    EXPECT_EQ(threads.size(), static_cast<std::size_t>(Pavona::Core::kBlockingThreads));
    EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
    EXPECT_EQ(Pavona::Core::blocking_jobs(), 0u);
  });
}

// A queue's jobs run on threads of their own: while they are all stuck the shared pool still
// runs its work, and past the bound a job is refused at once, not queued; once the stuck ones
// end, the queue takes jobs again.
TEST(Runtime, AQueueKeepsItsJobsApartAndRefusesPastItsBound) {
  TestSupport::run([&]() -> Task<void> {
    Pavona::Core::BlockingQueue queue(1, 3);
    std::atomic<bool> released = false;
    std::atomic<int> ended = 0;
    for (int i = 0; i < 3; ++i)
      Pavona::Core::spawn(
          [](Pavona::Core::BlockingQueue& q, std::atomic<bool>& r, std::atomic<int>& e) -> Task<void> {
            co_await q.run_void([&r] {
              const auto deadline = std::chrono::steady_clock::now() + 30s;
              while (!r && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
            });
            // Counted after the await, so it tells that the waiting coroutine has resumed, not
            // merely that the job has returned.
            ++e;
          }(queue, released, ended),
          "stuck job");
    // Lets the three spawned coroutines hand in their jobs; together they fill the bound of 3, so
    // the fourth one below is refused.
    co_await Pavona::Core::sleep(1ms);
    EXPECT_EQ(queue.jobs(), 3u);
    EXPECT_THROW(co_await queue.run_void([] {}), Pavona::Core::QueueFull);
    EXPECT_EQ(co_await Pavona::Core::run_blocking([] { return 7; }), 7);
    // Shows that the shared pool answered while the three jobs were still stuck, and not after
    // they had ended.
    EXPECT_EQ(ended.load(), 0);
    released = true;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (ended < 3 && std::chrono::steady_clock::now() < deadline) co_await Pavona::Core::sleep(1ms);
    EXPECT_EQ(ended.load(), 3);
    EXPECT_EQ(queue.jobs(), 0u);
    EXPECT_EQ(co_await queue.run([] { return 8; }), 8);
  });
}

// Notes each line with the thread that wrote it to the logger.
class ThreadNotingLogger final : public Pavona::Core::Logger {
 public:
  using Written = std::pair<std::thread::id, std::string>;
  bool enabled(Pavona::Core::LogLevel) const override { return true; }
  void write(Pavona::Core::LogLevel, std::string_view line) override { note(line); }
  void write_plain(std::string_view line) override { note(line); }
  // Has no lock, as the lines are expected on the loop's thread alone; the recorded thread ids
  // check just that.
  std::vector<Written> written;

 private:
  void note(std::string_view line) { written.emplace_back(std::this_thread::get_id(), std::string(line)); }
};

// The logger is the loop's: the lines a job writes on the pool reach it on the loop, in order,
// before the job's coroutine resumes.
TEST(Runtime, LinesWrittenOnThePoolAreWrittenOnTheLoop) {
  const auto loop_thread = std::this_thread::get_id();
  auto logger = std::make_shared<ThreadNotingLogger>();
  Pavona::Core::install_logger(logger);
  TestSupport::run([&]() -> Task<void> {
    auto job = [] {
      Pavona::Core::write_log(Pavona::Core::LogLevel::Info, "one");
      Pavona::Core::log(Pavona::Core::LogLevel::Debug, [] { return std::string("two"); });
      Pavona::Core::write_plain_log("three");
    };
    co_await Pavona::Core::run_blocking(job);
    // Checked directly after the await, with no further turn of the loop, so the three lines must
    // have arrived before the coroutine resumed.
    EXPECT_EQ(logger->written.size(), 3u);
  });
  // Written outside a job, after the loop has stopped: it reaches the logger on the calling
  // thread, the same one that ran the loop.
  Pavona::Core::write_log(Pavona::Core::LogLevel::Info, "four");
  // Takes the logger away again, so that later tests in the same process do not write to it.
  Pavona::Core::install_logger(nullptr);
  using Written = ThreadNotingLogger::Written;
  EXPECT_EQ(logger->written,
            (std::vector<Written>{
                {loop_thread, "one"}, {loop_thread, "two"}, {loop_thread, "three"}, {loop_thread, "four"}}));
}

TEST(Runtime, SignalWaitReturnsTheSignal) {
  int got = TestSupport::run([]() -> Task<int> {
    std::thread raiser([] {
      // The delay lets the wait below begin first; SIGHUP arriving with no handler in place would
      // by default end the process.
      std::this_thread::sleep_for(20ms);
      std::raise(SIGHUP);
    });
    // Destroying a joinable thread terminates the program. This one captures nothing, so it may
    // outlive the coroutine's frame.
    raiser.detach();
    // SIGHUP stands between two others, so the result has to be the signal that came and not
    // simply the first or last of the list.
    std::vector<int> stops{SIGINT, SIGHUP, SIGTERM};
    co_return co_await Pavona::Core::wait_for_signal(std::move(stops));
  });
  EXPECT_EQ(got, SIGHUP);
}
