// The demo server program as a process: its command line, the test environment, and the
// orderly stop on each of the three signals.
#include "tests/support/http_test_client.hpp"
#include "tests/support/run.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Pavona::Core::Task;

// The server process with its standard output and error on pipes.
class Process {
 public:
  Process(const std::vector<std::string>& args, const std::string& env_value) {
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);

    std::vector<std::string> argv_text = {NIMBREL_SERVER_BINARY};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "PAVONA_ENV=", 11) != 0) env_text.emplace_back(*e);
    if (!env_value.empty()) env_text.push_back("PAVONA_ENV=" + env_value);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
    if (rc != 0) throw std::runtime_error("posix_spawn failed");
  }

  ~Process() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
    ::close(err_);
  }

  // Reads standard output until it contains `text` (or ends, or ten seconds pass).
  const std::string& read_until(const std::string& text) {
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (out_text_.find(text) == std::string::npos &&
           std::chrono::steady_clock::now() < give_up) {
      if (!read_some(out_, out_text_, 100)) break;
    }
    return out_text_;
  }

  // Waits for the end (ten seconds at most) and returns the exit status, -1 if killed.
  int wait() {
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < give_up) {
      read_some(out_, out_text_, 10);
      read_some(err_, err_text_, 10);
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        while (read_some(out_, out_text_, 10)) {
        }
        while (read_some(err_, err_text_, 10)) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
    }
    return -2;
  }

  void signal(int number) { ::kill(pid_, number); }
  const std::string& out() const { return out_text_; }
  const std::string& err() const { return err_text_; }

 private:
  static bool read_some(int fd, std::string& into, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string out_text_;
  std::string err_text_;
};

class SignalStop : public ::testing::TestWithParam<int> {};

TEST_P(SignalStop, WritesTheShutdownLineAndExitsWithZero) {
  Process server({"-b", "127.0.0.1", "-p", "0"}, "");
  const std::string ready = "[development] Pavona is ready to lead at http://127.0.0.1:";
  const std::string& out = server.read_until("\n");
  ASSERT_TRUE(out.starts_with(ready)) << out << server.err();
  const int port = std::stoi(out.substr(ready.size()));

  HttpTest::Reply reply;
  TestSupport::run([&]() -> Task<void> { reply = co_await HttpTest::fetch(port, "GET", "/"); });
  EXPECT_EQ(reply.status, 200);
  EXPECT_FALSE(reply.body.empty());

  server.signal(GetParam());
  EXPECT_EQ(server.wait(), 0) << server.err();
  EXPECT_TRUE(server.out().ends_with("\nPavona is going to take a rest!\n")) << server.out();
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalStop, ::testing::Values(SIGINT, SIGHUP, SIGTERM),
                         [](const auto& info) { return std::string{sigabbrev_np(info.param)}; });

TEST(ServerProcess, TestEnvironmentBindsNothing) {
  Process server({"-p", "0"}, "test");
  EXPECT_EQ(server.wait(), 0);
  EXPECT_EQ(server.out(), "[test] Pavona is running in test mode. Server not listening\n");
}

TEST(ServerProcess, HelpAndBadOptions) {
  Process help({"-h"}, "");
  EXPECT_EQ(help.wait(), 0);
  EXPECT_TRUE(help.out().starts_with("Usage: ")) << help.out();
  EXPECT_NE(help.out().find("\n    -p PORT, --port PORT             Port to listen for connections "
                            "(defaults to 3000)\n"),
            std::string::npos)
      << help.out();

  Process bad({"-z"}, "");
  EXPECT_EQ(bad.wait(), 1);
  EXPECT_NE(bad.err().find("Invalid option: -z"), std::string::npos) << bad.err();

  Process missing({"-p"}, "");
  EXPECT_EQ(missing.wait(), 1);
  EXPECT_NE(missing.err().find("Missing option: -p"), std::string::npos) << missing.err();
}

}  // namespace
