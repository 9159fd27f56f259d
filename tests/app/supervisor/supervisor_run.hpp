#pragma once
// Runs the bundle's nimbrel-services program in command mode for the supervisor tests: as the
// unprivileged user "postgres" when the tests run as root (PostgreSQL refuses root), with
// pipes to send commands and read its lines. Every program these helpers start is a
// TestSupport::ChildProcess of the test's thread, so none outlives a test that is killed.
#include "tests/support/process/child_process.hpp"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace NimbrelTest {

// The user the supervisor runs as when the tests run as root.
inline constexpr const char* kServiceUser = "postgres";

// Hands `path` to kServiceUser when this process is root.
void handToServiceUser(const std::filesystem::path& path);

class SupervisorRun {
 public:
  // `extraArguments` follow the program's data root, resources and ports.
  SupervisorRun(const std::filesystem::path& dataRoot, const std::filesystem::path& resources, int webPort,
                int databasePort, int companionPort, const std::vector<std::string>& extraArguments = {});
  // Quits the program and waits for it; kills it when it does not end.
  ~SupervisorRun();
  SupervisorRun(const SupervisorRun&) = delete;
  SupervisorRun& operator=(const SupervisorRun&) = delete;

  void send(const std::string& command);
  // The next line (read so far or arriving) that `match` accepts, lines before it included in
  // lines(); nothing after `timeout`.
  std::optional<std::string> waitFor(const std::function<bool(const std::string&)>& match,
                                     std::chrono::seconds timeout);
  std::optional<std::string> waitForLine(const std::string& line, std::chrono::seconds timeout) {
    return waitFor([&](const std::string& l) { return l == line; }, timeout);
  }
  // Whether `line` has been read already or arrives within `timeout`.
  bool sawOrWaitFor(const std::string& line, std::chrono::seconds timeout);
  // Every line read so far, and the "state ..." ones among them.
  const std::vector<std::string>& lines() const { return lines_; }
  std::vector<std::string> stateLines() const;

  // The supervisor's own process id.
  pid_t pid() const { return pid_; }
  // Sends quit and waits for the program's end (killing it after a minute); its exit status,
  // or TestSupport::ChildProcess::kSignalled.
  int finish();

 private:
  // The next whole line of the output, added to lines_; nothing after `patience`.
  std::optional<std::string> readLine(std::chrono::milliseconds patience);

  TestSupport::ChildProcess process_;
  pid_t pid_ = -1;
  std::size_t read_ = 0;  // the bytes of process_.out() already split into lines_
  std::vector<std::string> lines_;
  std::size_t consumed_ = 0;
  bool finished_ = false;
};

// Processes whose parent is `pid`.
std::set<pid_t> childrenOf(pid_t pid);
// Processes in the process group `group`.
std::set<pid_t> groupMembers(pid_t group);
// Whether a process (not a zombie) with this id exists.
bool isAlive(pid_t pid);

// Runs a program to its end (at most two minutes), as `user` when one is named and this process
// is root; its exit status (or TestSupport::ChildProcess::kSignalled or kStillRunning) and its
// standard output followed by its standard error.
std::pair<int, std::string> runCapture(const std::vector<std::string>& argv,
                                       const std::map<std::string, std::string>& environment = {},
                                       const std::string& user = {});

}  // namespace NimbrelTest
