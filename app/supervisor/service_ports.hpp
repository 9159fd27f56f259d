#pragma once
// The loopback ports of the local services. The application always uses the defaults; tests
// that run several supervisors at once give each its own.
#include <optional>
#include <string_view>

namespace Nimbrel {

struct ServicePorts {
  int pavona = 38473;
  int postgres = 38474;
  int companion = 38475;
};

// "WEB,DATABASE,COMPANION": three ports from 1 to 65535; nothing for any other text.
std::optional<ServicePorts> parseServicePorts(std::string_view text);

}  // namespace Nimbrel
