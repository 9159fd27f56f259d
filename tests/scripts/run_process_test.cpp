// scripts/run as a person runs it, in a copy of the checkout's layout in a temporary folder (the
// script, a set-up that builds nothing, the build folder linked): a first run makes its database
// cluster and serves; a second run, and a run asking for its options, leave it alone. Whether
// the first run's database and server still run is read from the process table, and whether it
// still serves from its pages.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/http_test_client.hpp"
#include "tests/support/process/child_process.hpp"
#include "tests/support/run.hpp"
#include "tests/support/tree/tree_paths.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using TestSupport::ChildProcess;

// A loopback port nobody listens on now.
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    throw std::runtime_error("cannot bind a loopback socket");
  ::close(fd);
  return ntohs(address.sin_port);
}

bool alive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

// The first line of a file, nothing when it cannot be read.
std::optional<std::string> first_line(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  return line;
}

// The children of `pid`, from the process table.
std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> children;
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ignored;
  for (const fs::directory_entry& task : fs::directory_iterator(tasks, ignored)) {
    std::ifstream in(task.path() / "children");
    for (pid_t child = 0; in >> child;) children.push_back(child);
  }
  return children;
}

// The layout scripts/run expects around it, in a temporary folder: its own copy of the script,
// a set-up that has nothing to build, and the build folder of these tests.
class RunCheckout {
 public:
  RunCheckout() : root_(fs::temp_directory_path() / ("run-script-" + std::to_string(::getpid()))) {
    fs::remove_all(root_);
    fs::create_directories(root_ / "scripts");
    // PostgreSQL's own user passes through the folder when the tests run as root.
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::copy_file(TestSupport::in_source("scripts/run"), root_ / "scripts/run");
    std::ofstream(root_ / "scripts/setup") << "#!/bin/sh\n# The build folder is the tests' own, built already.\n";
    fs::permissions(root_ / "scripts/setup", fs::perms::owner_all);
    fs::create_directory_symlink(TestSupport::in_build(""), root_ / "build");
  }
  ~RunCheckout() {
    // Whatever a failed test left running on the folder goes with it.
    if (const std::optional<pid_t> postmaster = postmaster_pid(); postmaster && alive(*postmaster))
      ::kill(*postmaster, SIGQUIT);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // scripts/run with `args`.
  ChildProcess run(std::vector<std::string> args) const {
    args.insert(args.begin(), (root_ / "scripts/run").string());
    ChildProcess::Options options;
    // SIGTERM lets the script's exit trap stop the database when the test is cut short.
    options.death_signal = SIGTERM;
    return ChildProcess(std::move(args), options);
  }

  fs::path data() const { return root_ / "data"; }

  // The database server of the run, from the PostgreSQL's lock file.
  std::optional<pid_t> postmaster_pid() const {
    const std::optional<std::string> line = first_line(data() / "pg/cluster/postmaster.pid");
    if (!line) return std::nullopt;
    return static_cast<pid_t>(std::stol(*line));
  }

  // The databases of the cluster: its folders under base/.
  std::size_t database_count() const {
    std::size_t count = 0;
    for ([[maybe_unused]] const fs::directory_entry& entry : fs::directory_iterator(data() / "pg/cluster/base"))
      ++count;
    return count;
  }

  // The entries of data/, by name.
  std::vector<std::string> data_entries() const {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator(data(), ignored))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  fs::path root_;
};

// Asks `port` for `target` until it answers (a run still starting does not), at most `patience`.
std::optional<HttpTest::Reply> served(int port, const std::string& target, std::chrono::seconds patience) {
  const auto until = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < until) {
    try {
      return TestSupport::run([&] { return HttpTest::fetch(port, "GET", target); });
    } catch (const std::exception&) {
      std::this_thread::sleep_for(500ms);
    }
  }
  return std::nullopt;
}

TEST(RunScript, ASecondRunAndItsOptionsLeaveTheRunningServerAndItsDatabaseAlone) {
  RunCheckout checkout;

  // Its options, before anything exists: printed, nothing made.
  ChildProcess help = checkout.run({"--recordings", "--help"});
  ASSERT_EQ(help.wait(60s), 0) << help.err();
  // The server lists its own with the configuration's values, which needs its database: the
  // script says where to find them.
  const std::string& options = help.out();
  const std::size_t server_options = options.find("nimbrel-server --help");
  ASSERT_NE(server_options, std::string::npos) << options;
  for (const char* own : {"--recordings", "-p PORT", "-b ADDRESS"}) {
    EXPECT_LT(options.find(own), server_options) << own << " is not told before the server's options:\n" << options;
  }
  EXPECT_FALSE(fs::exists(checkout.data())) << "--help made the data folder";

  const int port = free_port();
  ChildProcess first = checkout.run({"-p", std::to_string(port)});
  const std::optional<HttpTest::Reply> page = served(port, "/feed/popular", 240s);
  ASSERT_TRUE(page) << first.out() << first.err();
  ASSERT_EQ(page->status, 200) << page->body.substr(0, 1000);
  const std::optional<pid_t> postmaster = checkout.postmaster_pid();
  ASSERT_TRUE(postmaster && alive(*postmaster));
  const std::vector<pid_t> servers = children_of(first.pid());
  ASSERT_FALSE(servers.empty());
  // A run cut short leaves its server running: it goes with the test.
  const std::unique_ptr<const std::vector<pid_t>, void (*)(const std::vector<pid_t>*)> end_servers(
      &servers, [](const std::vector<pid_t>* pids) {
        for (const pid_t pid : *pids)
          if (alive(pid)) ::kill(pid, SIGKILL);
      });
  const std::size_t databases = checkout.database_count();
  const std::vector<std::string> entries = checkout.data_entries();

  // Its options again, over the recordings, while the first serves: nothing started, nothing
  // made, nothing stopped.
  ChildProcess help_again = checkout.run({"--recordings", "-h"});
  EXPECT_EQ(help_again.wait(60s), 0) << help_again.err();
  EXPECT_NE(help_again.out().find("nimbrel-server --help"), std::string::npos) << help_again.out();
  // A second server on the same data folder, on another port.
  const int other_port = free_port();
  ChildProcess second = checkout.run({"-p", std::to_string(other_port)});
  EXPECT_NE(second.wait(60s), 0) << "a second server started:\n" << second.out() << second.err();
  EXPECT_NE(second.err().find("already running"), std::string::npos) << second.err();
  ChildProcess second_recordings = checkout.run({"--recordings", "-p", std::to_string(other_port)});
  EXPECT_NE(second_recordings.wait(60s), 0) << second_recordings.out() << second_recordings.err();

  EXPECT_TRUE(alive(*postmaster)) << "the first run's database was stopped";
  EXPECT_EQ(checkout.postmaster_pid(), postmaster);
  EXPECT_EQ(checkout.database_count(), databases) << "a database was made";
  EXPECT_EQ(checkout.data_entries(), entries);
  for (const pid_t server : servers) EXPECT_TRUE(alive(server)) << "the first run's server " << server << " ended";
  const std::optional<HttpTest::Reply> still = served(port, "/feed/popular", 30s);
  ASSERT_TRUE(still);
  EXPECT_EQ(still->status, 200) << still->body.substr(0, 1000);
  EXPECT_FALSE(served(other_port, "/", 2s)) << "a second server answers";

  // The first run, stopped as Ctrl-C stops it, stops its database.
  for (const pid_t server : servers) ::kill(server, SIGINT);
  EXPECT_EQ(first.wait(60s), 0) << first.err();
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (alive(*postmaster) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(alive(*postmaster)) << "the database outlived its run";
}

}  // namespace
