#include "app/supervisor/service_ports.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <system_error>

namespace Nimbrel {

namespace {

std::atomic<int> pavonaPort{ServicePorts{}.pavona};

// A loopback socket bound to `port` (0: one the system picks), with SO_REUSEADDR as the services
// bind theirs; -1 when the port is taken.
int boundSocket(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int portOf(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::system_error(errno, std::generic_category(), "getsockname");
  return ntohs(address.sin_port);
}

}  // namespace

std::optional<ServicePorts> parseServicePorts(std::string_view text) {
  int values[3] = {};
  for (int i = 0; i < 3; ++i) {
    const std::size_t comma = text.find(',');
    const std::string_view part = text.substr(0, comma);
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), values[i]);
    if (ec != std::errc() || end != part.data() + part.size() || values[i] < 1 || values[i] > 65535)
      return std::nullopt;
    if ((comma == std::string_view::npos) != (i == 2)) return std::nullopt;
    text.remove_prefix(comma == std::string_view::npos ? text.size() : comma + 1);
  }
  return ServicePorts{values[0], values[1], values[2]};
}

bool isLocalPortFree(int port) {
  const int fd = boundSocket(port);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

ServicePorts chooseServicePorts(const std::optional<ServicePorts>& requested) {
  if (requested) return *requested;
  const ServicePorts defaults;
  if (isLocalPortFree(defaults.pavona) && isLocalPortFree(defaults.postgres) && isLocalPortFree(defaults.companion))
    return defaults;
  // The three sockets stay open until all are bound, so the system hands out three different
  // ports.
  int sockets[3] = {-1, -1, -1};
  ServicePorts chosen;
  try {
    for (int& fd : sockets)
      if ((fd = boundSocket(0)) < 0) throw std::system_error(errno, std::generic_category(), "bind");
    chosen = {portOf(sockets[0]), portOf(sockets[1]), portOf(sockets[2])};
  } catch (...) {
    for (int fd : sockets)
      if (fd >= 0) ::close(fd);
    throw;
  }
  for (int fd : sockets) ::close(fd);
  return chosen;
}

std::string pavonaAddress() { return "http://127.0.0.1:" + std::to_string(pavonaPort.load()); }

void setPavonaPort(int port) { pavonaPort.store(port); }

}  // namespace Nimbrel
