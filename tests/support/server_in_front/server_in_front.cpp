/*
 * Brings up a fake platform and a server process configured to talk to it, and takes both down
 * again. The steps build on each other: recordings are written before the platform is made from
 * their folders, and the platform's environment and companion address then go to the server. The
 * suite class shares one such pair among its tests through static pointers, set by start() and
 * cleared by stop().
 */
#include "tests/support/server_in_front/server_in_front.hpp"

#include <utility>

#include "server/base/pg/pool.hpp"
#include "tests/support/pg/migrated_pool.hpp"
#include "tests/support/platform_fixtures.hpp"

#include <unistd.h>

namespace TestSupport {

std::filesystem::path ServerInFront::default_recordings() { return PlatformFixtures::default_folder(); }

ServerInFront::ServerInFront(Options options) {
  FakePlatform::Options platform_options;
  platform_options.case_folders = std::move(options.case_folders);
  if (options.write) {
    // The process id keeps test programs running side by side out of each other's folder.
    written_ = std::filesystem::temp_directory_path() / (options.written_name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(written_);
    options.write(written_);
    platform_options.case_folders.push_back(written_);
  }
  platform_ = std::make_unique<FakePlatform>(std::move(platform_options));
  const std::string companion =
      options.companion ? StartupTest::companion_text(platform_->companion_url(), platform_->companion_key())
                        : StartupTest::kCompanionText;
  server_ = std::make_unique<StartupTest::ReadyServer>(platform_->environment(), std::filesystem::path{},
                                                       options.config, companion);
  if (options.tables) migrated_pool(server_->database().url());
}

ServerInFront::~ServerInFront() {
  server_.reset();
  platform_.reset();
  // Goes last, once the platform that serves from it is gone.
  if (!written_.empty()) std::filesystem::remove_all(written_);
}

std::string ServerInFront::output_tail() {
  const std::string& out = server_->process().out();
  // Output of 5000 bytes is cut to start at 2000; up to 3000 bytes it is kept whole.
  return "server output:\n" + out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
}

void ServerInFrontSuite::start(ServerInFront::Options options) {
  front = new ServerInFront(std::move(options));
  server = &front->server();
  platform = &front->platform();
}

void ServerInFrontSuite::stop() {
  delete front;
  front = nullptr;
  server = nullptr;
  platform = nullptr;
}

}  // namespace TestSupport
