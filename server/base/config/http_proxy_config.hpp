#pragma once
// The proxy for outgoing requests. `host` and `port` are required in the YAML form.
#include <cstdint>
#include <optional>
#include <string>

namespace Pavona {

struct HTTPProxyConfig {
  std::string type = "http";
  std::optional<std::string> user;
  std::optional<std::string> password;
  std::string host;
  std::int32_t port = 0;

  bool operator==(const HTTPProxyConfig&) const = default;
};

}  // namespace Pavona
