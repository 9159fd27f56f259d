#pragma once
// Real proxy programs for tests: started in the foreground as child processes on free
// loopback ports, stopped when their owner goes away.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace HttpClientTest {

class ChildProcess {
 public:
  // Starts argv[0] (a path) with its output discarded.
  explicit ChildProcess(const std::vector<std::string>& argv);
  // Sends SIGTERM and reaps the child.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

 private:
  pid_t pid_ = -1;
};

// A loopback port that nothing listens on at the moment of the call.
std::uint16_t free_port();

// Blocks until something accepts connections on 127.0.0.1:port; throws after ten seconds.
void wait_for_port(std::uint16_t port);

// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  // Writes `text` to path()/name and returns the file's path.
  std::string write(const std::string& name, const std::string& text) const;

 private:
  std::string path_;
};

}  // namespace HttpClientTest
