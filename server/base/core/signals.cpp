/*
 * Waits for signals on the awaiting coroutine's own executor.
 */
#include "server/base/core/signals.hpp"

#include <boost/asio/signal_set.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace asio = boost::asio;

namespace Pavona::Core {

Task<int> wait_for_signal(std::vector<int> signals) {
  // Lives in the coroutine frame, so the signals stay registered until the wait ends.
  asio::signal_set set{co_await asio::this_coro::executor};
  for (int s : signals) set.add(s);
  co_return co_await set.async_wait(asio::use_awaitable);
}

}  // namespace Pavona::Core
