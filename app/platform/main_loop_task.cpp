/*
 * Parks a suspended coroutine's handle in state shared with a main-loop source, and resumes it
 * when that source is dispatched. The callback and the awaiter's destructor both empty the handle,
 * so whichever comes second finds nothing to resume. A spawned task runs inside a runner
 * coroutine; destroying the runner's frame destroys the body's frame and, through its awaiter, the
 * pending wait.
 */
#include "app/platform/main_loop_task.hpp"

#include <vector>

namespace Nimbrel::Platform {

Cancellation::Cancellation() : cancellable_(g_cancellable_new()) {}

Cancellation::~Cancellation() = default;

void Cancellation::cancel() { g_cancellable_cancel(cancellable_.get()); }

bool Cancellation::isCancelled() const { return g_cancellable_is_cancelled(cancellable_.get()); }

void Cancellation::check() const {
  if (isCancelled()) throw CancelledError();
}

namespace Detail {

namespace {

gboolean resumeFromIdle(gpointer data) {
  auto& wakeup = *static_cast<std::shared_ptr<Wakeup>*>(data);
  // The handle is emptied before resuming, since the coroutine may destroy its awaiter at once;
  // the source's own reference keeps the wakeup alive until this callback returns.
  if (auto handle = std::exchange(wakeup->handle, nullptr)) handle.resume();
  return G_SOURCE_REMOVE;
}

void dropWakeup(gpointer data) { delete static_cast<std::shared_ptr<Wakeup>*>(data); }

}  // namespace

void resumeSoon(const std::shared_ptr<Wakeup>& wakeup) {
  // Default priority puts the wakeup level with timers, so a busy loop does not starve it as it
  // could at idle priority.
  g_idle_add_full(G_PRIORITY_DEFAULT, resumeFromIdle, new std::shared_ptr<Wakeup>(wakeup), dropWakeup);
}

}  // namespace Detail

void TaskHandle::cancel() const {
  if (cancellation_) cancellation_->cancel();
}

bool TaskHandle::isCancelled() const { return cancellation_ && cancellation_->isCancelled(); }

// A default-constructed handle counts as finished and not cancelled.
bool TaskHandle::isFinished() const { return !state_ || state_->finished; }

// The coroutine that drives one spawned task. It starts eagerly, registers its own handle
// with the group, yields once so that spawn() returns first, and frees its frame at the end.
struct TaskGroup::Runner {
  struct promise_type {
    Runner get_return_object() { return {}; }
    std::suspend_never initial_suspend() noexcept { return {}; }
    // Not suspending at the end lets the frame free itself, so its handle has to leave the group's
    // set before that.
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() {}
  };
};

namespace {

struct RegisterSelf {
  std::set<std::coroutine_handle<>>& running;
  std::coroutine_handle<> self;
  bool await_ready() const noexcept { return false; }
  bool await_suspend(std::coroutine_handle<> h) {
    self = h;
    running.insert(h);
    // Returning false carries on without suspending: this await only fetches the coroutine's own
    // handle.
    return false;
  }
  std::coroutine_handle<> await_resume() const noexcept { return self; }
};

// Marks the task finished however its frame ends: at the end of the body or destroyed by
// the group.
struct FinishMark {
  std::shared_ptr<bool> finished;
  ~FinishMark() { *finished = true; }
};

}  // namespace

TaskHandle TaskGroup::spawn(const std::function<Task<void>(std::shared_ptr<Cancellation>)>& make) {
  TaskHandle handle;
  handle.cancellation_ = std::make_shared<Cancellation>();
  handle.state_ = std::make_shared<TaskHandle::State>();

  struct Start {
    static Runner run(TaskGroup* group, std::shared_ptr<bool> alive, Task<void> body,
                      std::shared_ptr<TaskHandle::State> state) {
      // Points at the flag but shares ownership of the whole state, so the mark can write it after
      // the last TaskHandle is gone.
      const auto finished = std::shared_ptr<bool>(state, &state->finished);
      FinishMark mark{finished};
      const std::coroutine_handle<> self = co_await RegisterSelf{group->running_, {}};
      co_await yieldToMainLoop();
      try {
        co_await body;
      } catch (...) {
      }
      if (*alive) group->running_.erase(self);
    }
  };
  // The factory runs here, inside spawn(); the lazy Task it returns does not start until the
  // runner's yield ends.
  Start::run(this, alive_, make(handle.cancellation_), handle.state_);
  return handle;
}

TaskGroup::~TaskGroup() {
  *alive_ = false;
  const std::vector<std::coroutine_handle<>> frames(running_.begin(), running_.end());
  running_.clear();
  for (const auto frame : frames) frame.destroy();
}

struct SleepAwaiter::State {
  std::coroutine_handle<> handle;
  GSource* timer = nullptr;
  GSource* cancelWatch = nullptr;
  bool cancelled = false;

