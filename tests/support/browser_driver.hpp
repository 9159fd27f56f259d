#pragma once
// A browser driver (a node script using playwright-core from node_modules) run while the
// test's own server goes on serving on the loop that runs the waiting coroutine.
#include "server/base/core/task.hpp"
#include "tests/support/process/child_process.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace TestSupport {

// Starts `argv` (with NODE_PATH set to `node_modules`) and waits for its end in short slices,
// letting the loop serve in between. The exit status, or ChildProcess::kStillRunning when
// `patience` ran out. `driver` receives the process, for its output.
Pavona::Core::Task<int> run_browser_driver(std::vector<std::string> argv, std::string node_modules,
                                           std::chrono::seconds patience, std::unique_ptr<ChildProcess>& driver);

}  // namespace TestSupport
