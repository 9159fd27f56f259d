#include "server/base/core/time.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <variant>

namespace asio = boost::asio;

namespace Pavona::Core {

Task<void> sleep(Duration d) { co_await sleep_until(Clock::now() + d); }

Task<void> sleep_until(Deadline d) {
  asio::steady_timer timer{co_await asio::this_coro::executor, d};
  co_await timer.async_wait(asio::use_awaitable);
}

namespace {

// Runs `task` to its end, keeping what it throws in `failure`: the race below waits for the
// first side that succeeds, so a task that threw would otherwise be waited out to the deadline
// and reported as a time-out.
Task<void> kept_failure(Task<void> task, std::exception_ptr& failure) {
  try {
    co_await std::move(task);
  } catch (...) {
    failure = std::current_exception();
  }
}

}  // namespace

Task<void> with_deadline(Task<void> task, Deadline deadline, std::string what) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer{co_await asio::this_coro::executor, deadline};
  std::exception_ptr failure;
  auto race = kept_failure(std::move(task), failure) || timer.async_wait(asio::use_awaitable);
  auto winner = co_await std::move(race);
  if (winner.index() == 1) throw TimeoutError(what);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace Pavona::Core
