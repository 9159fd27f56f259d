#pragma once
// Coroutines on the GLib main loop.
//
//   Task<T>        a lazy coroutine; `co_await task` runs it and yields its value or rethrows.
//   Cancellation   a flag (over a GCancellable) that the waits below watch.
//   TaskGroup      owns the top-level tasks it spawns; `spawn` starts one on the next
//                  main-loop iteration and answers a TaskHandle to cancel or inspect it.
//   sleepFor       a pause on the monotonic clock that ends early on cancellation.
//
// Every wait resumes its coroutine from a main-loop source, never from inside the call that
// completed or cancelled it: cancelling a task from a callback cannot run the task's own
// code under the caller's feet. A cancelled wait throws CancelledError. Everything here
// belongs to the thread that runs the default main context.
#include "app/platform/glib_owners.hpp"

#include <gio/gio.h>

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <type_traits>
#include <utility>

namespace Nimbrel::Platform {

class CancelledError : public std::exception {
 public:
  const char* what() const noexcept override { return "The operation was cancelled."; }
};

// A cancellation flag shared by a task and whoever may cancel it. Cancelling is final.
class Cancellation {
 public:
  Cancellation();
  ~Cancellation();
  Cancellation(const Cancellation&) = delete;
  Cancellation& operator=(const Cancellation&) = delete;

  void cancel();
  bool isCancelled() const;
  // Throws CancelledError when cancelled.
  void check() const;
  GCancellable* native() const { return cancellable_.get(); }

 private:
  GObjectPtr<GCancellable> cancellable_;
};

namespace Detail {

// What a pending wait shares with the main-loop callbacks that end it. A callback that fires
// after the waiting coroutine was destroyed finds `handle` empty and does nothing.
struct Wakeup {
  std::coroutine_handle<> handle;
};

// Resumes `wakeup`'s coroutine from an idle source of the default main context.
void resumeSoon(const std::shared_ptr<Wakeup>& wakeup);

template <class T>
struct Result {
  std::optional<T> value;
  std::exception_ptr error;
  template <class U>
  void return_value(U&& v) {
    value.emplace(std::forward<U>(v));
  }
  T take() {
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }
};

template <>
struct Result<void> {
  std::exception_ptr error;
  void return_void() {}
  void take() {
    if (error) std::rethrow_exception(error);
  }
};

// GCC 12 destroys the members of an aggregate built inside a co_await expression twice: once as
// if they were temporaries of their own and once with the awaiter. A shared_ptr member so gives up
// one reference too many and frees what another frame still holds. An awaiter built in place
// (`co_await Awaiter{...}`) must therefore have a constructor or nothing to destroy; a named local
// is safe. The same fault strikes a lambda or a braced aggregate made as an argument inside the
// expression (`co_await call({...})`), which no check here can see: make such an argument first.
template <class A>
concept BuiltSafelyInPlace = std::is_lvalue_reference_v<A> || !std::is_aggregate_v<std::remove_cvref_t<A>> ||
                             std::is_trivially_destructible_v<std::remove_cvref_t<A>>;

// Waits on an awaitable that lives in the awaiting frame (a named local or a temporary of the
// co_await expression). Handing the awaitable back by reference makes GCC 12 copy it, which
// awaiters that own their wait cannot allow.
template <class A>
class Awaiting {
 public:
  explicit Awaiting(A& awaitable) noexcept : awaitable_(awaitable) {}
  bool await_ready() { return awaitable_.await_ready(); }
  template <class P>
  auto await_suspend(std::coroutine_handle<P> h) {
    return awaitable_.await_suspend(h);
  }
  decltype(auto) await_resume() { return awaitable_.await_resume(); }

 private:
  A& awaitable_;
};

}  // namespace Detail

template <class T = void>
class [[nodiscard]] Task {
 public:
  struct promise_type : Detail::Result<T> {
    std::coroutine_handle<> continuation;

    Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
      bool await_ready() noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept {
        if (h.promise().continuation) return h.promise().continuation;
        return std::noop_coroutine();
      }
      void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() { this->error = std::current_exception(); }

    // Every co_await in a task goes through here, so that an awaiter GCC 12 would miscompile does
    // not build (see Detail::BuiltSafelyInPlace).
    template <Detail::BuiltSafelyInPlace A>
    Detail::Awaiting<std::remove_reference_t<A>> await_transform(A&& awaitable) noexcept {
      return Detail::Awaiting<std::remove_reference_t<A>>(awaitable);
    }
  };

  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() {
    if (handle_) handle_.destroy();
  }

  bool await_ready() const noexcept { return false; }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
    handle_.promise().continuation = awaiting;
    return handle_;
  }
  T await_resume() { return handle_.promise().take(); }

 private:
  explicit Task(std::coroutine_handle<promise_type> h) : handle_(h) {}
  std::coroutine_handle<promise_type> handle_;
};

// The view of a spawned task that its owner keeps.
class TaskHandle {
 public:
  void cancel() const;
  bool isCancelled() const;
  bool isFinished() const;
  const std::shared_ptr<Cancellation>& cancellation() const { return cancellation_; }

 private:
  friend class TaskGroup;
  struct State {
    bool finished = false;
  };
  std::shared_ptr<Cancellation> cancellation_;
  std::shared_ptr<State> state_;
};

// Owns the top-level tasks it spawned. Destroying the group destroys the frames of the tasks
// still suspended (their waits detach from their sources) without running their code.
class TaskGroup {
 public:
  TaskGroup() = default;
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;
  ~TaskGroup();

  // Starts `body` on a later main-loop iteration, never inside this call. `body` gets the
  // task's cancellation through `make`: spawn([this](auto c) { return run(c); }). An
  // exception that escapes the body is dropped: bodies handle their own failures.
  TaskHandle spawn(const std::function<Task<void>(std::shared_ptr<Cancellation>)>& make);

  // The number of tasks that have not finished.
  std::size_t size() const { return running_.size(); }

 private:
  struct Runner;
  std::set<std::coroutine_handle<>> running_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Suspends for `duration` on the monotonic clock; throws CancelledError when `cancellation`
// is or becomes cancelled.
class SleepAwaiter {
 public:
  SleepAwaiter(std::chrono::milliseconds duration, const Cancellation& cancellation);
  SleepAwaiter(const SleepAwaiter&) = delete;
  SleepAwaiter& operator=(const SleepAwaiter&) = delete;
  ~SleepAwaiter();

  bool await_ready() const;
  void await_suspend(std::coroutine_handle<> h);
  void await_resume() const;

  struct State;

 private:
  std::chrono::milliseconds duration_;
  const Cancellation& cancellation_;
  std::shared_ptr<State> state_;
};

inline SleepAwaiter sleepFor(std::chrono::milliseconds duration, const Cancellation& c) {
  return SleepAwaiter(duration, c);
}

// Suspends until the next main-loop iteration.
class YieldAwaiter {
 public:
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h);
  void await_resume() const noexcept {}
  ~YieldAwaiter();

 private:
  std::shared_ptr<Detail::Wakeup> wakeup_;
};

inline YieldAwaiter yieldToMainLoop() { return {}; }

// Runs the default main context until `done` answers true. For programs and tests that have
// no main loop of their own running.
void iterateMainLoopUntil(const std::function<bool()>& done);

}  // namespace Nimbrel::Platform
