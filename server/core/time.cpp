/*
 * Sleeps and deadlines for coroutines, built on steady timers that use the awaiting coroutine's
 * own executor. sleep turns its duration into a deadline for sleep_until; with_deadline races a
 * task against a timer.
 */
#include "server/core/time.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <variant>

namespace asio = boost::asio;

namespace Pavona::Core {

Task<void> sleep(Duration d) { co_await sleep_until(Clock::now() + d); }

Task<void> sleep_until(Deadline d) {
  asio::steady_timer timer{co_await asio::this_coro::executor, d};
  co_await timer.async_wait(asio::use_awaitable);
}

Task<void> with_deadline(Task<void> task, Deadline deadline, std::string what) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer{co_await asio::this_coro::executor, deadline};
  auto race = std::move(task) || timer.async_wait(asio::use_awaitable);
  auto winner = co_await std::move(race);
  // The index follows the operand order of ||: 0 is the task, 1 the timer.
  if (winner.index() == 1) throw TimeoutError(what);
}

}  // namespace Pavona::Core
