#include "server/base/core/loop.hpp"

#include "server/base/core/log.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <exception>

namespace Pavona::Core {

boost::asio::io_context& io() {
  // One thread runs it; the hint lets Asio drop its internal locking.
  static boost::asio::io_context context{1};
  return context;
}

void spawn(Task<void> task, std::string name) {
  boost::asio::co_spawn(io(), std::move(task), [name = std::move(name)](std::exception_ptr error) {
    if (!error) return;
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      log(LogLevel::Error, [&] { return name + ": " + e.what(); });
    } catch (...) {
      log(LogLevel::Error, [&] { return name + ": unknown exception"; });
    }
  });
}

void run() {
  io().restart();
  io().run();
}

void stop() { io().stop(); }

}  // namespace Pavona::Core
