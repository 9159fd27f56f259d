#pragma once
// The loopback ports of the local services: fixed for the application; tests that run several
// supervisors at once give each its own.
#include <sys/types.h>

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

// Whether the process `pid`, or one it started, holds the listening TCP socket of `port`: an
// answer on the port is then its own, not that of another program (another user's services)
// that took the port first. False when the process tables cannot be read.
bool listensOnLocalPort(pid_t pid, int port);

// The address of the web server of the process's supervisor ("http://127.0.0.1:PORT"): the
// default port until a supervisor has been made.
std::string pavonaAddress();
void setPavonaPort(int port);

}  // namespace Nimbrel
