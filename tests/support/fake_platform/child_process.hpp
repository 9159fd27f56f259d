#pragma once
// A child process whose standard output the parent reads line by line; its standard error
// is the parent's. Stopped (and reaped) when its owner goes away.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace TestSupport {

class ChildProcess {
 public:
  // Starts argv[0] (a path) with the parent's environment plus `extra_environment`. Throws
  // std::runtime_error when it cannot be started.
  explicit ChildProcess(
      const std::vector<std::string>& argv,
      const std::vector<std::pair<std::string, std::string>>& extra_environment = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // The next line of standard output without its line break; nullopt once the output has
  // ended (the child closed it or exited). Throws std::runtime_error when no line is
  // complete by `deadline`.
  std::optional<std::string> read_line(std::chrono::steady_clock::time_point deadline);

  // SIGTERM, then SIGKILL when the child has not ended within `grace`. Returns the status
  // from waitpid; later calls return the same.
  int stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::string pending_;
  std::optional<int> status_;
};

}  // namespace TestSupport
