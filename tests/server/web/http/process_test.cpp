// The demo server program as a process: its command line, the test environment, the
// orderly stop on each of the three signals, and serving on when descriptors run out.
#include "tests/support/http_test_client.hpp"
#include "tests/support/process/child_process.hpp"
#include "tests/support/run.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using HttpTest::Client;
using Pavona::Core::Task;
using TestSupport::ChildProcess;

// The demo server with standard output and error on pipes; PAVONA_ENV is `env_value`, or
// not set when that is empty.
ChildProcess start_server(std::vector<std::string> args, const std::string& env_value) {
  // The program itself is the first element of the list ChildProcess takes, so {"-h"} becomes the
  // binary followed by "-h".
  args.insert(args.begin(), NIMBREL_SERVER_BINARY);
  ChildProcess::Options options;
  // A PAVONA_ENV set for the test run must not leak into the server, or the "[development]" line
  // the tests wait for would change.
  options.unset_prefixes = {"PAVONA_ENV"};
  if (!env_value.empty()) options.environment = {{"PAVONA_ENV", env_value}};
  return ChildProcess(std::move(args), options);
}

class SignalStop : public ::testing::TestWithParam<int> {};

TEST_P(SignalStop, WritesTheShutdownLineAndExitsWithZero) {
  // Port 0 lets the kernel pick a free port, so tests running side by side cannot collide; the
  // real number is known only from the ready line.
  ChildProcess server = start_server({"-b", "127.0.0.1", "-p", "0"}, "");
  const std::string ready = "[development] Pavona is ready to lead at http://127.0.0.1:";
  // Waiting for the newline ensures the port's last digit has arrived before it is parsed.
  ASSERT_TRUE(server.wait_for_output("\n")) << server.out() << server.err();
  const std::string& out = server.out();
  ASSERT_TRUE(out.starts_with(ready)) << out << server.err();
  // std::stoi stops at the first character that is not a digit, so whatever follows the port on
  // the line does no harm.
  const int port = std::stoi(out.substr(ready.size()));

  HttpTest::Reply reply;
  TestSupport::run([&]() -> Task<void> { reply = co_await HttpTest::fetch(port, "GET", "/"); });
  EXPECT_EQ(reply.status, 200);
  EXPECT_FALSE(reply.body.empty());

  server.signal(GetParam());
  EXPECT_EQ(server.wait(), 0) << server.err();
  // The leading newline requires the farewell to stand on a line of its own, and ends_with that
  // nothing is printed after it.
  EXPECT_TRUE(server.out().ends_with("\nPavona is going to take a rest!\n")) << server.out();
}

// The names come out as INT, HUP and TERM, which gtest accepts as test name suffixes.
INSTANTIATE_TEST_SUITE_P(Signals, SignalStop, ::testing::Values(SIGINT, SIGHUP, SIGTERM),
                         [](const auto& info) { return std::string{sigabbrev_np(info.param)}; });

TEST(ServerProcess, TestEnvironmentBindsNothing) {
  ChildProcess server = start_server({"-p", "0"}, "test");
  // No signal is sent here: the wait ends only because the process exits by itself.
  EXPECT_EQ(server.wait(), 0);
  EXPECT_EQ(server.out(), "[test] Pavona is running in test mode. Server not listening\n");
}

TEST(ServerProcess, HelpAndBadOptions) {
  ChildProcess help = start_server({"-h"}, "");
  EXPECT_EQ(help.wait(), 0);
  EXPECT_TRUE(help.out().starts_with("Usage: ")) << help.out();
  EXPECT_NE(help.out().find("\n    -p PORT, --port PORT             Port to listen for connections "
                            "(defaults to 3000)\n"),
            std::string::npos)
      << help.out();

  ChildProcess bad = start_server({"-z"}, "");
  EXPECT_EQ(bad.wait(), 1);
  EXPECT_NE(bad.err().find("Invalid option: -z"), std::string::npos) << bad.err();

  // Here the option is known but its value is absent, which has a different message from an
  // unknown option.
  ChildProcess missing = start_server({"-p"}, "");
  EXPECT_EQ(missing.wait(), 1);
  EXPECT_NE(missing.err().find("Missing option: -p"), std::string::npos) << missing.err();
}

