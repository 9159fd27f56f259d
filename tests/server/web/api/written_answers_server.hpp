#pragma once
// The server program, with its tables, in front of the fake platform and its companion, which
// serve the recordings and the answers a suite writes into a temporary folder of its own.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "tests/server/startup/server_process.hpp"
#include "tests/server/web/api/server_tables.hpp"
#include "tests/support/fake_platform/fake_platform.hpp"
#include "tests/support/platform_fixtures.hpp"

#include <unistd.h>

namespace ApiTest {

class WrittenAnswersServer {
 public:
  // `write` fills the folder (named after `name` and the process) with case folders before the
  // fake platform starts.
  WrittenAnswersServer(const std::string& name, const std::function<void(const std::filesystem::path&)>& write)
      : folder_(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(folder_);
    write(folder_);
    TestSupport::FakePlatform::Options options;
    options.case_folders = {TestSupport::PlatformFixtures::default_folder(), folder_};
    platform_ = std::make_unique<TestSupport::FakePlatform>(options);
    server_ = std::make_unique<StartupTest::ReadyServer>(
        platform_->environment(), std::filesystem::path{}, std::string{},
        StartupTest::companion_text(platform_->companion_url(), platform_->companion_key()));
    make_tables(*server_);
  }
  ~WrittenAnswersServer() {
    server_.reset();
    platform_.reset();
    std::filesystem::remove_all(folder_);
  }
  WrittenAnswersServer(const WrittenAnswersServer&) = delete;
  WrittenAnswersServer& operator=(const WrittenAnswersServer&) = delete;

  StartupTest::ReadyServer& server() { return *server_; }

  // The end of the server's output, for a failure's message.
  std::string output_tail() {
    const std::string& out = server_->process().out();
    return "server output:\n" + out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
  }

 private:
  std::filesystem::path folder_;
  std::unique_ptr<TestSupport::FakePlatform> platform_;
  std::unique_ptr<StartupTest::ReadyServer> server_;
};

}  // namespace ApiTest
