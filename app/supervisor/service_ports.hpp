#pragma once
// The loopback ports of the local services. The application takes the defaults while all three
// are free; when any of them is held (another user's services on the same computer) it takes
// three free ports the system assigns. Tests that run several supervisors at once give each its
// own.
#include <optional>
#include <string>
#include <string_view>

namespace Nimbrel {

struct ServicePorts {
  int pavona = 38473;
  int postgres = 38474;
  int companion = 38475;
  bool operator==(const ServicePorts&) const = default;
};

// "WEB,DATABASE,COMPANION": three ports from 1 to 65535; nothing for any other text.
std::optional<ServicePorts> parseServicePorts(std::string_view text);

// Whether a listening socket may be bound to 127.0.0.1:`port` now (a socket merely waiting out
// a closed connection does not count as holding it).
bool isLocalPortFree(int port);

// `requested` when given; otherwise the defaults when each is free, else three distinct ports
// the system assigns. Throws std::system_error when no socket can be made.
ServicePorts chooseServicePorts(const std::optional<ServicePorts>& requested);

// The address of the web server of the process's supervisor ("http://127.0.0.1:PORT"): the
// default port until a supervisor has settled its ports.
std::string pavonaAddress();
void setPavonaPort(int port);

}  // namespace Nimbrel
