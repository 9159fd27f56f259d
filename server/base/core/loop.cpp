#include "server/base/core/loop.hpp"

#include "server/base/core/log.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <cstdio>
#include <cstdlib>
#include <ctime>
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

namespace {

long thread_cpu_us() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1000000L + now.tv_nsec / 1000;
}

// Each handler as one turn, timed on the thread's CPU clock: the loop's long turns are the
// work that held every other request back. Only when asked for: the clock costs a system
// call per handler.
void run_traced(std::FILE* trace) {
  for (;;) {
    const long before = thread_cpu_us();
    if (io().run_one() == 0) break;
    const long spent = thread_cpu_us() - before;
    if (spent < kTracedTurnFrom) continue;
    std::fprintf(trace, "%ld\n", spent);
    std::fflush(trace);
  }
}

}  // namespace

void run() {
  io().restart();
  const char* trace_file = std::getenv("NIMBREL_LOOP_TRACE");
  std::FILE* trace = trace_file && *trace_file ? std::fopen(trace_file, "a") : nullptr;
  if (!trace) {
    io().run();
    return;
  }
  run_traced(trace);
  std::fclose(trace);
}

void stop() { io().stop(); }

}  // namespace Pavona::Core
