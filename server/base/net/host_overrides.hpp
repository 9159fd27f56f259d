#pragma once
// Redirection of outside hosts for test runs. The server always names the real hosts; a test
// harness points them at loopback fakes through two environment variables, read once:
//
//   NIMBREL_TEST_RESOLVE   comma-separated "host[:port]=address:port" entries, e.g.
//                          "www.youtube.com:443=127.0.0.1:40123,i.ytimg.com=127.0.0.1:40124"
//   NIMBREL_TEST_CA_FILE   a PEM file of extra trust anchors for outgoing TLS
//
// TLS still verifies the real host name against the certificate the fake presents.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona::Net {

struct Endpoint {
  std::string address;
  std::uint16_t port = 0;
  bool operator==(const Endpoint&) const = default;
};

struct HostOverride {
  std::string host;
  std::optional<std::uint16_t> port;  // no port: every port of the host
  Endpoint target;
};

// Parses the NIMBREL_TEST_RESOLVE form; throws std::invalid_argument naming a bad entry.
std::vector<HostOverride> parse_host_overrides(std::string_view text);

class HostOverrides {
 public:
  // The process's overrides, from the environment on first use.
  static const HostOverrides& instance();

  explicit HostOverrides(std::vector<HostOverride> entries, std::string extra_ca_file = {});

  // Where a connection to host:port goes instead, if anywhere. Host names compare without
  // regard to case.
  std::optional<Endpoint> lookup(std::string_view host, std::uint16_t port) const;

  // Empty when no extra trust anchors are configured.
  const std::string& extra_ca_file() const { return extra_ca_file_; }

 private:
  std::vector<HostOverride> entries_;
  std::string extra_ca_file_;
};

}  // namespace Pavona::Net
