#pragma once
// A wake-up signal for coroutines of the loop thread (not thread-safe): waiters park until
// notified or until their deadline passes.
#include "server/base/core/task.hpp"

#include <list>

namespace Pavona::Core {

class Event {
 public:
  Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  ~Event();

  // True when woken by notify_*, false when the deadline passed first. Cancellation of the
  // waiting coroutine is raised as operation_aborted.
  Task<bool> wait(Deadline deadline);

  void notify_one();
  void notify_all();
  bool has_waiters() const { return !waiters_.empty(); }

 private:
  struct Waiter;
  std::list<Waiter*> waiters_;
};

}  // namespace Pavona::Core
