/*
 * Runs a node script as a child process and polls it from a coroutine until it ends or the
 * patience runs out.
 */
#include "tests/support/browser_driver.hpp"

#include "server/base/core/time.hpp"

namespace TestSupport {

Pavona::Core::Task<int> run_browser_driver(std::vector<std::string> argv, std::string node_modules,
                                           std::chrono::seconds patience, std::unique_ptr<ChildProcess>& driver) {
  ChildProcess::Options options;
  options.environment = {{"NODE_PATH", std::move(node_modules)}};
  driver = std::make_unique<ChildProcess>(std::move(argv), options);
  const auto deadline = std::chrono::steady_clock::now() + patience;
  int status = ChildProcess::kStillRunning;
  while (status == ChildProcess::kStillRunning && std::chrono::steady_clock::now() < deadline) {
    // The wait is kept to 1 ms because it is a plain call on the loop's thread; the awaited 5 ms
    // sleep then hands the loop back to the server.
    status = driver->wait(std::chrono::milliseconds(1));
    co_await Pavona::Core::sleep(std::chrono::milliseconds(5));
  }
  co_return status;
}

}  // namespace TestSupport
