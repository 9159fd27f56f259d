// The demo server program as a process: its command line, the test environment, and the
// orderly stop on each of the three signals.
#include "tests/support/http_test_client.hpp"
#include "tests/support/process/child_process.hpp"
#include "tests/support/run.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Pavona::Core::Task;
using TestSupport::ChildProcess;

// The demo server with standard output and error on pipes; PAVONA_ENV is `env_value`, or
// not set when that is empty.
ChildProcess start_server(std::vector<std::string> args, const std::string& env_value) {
  // The program's path goes first, as argv[0], so callers pass options only.
  args.insert(args.begin(), NIMBREL_SERVER_BINARY);
  ChildProcess::Options options;
  // Drops a value inherited from the shell that runs the tests, which would otherwise change the
  // "[development]" prefix expected below.
  options.unset_prefixes = {"PAVONA_ENV"};
  if (!env_value.empty()) options.environment = {{"PAVONA_ENV", env_value}};
  return ChildProcess(std::move(args), options);
}

// The parameter is the signal number to send.
class SignalStop : public ::testing::TestWithParam<int> {};

TEST_P(SignalStop, WritesTheShutdownLineAndExitsWithZero) {
  ChildProcess server = start_server({"-b", "127.0.0.1", "-p", "0"}, "");
  const std::string ready = "[development] Pavona is ready to lead at http://127.0.0.1:";
  // Waits for the line's end, because a port read from a partial line could lack its last digits.
  ASSERT_TRUE(server.wait_for_output("\n")) << server.out() << server.err();
  const std::string& out = server.out();
  ASSERT_TRUE(out.starts_with(ready)) << out << server.err();
  // stoi stops at the first character that is not a digit: "41234\n" after the prefix gives 41234.
  const int port = std::stoi(out.substr(ready.size()));

  HttpTest::Reply reply;
  // A full answer shows that the server is serving before the signal is sent.
  TestSupport::run([&]() -> Task<void> { reply = co_await HttpTest::fetch(port, "GET", "/"); });
  EXPECT_EQ(reply.status, 200);
  EXPECT_FALSE(reply.body.empty());

  server.signal(GetParam());
  // Zero means the process ended by itself; the default action of each of these signals would kill
  // it.
  EXPECT_EQ(server.wait(), 0) << server.err();
  // The leading newline requires the message to stand on a line of its own.
  EXPECT_TRUE(server.out().ends_with("\nPavona is going to take a rest!\n")) << server.out();
}

// Names each case by the signal's short name, such as INT for SIGINT.
INSTANTIATE_TEST_SUITE_P(Signals, SignalStop, ::testing::Values(SIGINT, SIGHUP, SIGTERM),
                         [](const auto& info) { return std::string{sigabbrev_np(info.param)}; });

// No signal is sent, so the program has to end by itself for wait() to return. The exact
// comparison also rules out any further output.
TEST(ServerProcess, TestEnvironmentBindsNothing) {
  ChildProcess server = start_server({"-p", "0"}, "test");
  EXPECT_EQ(server.wait(), 0);
  EXPECT_EQ(server.out(), "[test] Pavona is running in test mode. Server not listening\n");
}

TEST(ServerProcess, HelpAndBadOptions) {
  ChildProcess help = start_server({"-h"}, "");
  EXPECT_EQ(help.wait(), 0);
  EXPECT_TRUE(help.out().starts_with("Usage: ")) << help.out();
  // The newline and the run of spaces pin the column layout as well as the words.
  EXPECT_NE(help.out().find("\n    -p PORT, --port PORT             Port to listen for connections "
                            "(defaults to 3000)\n"),
            std::string::npos)
      << help.out();

  ChildProcess bad = start_server({"-z"}, "");
  EXPECT_EQ(bad.wait(), 1);
  EXPECT_NE(bad.err().find("Invalid option: -z"), std::string::npos) << bad.err();

  // The option is known but its value is absent, which gives a different message from an unknown
  // option.
  ChildProcess missing = start_server({"-p"}, "");
  EXPECT_EQ(missing.wait(), 1);
  EXPECT_NE(missing.err().find("Missing option: -p"), std::string::npos) << missing.err();
}

}  // namespace