  void detach() {
    for (GSource** source : {&timer, &cancelWatch}) {
      if (*source) {
        g_source_destroy(*source);
        g_source_unref(*source);
        *source = nullptr;
      }
    }
  }
};

namespace {

using SleepState = SleepAwaiter::State;

void fire(const std::shared_ptr<SleepState>& state, bool cancelled) {
  if (!state->handle) return;
  // Both sources go before the resume, so if timer and cancellation are ready in the same
  // iteration, only the first one dispatched wakes the coroutine. Resuming comes last because it
  // may destroy the awaiter.
  state->detach();
  state->cancelled = cancelled;
  std::exchange(state->handle, nullptr).resume();
}

gboolean timerFired(gpointer data) {
  fire(*static_cast<std::shared_ptr<SleepState>*>(data), false);
  return G_SOURCE_REMOVE;
}

gboolean cancelFired(GCancellable*, gpointer data) {
  fire(*static_cast<std::shared_ptr<SleepState>*>(data), true);
  return G_SOURCE_REMOVE;
}

void dropState(gpointer data) { delete static_cast<std::shared_ptr<SleepState>*>(data); }

}  // namespace

SleepAwaiter::SleepAwaiter(std::chrono::milliseconds duration, const Cancellation& cancellation)
    : duration_(duration), cancellation_(cancellation) {}

SleepAwaiter::~SleepAwaiter() {
  if (state_ && state_->handle) {
    state_->handle = nullptr;
    state_->detach();
  }
}

bool SleepAwaiter::await_ready() const { return cancellation_.isCancelled(); }

void SleepAwaiter::await_suspend(std::coroutine_handle<> h) {
  state_ = std::make_shared<State>();
  state_->handle = h;
  // A negative duration becomes 0: cast directly, -5 would wrap to 4294967291 ms, a wait of over
  // 49 days.
  const auto ms = duration_.count() < 0 ? 0 : static_cast<guint>(duration_.count());
  state_->timer = g_timeout_source_new(ms);
  g_source_set_callback(state_->timer, timerFired, new std::shared_ptr<State>(state_), dropState);
  g_source_attach(state_->timer, nullptr);
  state_->cancelWatch = g_cancellable_source_new(cancellation_.native());
  g_source_set_callback(state_->cancelWatch, G_SOURCE_FUNC(cancelFired), new std::shared_ptr<State>(state_), dropState);
  g_source_attach(state_->cancelWatch, nullptr);
}

void SleepAwaiter::await_resume() const {
  // A sleep whose timer fired first still throws if the task was cancelled meanwhile. state_ is
  // null when await_ready() skipped the suspension.
  if (cancellation_.isCancelled() || (state_ && state_->cancelled)) throw CancelledError();
}

void YieldAwaiter::await_suspend(std::coroutine_handle<> h) {
  wakeup_ = std::make_shared<Detail::Wakeup>();
  wakeup_->handle = h;
  Detail::resumeSoon(wakeup_);
}

YieldAwaiter::~YieldAwaiter() {
  if (wakeup_) wakeup_->handle = nullptr;
}

// Each iteration blocks until a source is ready, so `done` is tested again only after something
// wakes the main context.
void iterateMainLoopUntil(const std::function<bool()>& done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}

}  // namespace Nimbrel::Platform
