#pragma once
// Child processes started with an argument list (never through a shell), watched from the
// main loop.
//
// Every child becomes the leader of a process group of its own, so that it can be signalled
// together with whatever it starts, and gets a parent-death signal: when this process dies,
// so do its children. Its environment is this process's, less the variables of
// childEnvironment(), plus the launch's additions.
#include "app/platform/glib_owners.hpp"
#include "app/platform/main_loop_task.hpp"

#include <gio/gio.h>
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Nimbrel::Platform {

struct LaunchOptions {
  enum class Output {
    // Standard output and error to /dev/null.
    discard,
    // Both to `outputFile`, a descriptor the caller keeps (the child gets a copy).
    file,
    // Both into one pipe that communicate() drains.
    pipe,
  };

  std::filesystem::path executable;
  std::vector<std::string> arguments;
  // Added to the environment; a name already there takes this value.
  std::map<std::string, std::string> environment;
  // The child's working folder; this process's when absent.
  std::optional<std::filesystem::path> workingFolder;
  Output output = Output::discard;
  int outputFile = -1;
  // Standard input is a pipe that communicate() fills; /dev/null otherwise.
  bool inputPipe = false;
  // The signal the child gets when this process's main thread ends.
  int deathSignal = SIGKILL;
};

// The environment a child starts with: `parent` ("NAME=value" entries) without the variables
// that would redirect the services (every PAVONA_* and PG* variable and PROXY), then every
// entry of `additions`, replacing one of the same name.
std::vector<std::string> childEnvironment(const std::vector<std::string>& parent,
                                          const std::map<std::string, std::string>& additions);

// True when a process with this id exists (signal 0 is accepted or refused for permission).
bool processExists(pid_t pid);

class ChildProcess {
 public:
  // Starts the child; throws SystemError with the system's reason when it cannot.
  static std::shared_ptr<ChildProcess> spawn(const LaunchOptions& options);

  // The process id it was started with; kept after it has exited.
  pid_t pid() const { return pid_; }
  const std::filesystem::path& executable() const { return executable_; }

  // False once the child has exited and been reaped (by GLib's worker thread, so this
  // changes while the main thread blocks).
  bool isRunning() const;

  // Sends `signal` to the child, or to its whole process group, while it has not been reaped.
  void sendSignal(int signal) const;
  void sendSignalToGroup(int signal) const;

  // Ends when the child has exited. Throws CancelledError when cancelled first.
  Task<void> waitForExit(const Cancellation& cancellation);

  // For Output::pipe: writes `input` to standard input (when it is a pipe), then reads the
  // whole output until the child has exited, and answers it. Throws CancelledError when
  // cancelled first, SystemError when reading fails.
  Task<std::string> communicate(std::string input, const Cancellation& cancellation);

  // After the child has exited: its exit code, or 128 + the signal that ended it.
  int exitStatus() const;

  // Blocks the calling thread, checking every 50 ms, until the child has exited or `limit`
  // has passed; whether it has exited.
  bool blockUntilExited(std::chrono::milliseconds limit) const;

 private:
  ChildProcess() = default;
  GObjectPtr<GSubprocess> process_;
  pid_t pid_ = 0;
  std::filesystem::path executable_;
  bool inputPipe_ = false;
};

}  // namespace Nimbrel::Platform
