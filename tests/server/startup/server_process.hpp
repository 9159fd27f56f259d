#pragma once
// The server program as a child process of a test: its own working folder and environment
// (the test's environment without any PAVONA_ variable, plus the ones given), standard output
// and error on pipes. Every wait gives up after ten seconds unless told otherwise, so a hung
// server fails the test instead of stopping the run.
#include <string>
#include <utility>
#include <vector>

#include "tests/support/process/child_process.hpp"

namespace StartupTest {

using EnvironmentOverrides = std::vector<std::pair<std::string, std::string>>;

class ServerProcess : public TestSupport::ChildProcess {
 public:
  ServerProcess(const std::vector<std::string>& args, const EnvironmentOverrides& environment,
                const std::string& working_folder);
};

}  // namespace StartupTest
