#include "tests/support/run.hpp"

#include "server/base/core/loop.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <stdexcept>
#include <utility>

namespace TestSupport {

// NOLINTNEXTLINE(performance-unnecessary-value-param): callers pass lambdas, built in place either way
void run_void(std::function<Pavona::Core::Task<void>()> make) {
  auto& io = Pavona::Core::io();
  std::exception_ptr error;
  bool done = false;
  boost::asio::co_spawn(io, make(), [&](std::exception_ptr e) {
    error = std::move(e);
    done = true;
  });
  io.restart();
  while (!done && io.run_one() > 0) {
  }
  // Let tasks that the test left behind (closed listeners, cancelled timers) unwind.
  io.restart();
  io.poll();
  if (!done) throw std::logic_error("the loop ran out of work before the task finished");
  if (error) std::rethrow_exception(error);
}

}  // namespace TestSupport
