#pragma once
// The server program as a child process of a test: its own working folder and environment
// (the test's environment without any PAVONA_ variable, plus the ones given), standard output
// and error on pipes. Every wait gives up after ten seconds, so a hung server fails the test
// instead of stopping the run.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace StartupTest {

using EnvironmentOverrides = std::vector<std::pair<std::string, std::string>>;

class ServerProcess {
 public:
  ServerProcess(const std::vector<std::string>& args, const EnvironmentOverrides& environment,
                const std::string& working_folder);
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  // Kills the process when it is still running.
  ~ServerProcess();

  // Reads standard output until it holds `text`; false when the process ended or time ran out.
  bool wait_for_output(const std::string& text);
  // Waits for the end and returns the exit status; -1 when a signal ended it, -2 on time-out.
  int wait();
  void signal(int number);

  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  bool read_some(int timeout_ms);
  // True once the process has ended; its status is then kept.
  bool reap();

  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  int exit_status_ = -2;
  std::string out_;
  std::string err_;
};

}  // namespace StartupTest
