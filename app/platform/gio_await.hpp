#pragma once
// Awaiting one GIO asynchronous call from a Task.
//
//   AsyncCall waiting([&](GAsyncReadyCallback cb, gpointer data) {
//     g_subprocess_wait_async(process, cancellable, cb, data);
//   });
//   GObjectPtr<GAsyncResult> result = co_await waiting;
//   g_subprocess_wait_finish(process, result.get(), error.out());
//
// Keep the awaiter a named local: g++ 12 destroys a lambda temporary of a co_await
// expression twice.
//
// The call's own cancellable decides whether it ends early; the result is handed back on a
// later main-loop iteration. When the awaiting coroutine is destroyed first, the late result
// is dropped.
#include "app/platform/glib_owners.hpp"
#include "app/platform/main_loop_task.hpp"

#include <gio/gio.h>

#include <functional>
#include <memory>

namespace Nimbrel::Platform {

class AsyncCall {
 public:
  using Start = std::function<void(GAsyncReadyCallback, gpointer)>;
  explicit AsyncCall(Start start) : start_(std::move(start)) {}
  AsyncCall(const AsyncCall&) = delete;
  AsyncCall& operator=(const AsyncCall&) = delete;
  ~AsyncCall();

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h);
  GObjectPtr<GAsyncResult> await_resume();

  struct State;

 private:
  Start start_;
  std::shared_ptr<State> state_;
};

}  // namespace Nimbrel::Platform
