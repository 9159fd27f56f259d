/*
 * Parks each waiting coroutine on a timer set to its deadline; a notification cancels that timer,
 * and a flag tells this from expiry or cancellation.
 */
#include "server/base/core/event.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace asio = boost::asio;

namespace Pavona::Core {

struct Event::Waiter {
  asio::steady_timer timer;
  bool notified = false;
};

Event::~Event() { notify_all(); }

Task<bool> Event::wait(Deadline deadline) {
  Waiter waiter{asio::steady_timer{co_await asio::this_coro::executor, deadline}};
  auto position = waiters_.insert(waiters_.end(), &waiter);
  auto [error] = co_await waiter.timer.async_wait(asio::as_tuple(asio::use_awaitable));
  // A notifier has already unlinked a notified waiter, so its iterator is invalid by now.
  if (!waiter.notified) waiters_.erase(position);
  // Tested before the error, because a notification also ends the wait with operation_aborted.
  if (waiter.notified) co_return true;
  if (error == asio::error::operation_aborted) throw boost::system::system_error(error);
  co_return false;
}

void Event::notify_one() {
  if (waiters_.empty()) return;
  Waiter* waiter = waiters_.front();
  waiters_.pop_front();
  waiter->notified = true;
  waiter->timer.cancel();
}

void Event::notify_all() {
  while (!waiters_.empty()) notify_one();
}

}  // namespace Pavona::Core
