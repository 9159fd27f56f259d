#pragma once
// Runs a program of the bridge as a real child process: chosen arguments and environment,
// a chosen standard input, its standard output and error collected.
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace BridgeTest {

struct Finished {
  int exitStatus = -1;
  std::string output;
  std::string error;
};

class ChildProcess {
 public:
  // Starts `argv[0]` with `argv`, this process's environment changed by `environment` (a
  // value of nullopt removes the variable) and `input` as its standard input (the
  // descriptor stays open here too). With `ownProcessGroup` the child leads a process group
  // of its own, and killing it kills the group.
  ChildProcess(const std::vector<std::string>& argv,
               const std::map<std::string, std::optional<std::string>>& environment, int input,
               bool ownProcessGroup = false);
  // Kills the child (or its group) if it still runs.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Collects the output until the child closes it and exits; throws when that takes more
  // than two minutes (the child is then killed).
  Finished finish();

  // Kills the child (or its group) and returns what it wrote so far.
  Finished stop();

 private:
  void kill();
  std::string drain(int fd);

  pid_t pid_ = -1;
  bool ownProcessGroup_ = false;
  int output_ = -1;
  int error_ = -1;
};

// The body of the one frame in `output`; throws when `output` is not exactly one frame.
std::string frameBody(const std::string& output);

// `body` with its frame header.
std::string frame(const std::string& body);

}  // namespace BridgeTest
