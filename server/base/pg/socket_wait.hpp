#pragma once
// Waiting for a socket that another library (libpq) owns and reads itself. The socket is
// never closed here.
//
// The loop's reactor is edge-triggered, so a wait is not sure to see readiness that came
// before it: a caller that may have left data in the socket (it read only part of what had
// arrived, or it let time pass without waiting) asks ready() before it waits.
//
// The deadlines of one socket are watched by one timer, which is set again only when it
// fires or when a wait needs an earlier one; a wait costs no timer operation of its own.
// The price: once a wait with a deadline has run, the loop keeps that timer until it fires,
// at the latest after the longest deadline given, even if the socket sits idle meanwhile.
#include "server/base/core/task.hpp"

#include <memory>

namespace Pavona::Pg {

class SocketWait {
 public:
  enum Events { kRead = 1, kWrite = 2, kReadOrWrite = 3 };

  explicit SocketWait(int fd);
  SocketWait(const SocketWait&) = delete;
  SocketWait& operator=(const SocketWait&) = delete;
  ~SocketWait();

  int fd() const { return fd_; }

  // Whether the socket is ready for `events` right now (or has failed), without waiting.
  bool ready(Events events) const;

  // True once the socket becomes ready for `events` (or fails, which the owner then reads);
  // false when `deadline` passes first. Cancelling the awaiting coroutine ends the wait with
  // boost::system::system_error (operation_aborted).
  Core::Task<bool> wait(Events events, Core::Deadline deadline);

 private:
  struct State;
  static void arm(const std::shared_ptr<State>& state, Core::Deadline when);
  static void on_timer(const std::shared_ptr<State>& state);

  int fd_;
  std::shared_ptr<State> state_;
};

}  // namespace Pavona::Pg
