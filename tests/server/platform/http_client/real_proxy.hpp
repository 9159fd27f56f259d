#pragma once
// A real proxy program for tests: tinyproxy for "http", microsocks for the SOCKS5 types, run
// in the foreground as a child process on a free loopback port and stopped when its owner
// goes away.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "server/platform/http_client/proxy_settings.hpp"
#include "tests/support/process/child_process.hpp"

namespace HttpClientTest {

struct Credentials {
  std::string user;
  std::string password;
};

class RealProxy {
 public:
  // Starts the proxy for `type` ("http", "socks5", "socks5h", in any case), asking clients for
  // `required` when given. Returns once it takes connections; throws std::runtime_error when
  // it does not within ten seconds.
  explicit RealProxy(const std::string& type, const std::optional<Credentials>& required = std::nullopt);
  ~RealProxy();
  RealProxy(const RealProxy&) = delete;
  RealProxy& operator=(const RealProxy&) = delete;

  std::uint16_t port() const { return port_; }
  // Settings that reach it, with `given` as the client's credentials.
  Pavona::HttpClient::ProxySettings settings(std::optional<Credentials> given) const;

 private:
  // Starts the program on a free port; leaves process_ empty when it ended before it took
  // connections.
  void start(const std::optional<Credentials>& required);

  std::filesystem::path folder_;  // temporary: the configuration file
  std::string type_;
  std::uint16_t port_ = 0;
  std::optional<TestSupport::ChildProcess> process_;
};

}  // namespace HttpClientTest