// The demo server limited to `descriptors` open files; returns its port.
ChildProcess start_with_descriptors(int descriptors, int& port) {
  ChildProcess::Options options;
  options.unset_prefixes = {"PAVONA_ENV"};
  // The shell lowers its own limit, which the server inherits, and exec then replaces the shell,
  // so signal() and wait() act on the server itself. The first word after the script becomes $0,
  // the binary, and the rest become "$@", its arguments.
  ChildProcess server({"/bin/sh", "-c", "ulimit -n " + std::to_string(descriptors) + " && exec \"$0\" \"$@\"",
                       NIMBREL_SERVER_BINARY, "-b", "127.0.0.1", "-p", "0"},
                      options);
  const std::string ready = "[development] Pavona is ready to lead at http://127.0.0.1:";
  // Zero marks a failed start: a gtest ASSERT cannot be used in a function that returns a value,
  // so each caller checks the port.
  port = 0;
  if (server.wait_for_output("\n") && server.out().starts_with(ready))
    port = std::stoi(server.out().substr(ready.size()));
  return server;
}

constexpr int kDescriptors = 32;
// Far more connections than the server has descriptors for.
constexpr int kCrowd = 3 * kDescriptors;

TEST(OutOfDescriptors, ConnectionsWaitingForARequestMakeRoomForANewOne) {
  int port = 0;
  ChildProcess server = start_with_descriptors(kDescriptors, port);
  ASSERT_NE(port, 0) << server.out() << server.err();
  HttpTest::Reply first, second;
  TestSupport::run([&]() -> Task<void> {
    // The vector keeps all 96 clients alive while the two fetches below need descriptors from a
    // server allowed 32.
    std::vector<std::unique_ptr<Client>> idle;
    idle.reserve(kCrowd);
    for (int i = 0; i < kCrowd; ++i) idle.push_back(co_await Client::tcp(port));
    first = co_await HttpTest::fetch(port, "GET", "/");
    second = co_await HttpTest::fetch(port, "GET", "/");
  });
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(second.status, 200);
  server.signal(SIGTERM);
  EXPECT_EQ(server.wait(), 0) << server.err();
}

TEST(OutOfDescriptors, WithEveryConnectionBusyANewOneIsShedAndTheRestServed) {
  int port = 0;
  ChildProcess server = start_with_descriptors(kDescriptors, port);
  ASSERT_NE(port, 0) << server.out() << server.err();
  std::string shed_rest = "(open)";
  int served = 0;
  HttpTest::Reply later;
  TestSupport::run([&]() -> Task<void> {
    std::vector<std::unique_ptr<Client>> busy;
    for (int i = 0; i < kCrowd; ++i) {
      busy.push_back(co_await Client::tcp(port));
      // Only the request line is sent, without the blank line that ends the head, so each
      // connection is in the middle of a request and not merely idle.
      co_await busy.back()->send("GET / HTTP/1.1\r\n");
    }
    auto shed = co_await Client::tcp(port);
    try {
      co_await shed->send("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n");
    } catch (const std::exception&) {
      // Already closed by the server.
    }
    shed_rest = co_await shed->read_to_end();
    // Those the server took are answered once they finish their request; it sheds the rest.
    for (auto& client : busy) {
      try {
        // This completes the head begun above; "Connection: close" makes the server end the
        // connection, without which read_to_end would have no end to reach.
        co_await client->send("Host: localhost\r\nConnection: close\r\n\r\n");
        const std::string answer = co_await client->read_to_end();
        if (answer.starts_with("HTTP/1.1 200 OK\r\n")) ++served;
      } catch (const std::exception&) {
      }
    }
    // The crowd is let go first, so that the last fetch tests whether the server has recovered.
    busy.clear();
    later = co_await HttpTest::fetch(port, "GET", "/");
  });
  EXPECT_TRUE(shed_rest.starts_with("HTTP/1.1 503 Service Unavailable\r\n")) << shed_rest;
  EXPECT_NE(shed_rest.find("\r\nRetry-After: 5\r\n"), std::string::npos) << shed_rest;
  // The exact count depends on how many descriptors the server uses for itself, so only a lower
  // bound is checked.
  EXPECT_GT(served, 0);
  EXPECT_EQ(later.status, 200);
  server.signal(SIGTERM);
  EXPECT_EQ(server.wait(), 0) << server.err();
}

}  // namespace
