#pragma once
// The server program in front of the fake platform, on a database of its own: what the suites
// of the server's answers start once and then ask.
//
//   class Answers : public TestSupport::ServerInFrontSuite {};        // the recordings, as is
//   class Written : public TestSupport::ServerInFrontSuite {
//    protected:
//     static void SetUpTestSuite() {
//       TestSupport::ServerInFront::Options options;
//       options.written_name = "written";
//       options.write = [](const std::filesystem::path& folder) { ... case folders ... };
//       start(std::move(options));
//     }
//   };
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/server/startup/server_process.hpp"
#include "tests/support/fake_platform/fake_platform.hpp"
#include "tests/support/http_test_client.hpp"

namespace TestSupport {

class ServerInFront {
 public:
  struct Options {
    // The folders of recordings the fake platform serves, in its order of preference.
    std::vector<std::filesystem::path> case_folders = {default_recordings()};
    // When `write` is given: a temporary folder named after `written_name` and the process,
    // which `write` fills with case folders before the platform starts; served after
    // `case_folders` and removed at the end.
    std::string written_name = "server-in-front";
    std::function<void(const std::filesystem::path&)> write;
    // Added to the server's configuration.
    std::string config;
    // The fake platform's companion is configured (else one that is never asked).
    bool companion = true;
    // The server's tables are made with the migrations.
    bool tables = true;
  };

  // The recordings folder (PLATFORM_FIXTURES or the project's own).
  static std::filesystem::path default_recordings();

  // Starts the platform and the server and waits for both; throws what they throw.
  explicit ServerInFront(Options options);
  ~ServerInFront();
  ServerInFront(const ServerInFront&) = delete;
  ServerInFront& operator=(const ServerInFront&) = delete;

  StartupTest::ReadyServer& server() { return *server_; }
  FakePlatform& platform() { return *platform_; }
  // The end of the server's output, for a failure's message.
  std::string output_tail();

 private:
  std::filesystem::path written_;
  std::unique_ptr<FakePlatform> platform_;
  std::unique_ptr<StartupTest::ReadyServer> server_;  // last: it stops before the platform
};

// One ServerInFront for a whole suite, with the recordings as they are; a suite that wants
// other options defines its own SetUpTestSuite calling start().
class ServerInFrontSuite : public testing::Test {
 protected:
  static void SetUpTestSuite() { start({}); }
  static void TearDownTestSuite() { stop(); }

  static void start(ServerInFront::Options options);
  static void stop();

  static HttpTest::Reply get(const std::string& target) { return server->ask("GET", target); }
  static std::string server_log() { return front->output_tail(); }

  static inline ServerInFront* front = nullptr;
  static inline StartupTest::ReadyServer* server = nullptr;
  static inline FakePlatform* platform = nullptr;
};

}  // namespace TestSupport
