#include "server/base/core/blocking.hpp"

#include "server/base/core/blocking_queue.hpp"
#include "server/base/core/log.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>

namespace asio = boost::asio;

namespace Pavona::Core {

namespace {

thread_local bool pool_thread = false;
// The loop of the job this pool thread runs.
thread_local asio::any_io_executor job_loop;

// The logger belongs to the loop: a line written by a job (a reader of the platform's answers
// logs what it skips) is handed to the loop as a copy and written there, in the order the job
// wrote it. The loop runs while the job is awaited.
void to_loop(LogLevel level, std::string_view line, bool plain) {
  asio::post(job_loop, [level, plain, copy = std::string(line)] {
    if (plain)
      write_plain_log(copy);
    else
      write_log(level, copy);
  });
}

std::size_t jobs = 0;  // loop thread only

// Counts a job from its hand-off until its coroutine resumes, whichever way it ends.
struct CountedJob {
  CountedJob() { ++jobs; }
  ~CountedJob() { --jobs; }
  CountedJob(const CountedJob&) = delete;
  CountedJob& operator=(const CountedJob&) = delete;
};

asio::thread_pool& pool() {
  static asio::thread_pool threads{kBlockingThreads};
  return threads;
}

}  // namespace

bool on_blocking_pool() { return pool_thread; }

std::size_t blocking_jobs() { return jobs; }

namespace {

Task<void> run_on(asio::thread_pool& threads, std::function<void()> work) {
  auto initiate = [&work, &threads](auto handler) {
    auto loop = asio::get_associated_executor(handler);
    auto guard = asio::make_work_guard(loop);
    asio::post(threads, [work = std::move(work), handler = std::move(handler), guard = std::move(guard)]() mutable {
      std::exception_ptr error;
      pool_thread = true;
      job_loop = guard.get_executor();
      forward_log_lines(&to_loop);
      try {
        work();
      } catch (...) {
        error = std::current_exception();
      }
      auto loop = guard.get_executor();
      asio::post(loop, [handler = std::move(handler), error]() mutable { std::move(handler)(error); });
    });
  };
  co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr)>(initiate, asio::use_awaitable);
}

// Counts a job of a queue from its hand-off until its coroutine resumes.
struct QueuedJob {
  explicit QueuedJob(std::size_t& count) : count_(count) { ++count_; }
  ~QueuedJob() { --count_; }
  QueuedJob(const QueuedJob&) = delete;
  QueuedJob& operator=(const QueuedJob&) = delete;

 private:
  std::size_t& count_;
};

}  // namespace

Task<void> run_blocking_void(std::function<void()> work) {
  const CountedJob counted;
  co_await run_on(pool(), std::move(work));
}

Task<void> run_on_each_blocking_thread(std::function<void()> work, Duration wait) {
  struct Meeting {
    std::function<void()> work;
    std::mutex mutex;
    std::condition_variable came;
    int arrived = 0;
    std::atomic<int> running = kBlockingThreads;
  };
  const CountedJob counted;
  auto meeting = std::make_shared<Meeting>();
  meeting->work = std::move(work);
  auto initiate = [&meeting, wait](auto handler) {
    auto loop = asio::get_associated_executor(handler);
    auto guard = asio::make_work_guard(loop);
    auto done = std::make_shared<decltype(handler)>(std::move(handler));
    for (int i = 0; i < kBlockingThreads; ++i)
      asio::post(pool(), [meeting, guard, done, wait] {
        pool_thread = true;
        meeting->work();
        {
          std::unique_lock lock(meeting->mutex);
          ++meeting->arrived;
          meeting->came.notify_all();
          meeting->came.wait_for(lock, wait, [&meeting] { return meeting->arrived >= kBlockingThreads; });
        }
        if (--meeting->running == 0) asio::post(guard.get_executor(), [done] { std::move (*done)(); });
      });
  };
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(initiate, asio::use_awaitable);
}

void free_on_blocking_pool(std::function<void()> free) {
  if (pool_thread) {
    free();
    return;
  }
  asio::post(pool(), [free = std::move(free)] {
    pool_thread = true;
    free();
  });
}

struct BlockingQueue::Threads {
  explicit Threads(int count) : pool(static_cast<std::size_t>(count)) {}
  asio::thread_pool pool;
};

BlockingQueue::BlockingQueue(int threads, std::size_t bound)
    : threads_(std::make_unique<Threads>(threads)), bound_(bound) {}

BlockingQueue::~BlockingQueue() { threads_->pool.join(); }

Task<void> BlockingQueue::run_void(std::function<void()> work, std::size_t reserve) {
  if (jobs_ + reserve >= bound_) throw QueueFull("Blocking queue: " + std::to_string(bound_) + " jobs wait already");
  const QueuedJob queued(jobs_);
  co_await run_on(threads_->pool, std::move(work));
}

}  // namespace Pavona::Core
