#pragma once
// Work that would hold the main loop too long (decoding a large answer, say) runs on a small
// pool of worker threads; the awaiting coroutine resumes on the main loop with the result or
// the exception the work threw.
//
//   OffMainLoop decoding([text = std::move(body)] { return decode(text); });
//   Record record = co_await decoding;
//
// The work must not touch main-thread state: it gets its inputs by value. When the awaiting
// coroutine is destroyed first, the work still runs to its end and its result is dropped.
// Keep the awaiter a named local (g++ 12 destroys a lambda temporary of a co_await expression
// twice).
#include "app/platform/main_loop_task.hpp"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace Nimbrel::Platform {

// Runs `job` on a later iteration of the default main context (never inside this call); may be
// called from any thread.
void runOnMainLoop(std::function<void()> job);

namespace Detail {

// Runs `job` on a worker thread; `job` itself posts back to the main loop.
void runOnWorker(std::function<void()> job);

}  // namespace Detail

template <class T>
class OffMainLoop {
 public:
  template <class F>
  explicit OffMainLoop(F work) : work_(std::move(work)) {}
  OffMainLoop(const OffMainLoop&) = delete;
  OffMainLoop& operator=(const OffMainLoop&) = delete;
  ~OffMainLoop() {
    if (state_) state_->wakeup->handle = nullptr;
  }

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    state_ = std::make_shared<State>();
    state_->wakeup->handle = h;
    Detail::runOnWorker([state = state_, work = std::move(work_)] {
      try {
        state->value.emplace(work());
      } catch (...) {
        state->error = std::current_exception();
      }
      Detail::resumeSoon(state->wakeup);
    });
  }
  T await_resume() {
    if (state_->error) std::rethrow_exception(state_->error);
    return std::move(*state_->value);
  }

 private:
  struct State {
    std::shared_ptr<Detail::Wakeup> wakeup = std::make_shared<Detail::Wakeup>();
    std::optional<T> value;
    std::exception_ptr error;
  };
  std::function<T()> work_;
  std::shared_ptr<State> state_;
};

template <class F>
OffMainLoop(F) -> OffMainLoop<std::invoke_result_t<F>>;

}  // namespace Nimbrel::Platform
