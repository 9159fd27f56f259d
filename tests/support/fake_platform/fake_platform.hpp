#pragma once
// The fake platform of the test harness: the fake_platform program started as a child
// process that serves the recorded exchanges over TLS, with a certificate from the test CA
// for every platform host name, and the fake companion over plain HTTP.
//
//   TestSupport::FakePlatform platform;
//   server_environment = platform.environment();   // for a server under test
//   ... platform.requests() ...                     // what the server asked
//
// The process stops when the object goes away.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/base/net/host_overrides.hpp"
#include "tests/support/fake_platform/request_log.hpp"

namespace TestSupport {

class ChildProcess;

class FakePlatform {
 public:
  struct Options {
    // Folders of recordings; none: PlatformFixtures::default_folder().
    std::vector<std::filesystem::path> case_folders;
    // Sixteen characters, the length the server requires of its companion key.
    std::string companion_key = "fakecompanionkey";
    bool gzip = true;
    // Each platform answer waits this long first (0: none).
    int delay_ms = 0;
    // An image host's GET or HEAD that no recording answers gets a placeholder picture, not 404.
    bool placeholder_images = false;
  };

  // The host names the fake answers for on port 443 (the platform's web, API, image and
  // suggestion hosts and the other outside hosts the server names).
  static const std::vector<std::string>& hosts();

  // Starts the program and waits for it to be ready. Throws std::runtime_error when it fails
  // to start or is not ready within 30 seconds.
  FakePlatform();
  explicit FakePlatform(Options options);
  ~FakePlatform();
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  // The TLS port that stands in for port 443 of every host in hosts().
  std::uint16_t port() const { return port_; }
  // The plain-HTTP port of the companion (/healthz, /companion/youtubei/v1/player).
  std::uint16_t companion_port() const { return companion_port_; }
  // "http://127.0.0.1:<companion port>/companion": a companion entry's private address.
  std::string companion_url() const;
  const std::string& companion_key() const { return options_.companion_key; }

  // NIMBREL_TEST_RESOLVE ("host:443=127.0.0.1:<port>" for every host) and
  // NIMBREL_TEST_CA_FILE (the test CA) for a server under test.
  std::vector<std::pair<std::string, std::string>> environment() const;
  // The same redirection for an HTTP client in the test process.
  Pavona::Net::HostOverrides host_overrides() const;

  // Every request answered so far, in order.
  std::vector<RequestLogEntry> requests() const;
  // How many of them had `path` (without query).
  std::size_t count(std::string_view path) const;
  const std::filesystem::path& log_file() const { return log_file_; }

 private:
  std::string resolve_setting() const;

  Options options_;
  std::filesystem::path folder_;  // temporary: certificate files, request log
  std::filesystem::path log_file_;
  std::unique_ptr<ChildProcess> process_;
  std::uint16_t port_ = 0;
  std::uint16_t companion_port_ = 0;
};

}  // namespace TestSupport
