#include "server/base/pg/socket_wait.hpp"

#include "server/base/core/loop.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <poll.h>

#include <cstdint>

namespace asio = boost::asio;

namespace Pavona::Pg {

struct SocketWait::State {
  explicit State(int fd) : socket(Core::io(), fd), timer(Core::io()) {}
  // The descriptor only borrows the socket: hand it back rather than close it.
  ~State() { socket.release(); }

  asio::posix::stream_descriptor socket;
  asio::steady_timer timer;
  Core::Deadline deadline = Core::kNoDeadline;  // of the wait in progress, if any
  Core::Deadline armed = Core::kNoDeadline;     // when the timer fires; kNoDeadline when unset
  std::uint64_t generation = 0;                 // of the timer's latest setting
  bool expired = false;                         // the timer ended the wait in progress
};

void SocketWait::on_timer(const std::shared_ptr<State>& state) {
  state->armed = Core::kNoDeadline;
  if (state->deadline == Core::kNoDeadline) return;
  if (Core::Clock::now() < state->deadline) {
    arm(state, state->deadline);
    return;
  }
  state->expired = true;
  state->socket.cancel();
}

void SocketWait::arm(const std::shared_ptr<State>& state, Core::Deadline when) {
  state->armed = when;
  const std::uint64_t generation = ++state->generation;
  state->timer.expires_at(when);
  // The handler holds the state weakly: a socket given up meanwhile is not kept alive. A
  // handler that fired just before the timer was set again is recognised by its generation.
  std::weak_ptr<State> weak = state;
  state->timer.async_wait([weak, generation](const boost::system::error_code& ec) {
    if (ec) return;
    std::shared_ptr<State> owner = weak.lock();
    if (!owner || owner->generation != generation) return;
    on_timer(owner);
  });
}

SocketWait::SocketWait(int fd) : fd_(fd) {}

SocketWait::~SocketWait() {
  if (state_) state_->timer.cancel();
}

bool SocketWait::ready(Events events) const {
  pollfd probe{fd_, static_cast<short>(((events & kRead) ? POLLIN : 0) | ((events & kWrite) ? POLLOUT : 0)), 0};
  return ::poll(&probe, 1, 0) > 0;
}

Core::Task<bool> SocketWait::wait(Events events, Core::Deadline deadline) {
  if (!state_) state_ = std::make_shared<State>(fd_);
  State& state = *state_;
  if (deadline != Core::kNoDeadline) {
    if (Core::Clock::now() >= deadline) co_return false;
    if (deadline < state.armed) arm(state_, deadline);
  }
  state.deadline = deadline;
  state.expired = false;

  // Completions come back as error codes: the timer's cancellation is an expected outcome,
  // and an exception for it would cost more than the whole wait.
  using Wait = asio::posix::descriptor_base;
  boost::system::error_code ec;
  if (events == kReadOrWrite) {
    auto group = asio::experimental::make_parallel_group(state.socket.async_wait(Wait::wait_read, asio::deferred),
                                                         state.socket.async_wait(Wait::wait_write, asio::deferred));
    auto [order, read_ec, write_ec] =
        co_await group.async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    ec = order[0] == 0 ? read_ec : write_ec;
  } else {
    const auto type = events == kRead ? Wait::wait_read : Wait::wait_write;
    auto [wait_ec] = co_await state.socket.async_wait(type, asio::as_tuple(asio::use_awaitable));
    ec = wait_ec;
  }
  state.deadline = Core::kNoDeadline;

  if (!ec) co_return true;
  if (state.expired) co_return false;
  if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
  co_return true;
}

}  // namespace Pavona::Pg
