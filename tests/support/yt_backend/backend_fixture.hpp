#pragma once
// The platform client against fakes on loopback: a TLS origin that holds certificates for the
// platform's names (and a companion name), the process's configuration and pools rebuilt for
// each test, name resolution pointed at the fake, and the client's log lines captured.
#include "server/base/config/config.hpp"
#include "server/base/core/task.hpp"
#include "server/base/net/host_overrides.hpp"
#include "server/platform/yt_backend/companion_wrapper.hpp"
#include "server/platform/yt_backend/youtube_connection_pool.hpp"
#include "tests/server/platform/http_client/fake_origin.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace BackendTest {

using HttpClientTest::answer;
using HttpClientTest::FakeOrigin;
using HttpClientTest::Recorded;
using HttpClientTest::Reply;

// The names the fake's certificate holds.
const std::vector<std::string>& fake_host_names();

class Fixture : public testing::Test {
 protected:
  Fixture();
  ~Fixture() override;

  // Starts the fake platform and points every name of fake_host_names() at it.
  void start_platform(FakeOrigin::Handler handler);
  // Points every name of fake_host_names() at `port` on loopback.
  void resolve_names_to(std::uint16_t port);
  // Installs `config` as the process's configuration and rebuilds this fixture's client pools
  // (the image subdomains' forgotten).
  void configure(Pavona::Config config);
  // The platform's and the companion's clients for the configuration last installed; each the
  // same object throughout.
  Pavona::YtBackend::YoutubeConnectionPool& platform_pool() { return *platform_pool_; }
  Pavona::YtBackend::CompanionPool& companion_pool() { return *companion_pool_; }

  FakeOrigin& platform() { return *platform_; }
  const std::vector<std::string>& log_lines() const { return *log_lines_; }

  std::unique_ptr<FakeOrigin> platform_;
  std::unique_ptr<Pavona::Net::HostOverrides> overrides_;
  std::optional<Pavona::YtBackend::YoutubeConnectionPool> platform_pool_;
  std::optional<Pavona::YtBackend::CompanionPool> companion_pool_;
  std::shared_ptr<std::vector<std::string>> log_lines_ = std::make_shared<std::vector<std::string>>();
};

// A loopback port that refuses connections (bound, not listening) while the object lives.
class Refuser {
 public:
  Refuser();
  ~Refuser();
  std::uint16_t port() const;

 private:
  int fd_;
};

// A loopback address whose connection attempts hang: its one-place accept queue is taken.
class Blackhole {
 public:
  Blackhole();
  ~Blackhole();
  Pavona::Net::Endpoint endpoint() const;

 private:
  int listener_ = -1;
  int filler_ = -1;
};

std::string gzip(std::string_view data);
// Raw deflate, or with the zlib wrapper.
std::string deflate(std::string_view data, bool zlib_wrapper = false);

}  // namespace BackendTest
