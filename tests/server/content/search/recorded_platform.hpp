#pragma once
// The server's platform client pointed at the fake platform, serving exchanges that a test
// chose from the recordings (their requests rewritten into the form the server sends, their
// answers as recorded). While the object lives, the process's configuration is the default
// one and the platform client pool it holds talks to the fake.
#include "server/platform/yt_backend/youtube_connection_pool.hpp"
#include "tests/support/fake_platform/fake_platform.hpp"
#include "tests/support/platform_fixtures.hpp"

#include <boost/json/fwd.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ContentTest {

// A request as the server's API client sends it: a POST of `body` to `path` on the platform's
// web host.
TestSupport::PlatformRequest api_request(const std::string& path, boost::json::value body);

class RecordedPlatform {
 public:
  // `delay_ms`: how long the fake waits before each answer.
  explicit RecordedPlatform(const std::vector<TestSupport::PlatformExchange>& exchanges, int delay_ms = 0);
  ~RecordedPlatform();
  RecordedPlatform(const RecordedPlatform&) = delete;
  RecordedPlatform& operator=(const RecordedPlatform&) = delete;

  TestSupport::FakePlatform& fake() { return *fake_; }
  Pavona::YtBackend::YoutubeConnectionPool& platform() { return *platform_; }

 private:
  std::filesystem::path folder_;
  std::unique_ptr<TestSupport::FakePlatform> fake_;
  std::unique_ptr<Pavona::Net::HostOverrides> overrides_;
  std::optional<Pavona::YtBackend::YoutubeConnectionPool> platform_;
};

}  // namespace ContentTest
