#pragma once
// Loopback ports for the services that window tests start: each test takes ports of its own, so
// that the tests run side by side and beside a running application.
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "tests/app/test_files.hpp"

namespace NimbrelTest {

// Whether a socket may be bound to 127.0.0.1:`port` now; with `reuseAddress` as the services bind
// theirs, so that a port merely waiting out a closed connection counts as free.
inline bool loopbackPortFree(int port, bool reuseAddress) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  if (reuseAddress) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return free;
}

// Claims `port` for this process, until it ends, among the window tests of this computer:
// false when another process holds the claim. A probe cannot see a port that another test
// chose a moment ago and whose service has not bound it yet (PostgreSQL binds only once its
// cluster is made, seconds later), so two tests now and then took the same port and the later
// service to bind it ended at once. The claim is a name in the abstract socket namespace,
// which goes with the process however it ends.
inline bool claimServicePort(int port) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = "nimbrel-service-port-" + std::to_string(port);
  std::copy(name.begin(), name.end(), address.sun_path + 1);
  const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0) return true;  // kept open
  ::close(fd);
  return false;
}

// A loopback port for one of the application's services, free a moment ago, claimed by no
// other test (claimServicePort), and below the system's range of ports for outgoing
// connections: the application binds it only once its services start, and meanwhile every
// connection any program opens takes a port of that range, which would otherwise be the one
// a free-port probe hands out. Never one of `taken`.
inline int servicePort(std::initializer_list<int> taken = {}) {
  int low = 32768;
  if (std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range"); !(range >> low)) low = 32768;
  static std::mt19937 pick{std::random_device{}()};
  std::uniform_int_distribution<int> ports(10000, std::max(10001, low - 1));
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int port = ports(pick);
    if (std::find(taken.begin(), taken.end(), port) != taken.end()) continue;
    if (loopbackPortFree(port, false) && claimServicePort(port)) return port;
  }
  return freeLoopbackPort();
}

// Which of the application's own ports 38473 to 38475 another program holds now (a running
// Nimbrel, another checkout's tests), said plainly; "" when all three are free. The one test
// about those ports skips with this, so the suite runs beside a running application.
inline std::string applicationPortsTaken() {
  std::vector<std::string> taken;
  for (const int port : {38473, 38474, 38475})
    if (!loopbackPortFree(port, true)) taken.push_back(std::to_string(port));
  if (taken.empty()) return "";
  std::string said = taken.size() == 1 ? "port " : "ports ";
  for (std::size_t i = 0; i < taken.size(); ++i) said += (i == 0 ? "" : ", ") + taken[i];
  return said + " in use by another program (a running Nimbrel, another checkout's tests): this test needs the " +
         "application's own ports 38473 to 38475 free";
}

}  // namespace NimbrelTest
