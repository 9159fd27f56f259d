#pragma once
// Connections through an outgoing proxy. Internal to the HTTP client.
#include "server/base/core/task.hpp"
#include "server/platform/http_client/detail/socket_stream.hpp"
#include "server/platform/http_client/proxy_settings.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace Pavona::HttpClient::detail {

class ResponseReader;

// The authority form "host:port" (an IPv6 literal in brackets).
std::string authority(const std::string& host, std::uint16_t port);

// Where the proxy is asked to connect for host:port: the host overrides' endpoint for it, if
// any (so that tests reach loopback fakes through real proxies), else host:port itself.
Net::Endpoint tunnel_target(const std::string& host, std::uint16_t port, const Net::HostOverrides* overrides);

struct TunnelRequest {
  ProxySettings proxy;
  ProxyKind kind = ProxyKind::Http;
  std::string host;  // the destination
  std::uint16_t port = 0;
  bool tls = false;  // the destination speaks TLS: an HTTP proxy is asked for a CONNECT tunnel
  ConnectOptions connect;
  Pavona::Core::Duration read{};
  Pavona::Core::Duration write{};
};

// A connection to the proxy (any address family) that, after the handshake of its kind,
// carries the tunnel to the destination. For an HTTP proxy and a plain destination nothing is
// exchanged: requests go to the proxy in absolute form. `reader` reads the proxy's answer to
// CONNECT and is left empty.
Pavona::Core::Task<std::unique_ptr<Stream>> open_tunnel(TunnelRequest request, ResponseReader& reader);

}  // namespace Pavona::HttpClient::detail
