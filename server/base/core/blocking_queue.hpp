#pragma once
// Threads of their own for one kind of work (password hashing), apart from the blocking pool
// (blocking.hpp) so that a flood of that work delays nothing else, and a bound on the jobs
// handed over and not yet resumed, so that the flood cannot pile up either. A job runs as one
// of the pool's does: its log lines reach the loop, and its awaiting coroutine resumes there.
#include "server/base/core/task.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace Pavona::Core {

// A BlockingQueue refused a job: as many as it takes are under way already.
class QueueFull : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Loop thread only.
class BlockingQueue {
 public:
  BlockingQueue(int threads, std::size_t bound);
  ~BlockingQueue();
  BlockingQueue(const BlockingQueue&) = delete;
  BlockingQueue& operator=(const BlockingQueue&) = delete;

  // The jobs handed over whose awaiting coroutine has not resumed yet.
  std::size_t jobs() const { return jobs_; }

  // Runs `work` on the queue's threads; an exception it throws is raised in the awaiting
  // coroutine. Throws QueueFull, without running it, while `bound` jobs less `reserve` are
  // under way: a kind of work that passes a reserve leaves that many places to the others.
  Task<void> run_void(std::function<void()> work, std::size_t reserve = 0);

  template <class F>
  auto run(F work, std::size_t reserve = 0) -> Task<std::invoke_result_t<F>> {
    std::optional<std::invoke_result_t<F>> result;
    std::function<void()> job = [&result, &work] { result.emplace(work()); };
    co_await run_void(std::move(job), reserve);
    co_return std::move(*result);
  }

 private:
  struct Threads;
  std::unique_ptr<Threads> threads_;
  std::size_t bound_;
  std::size_t jobs_ = 0;
};

}  // namespace Pavona::Core
