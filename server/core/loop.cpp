/*
 * Holds the io_context and the error sink as function-local statics, built on first use, so
 * initialisation order between source files does not matter. Spawned tasks progress while run()
 * drives the context, and an exception that escapes one is turned into a line for the sink.
 */
#include "server/core/loop.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <cstdio>
#include <exception>

namespace Pavona::Core {

namespace {

ErrorSink& error_sink() {
  static ErrorSink sink = [](std::string_view line) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  };
  return sink;
}

}  // namespace

boost::asio::io_context& io() {
  // One thread runs it; the hint lets Asio drop its internal locking.
  static boost::asio::io_context context{1};
  return context;
}

void set_error_sink(ErrorSink sink) { error_sink() = std::move(sink); }

void report_error(std::string_view line) { error_sink()(line); }

void spawn(Task<void> task, std::string name) {
  boost::asio::co_spawn(io(), std::move(task), [name = std::move(name)](std::exception_ptr error) {
    if (!error) return;
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      report_error(name + ": " + e.what());
    } catch (...) {
      report_error(name + ": unknown exception");
    }
  });
}

void run() {
  // A context that was stopped or ran out of work would return at once; restarting lets run() be
  // called again.
  io().restart();
  io().run();
}

void stop() { io().stop(); }

}  // namespace Pavona::Core
