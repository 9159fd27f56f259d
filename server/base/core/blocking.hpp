#pragma once
// A small pool of threads for work that would block the loop (password hashing, waiting for
// a child process). The work runs there; the awaiting coroutine resumes on the loop.
#include "server/base/core/task.hpp"

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace Pavona::Core {

// The pool's threads.
inline constexpr int kBlockingThreads = 2;

// Whether the calling thread is one of the pool's.
bool on_blocking_pool();

// The jobs handed to the pool whose awaiting coroutine has not resumed yet. Loop thread only:
// a test can tell that work waits for the pool.
std::size_t blocking_jobs();

// Runs `work` on the pool; an exception it throws is raised in the awaiting coroutine.
Task<void> run_blocking_void(std::function<void()> work);

// Runs `work` once on each of the pool's threads: each run waits, at most `wait`, until every
// thread has taken its own, so that no thread takes two. Completes when every run has ended.
// `work` must not throw.
Task<void> run_on_each_blocking_thread(std::function<void()> work, Duration wait);

// Runs `free`, which lets go of what nobody uses any more, on the pool without waiting for it
// (at once when called there): a large tree or list freed on the loop holds it for
// milliseconds. `free` must not throw.
void free_on_blocking_pool(std::function<void()> free);

// `value` held shared, freed by free_on_blocking_pool when its last holder lets go.
template <class T>
std::shared_ptr<const T> shared_freed_off_loop(T value) {
  const T* held = new T(std::move(value));
  return std::shared_ptr<const T>(held, [](const T* gone) { free_on_blocking_pool([gone] { delete gone; }); });
}

template <class F>
auto run_blocking(F work) -> Task<std::invoke_result_t<F>> {
  using R = std::invoke_result_t<F>;
  if constexpr (std::is_void_v<R>) {
    co_await run_blocking_void(std::move(work));
  } else {
    std::optional<R> result;
    std::function<void()> job = [&result, &work] { result.emplace(work()); };
    co_await run_blocking_void(std::move(job));
    co_return std::move(*result);
  }
}

}  // namespace Pavona::Core
