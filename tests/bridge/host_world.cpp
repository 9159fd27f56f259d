/*
 * Builds a disposable installation and runs the host in it. The constructor copies the programs
 * and makes the folders, environment() points the host's variables at them, and start() passes
 * both to ChildProcess. The world owns the input descriptors it hands out, so it must outlive
 * their use. Results of other processes are awaited by polling the file system every 20 ms up to a
 * deadline.
 */
#include "tests/bridge/host_world.hpp"

#include "tests/support/tree/tree_paths.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace BridgeTest {

HostWorld::HostWorld() : HostWorld(Options{}) {}

HostWorld::HostWorld(const Options& options) {
  std::filesystem::create_directories(folder_ / "install/bin");
  std::filesystem::copy_file(
      options.hostProgram.empty() ? std::filesystem::path(BRIDGE_HOST_PROGRAM) : options.hostProgram, host());
  if (options.withApplication) {
    std::filesystem::copy_file(BRIDGE_APP_STANDIN, application());
  }
  // The data folder is not made here, although XDG_DATA_HOME names it: a new world has no data
  // root.
  for (const char* name : {"home", "config", "runtime"}) {
    std::filesystem::create_directories(folder_ / name);
  }
}

HostWorld::~HostWorld() {
  // Callers must not close what inputFile() returned; that happens here.
  for (int fd : inputs_) ::close(fd);
}

std::string HostWorld::starts() const {
  std::filesystem::path record = folder_ / "install/bin/started";
  return std::filesystem::exists(record) ? readFile(record) : "";
}

// Waits for the newline and not just for the file, which may exist before its line is complete.
// After the time-out it returns whatever is there, possibly nothing.
std::string HostWorld::waitForStart() const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string record = starts();
  while (record.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    record = starts();
  }
  return record;
}

std::map<std::string, std::optional<std::string>> HostWorld::environment() const {
  std::map<std::string, std::optional<std::string>> environment = {
      {"HOME", (folder_ / "home").string()},
      {"XDG_DATA_HOME", (folder_ / "data").string()},
      {"XDG_CONFIG_HOME", (folder_ / "config").string()},
      {"XDG_RUNTIME_DIR", (folder_ / "runtime").string()},
      {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
  };
  // insert keeps existing keys, so a test setting cannot replace one of the variables above.
  environment.insert(testSettings_.begin(), testSettings_.end());
  return environment;
}

int HostWorld::inputFile(const std::string& bytes) {
  std::filesystem::path file = folder_ / ("input-" + std::to_string(inputs_.size()));
  writeFile(file, bytes);
  // The child's standard input is a dup2 copy sharing this descriptor's offset, which is how a
  // test can tell how much was read.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + file.string());
  inputs_.push_back(fd);
  return fd;
}

std::unique_ptr<ChildProcess> HostWorld::start(const std::vector<std::string>& arguments, int input) const {
  std::vector<std::string> argv{host().string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return std::make_unique<ChildProcess>(argv, environment(), input);
}

Finished HostWorld::run(const std::vector<std::string>& arguments, int input) const {
  // The temporary ChildProcess lives until finish() returns or throws, and its destructor kills a
  // child that is still running.
  return start(arguments, input)->finish();
}

bool waitForFile(const std::filesystem::path& file) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!std::filesystem::exists(file)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

void replaceFile(const std::filesystem::path& file, const std::string& bytes) {
  // The temporary file is in the same folder, so the rename stays within one file system and is
  // atomic: a reader sees no new file or a whole one. "a.json" is first written as ".a.json.new".
  std::filesystem::path temporary = file.parent_path() / ("." + file.filename().string() + ".new");
  writeFile(temporary, bytes);
  std::filesystem::rename(temporary, file);
}

}  // namespace BridgeTest
