#pragma once
// Helpers for tests that run a background job on the loop beside the test's own coroutine.
#include "server/base/core/task.hpp"
#include "server/base/core/time.hpp"
#include "tests/support/log_capture.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace JobTests {

using Pavona::Core::Task;

// Asks `check` every few milliseconds until it says yes; throws naming `what` when it has not
// after `limit` (a bound against a hang, not a measure of speed).
inline Task<void> eventually(std::function<Task<bool>()> check, std::string what,
                             Pavona::Core::Duration limit = std::chrono::seconds(30)) {
  const Pavona::Core::Deadline deadline = Pavona::Core::after(limit);
  for (;;) {
    const bool done = co_await check();
    if (done) co_return;
    if (Pavona::Core::Clock::now() > deadline) throw std::runtime_error("never happened: " + what);
    co_await Pavona::Core::sleep(std::chrono::milliseconds(20));
  }
}

// Whether a line of `level` that starts with `start` reached `log`.
inline bool logged(const TestSupport::LogCapture& log, Pavona::Core::LogLevel level, std::string_view start) {
  for (const TestSupport::LogCapture::Line& line : log.lines())
    if (line.level == level && line.text.starts_with(start)) return true;
  return false;
}

// Runs `job_loop` until `body` ends, then cancels it. Both are taken as named objects: a
// coroutine made inside the co_await expression is not safe under g++ 12.
inline Task<void> beside(Task<void> job_loop, Task<void> body) {
  using namespace boost::asio::experimental::awaitable_operators;
  co_await (std::move(job_loop) || std::move(body));
}

}  // namespace JobTests
