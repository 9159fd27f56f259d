#pragma once
// Runs the bundle's nimbrel-services program in command mode for the supervisor tests: as the
// unprivileged user "postgres" when the tests run as root (PostgreSQL refuses root), with
// pipes to send commands and read its lines.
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

// The program arguments prefixed so that they run as kServiceUser when this process is root.
std::vector<std::string> asServiceUser(std::vector<std::string> argv);

// Hands `path` to kServiceUser when this process is root.
void handToServiceUser(const std::filesystem::path& path);

class SupervisorRun {
 public:
  // `extraArguments` follow the program's data root, resources and ports.
  SupervisorRun(const std::filesystem::path& dataRoot, const std::filesystem::path& resources,
                int webPort, int databasePort, int companionPort,
                const std::vector<std::string>& extraArguments = {});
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
  // Sends quit and waits for the program's end; its exit status.
  int finish();

 private:
  std::optional<std::string> readLine(std::chrono::steady_clock::time_point deadline);

  pid_t launcher_ = -1;
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string buffer_;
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

// Runs a program to its end; its exit status and its standard output and error.
std::pair<int, std::string> runCapture(const std::vector<std::string>& argv,
                                       const std::map<std::string, std::string>& environment = {});

}  // namespace NimbrelTest
