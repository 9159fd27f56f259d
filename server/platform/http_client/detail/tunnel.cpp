/*
 * Connects to a proxy and negotiates a path to the destination over that one stream, which is then
 * handed to the caller. open_tunnel sets the limits and deadline before the handshake, so they
 * bound it too, picks the target through the overrides, then branches on the proxy kind. TLS to
 * the destination is not started here.
 */
#include "server/platform/http_client/detail/tunnel.hpp"

#include "server/platform/http_client/client.hpp"
#include "server/platform/http_client/detail/response_reader.hpp"
#include "server/platform/http_client/errors.hpp"
#include "server/platform/http_client/socks5_proxy_client.hpp"

namespace Pavona::HttpClient::detail {

namespace {

// Asks an HTTP proxy for a tunnel with CONNECT; its credentials go to the proxy only.
Pavona::Core::Task<void> http_connect(Stream& stream, ResponseReader& reader, const ProxySettings& proxy,
                                      std::string target) {
  std::string request = "CONNECT " + target + " HTTP/1.1\r\n";
  request.append("User-Agent: ").append(kProxyUserAgent).append("\r\n");
  request.append("Host: ").append(target).append("\r\n");
  // Without a user no credentials are sent; a user without a password is sent with an empty one.
  if (proxy.user) {
    request.append("Proxy-Authorization: ")
        .append(basic_authorization(*proxy.user, proxy.password.value_or("")))
        .append("\r\n");
  }
  request.append("\r\n");
  co_await write_all(stream, request);

  reader.reset();
  co_await reader.read_head(stream, true);
  if (reader.status() < 200 || reader.status() > 299) {
    std::string description = reader.version() + " " + std::to_string(reader.status());
    if (!reader.reason().empty()) description += " " + reader.reason();
    for (const auto& field : reader.headers()) description += "; " + field.name + ": " + field.value;
    throw IoError("Proxy refused the tunnel to " + target + ": " + description);
  }
  // Bytes past the head would sit in the reader, not in the stream, so whoever reads the returned
  // stream would miss them.
  if (reader.buffered() > 0) throw ProtocolError("Proxy sent data before the tunnel opened");
  reader.reset();
}

}  // namespace

std::string authority(const std::string& host, std::uint16_t port) {
  // A colon marks an IPv6 literal, so the host must come without brackets: "::1" and 443 give
  // "[::1]:443".
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

Net::Endpoint tunnel_target(const std::string& host, std::uint16_t port, const Net::HostOverrides* overrides) {
  if (overrides) {
    // Trailing dots are dropped for the lookup only: "example.org." is looked up as "example.org",
    // but without a match it is returned with its dot.
    std::string_view bare = host;
    while (!bare.empty() && bare.back() == '.') bare.remove_suffix(1);
    if (auto target = overrides->lookup(bare, port)) return *target;
  }
  return {host, port};
}

Pavona::Core::Task<std::unique_ptr<Stream>> open_tunnel(TunnelRequest request, ResponseReader& reader) {
  const auto& proxy = request.proxy;
  ConnectOptions options = request.connect;
  options.family = Family::Unspecified;  // the client's family applies to direct connections
  std::unique_ptr<Stream> stream = co_await open_tcp(proxy.host, static_cast<std::uint16_t>(proxy.port), options);
  stream->set_limits(request.read, request.write);
  stream->set_deadline(options.deadline);

  Net::Endpoint target = tunnel_target(request.host, request.port, request.connect.overrides);
  if (request.kind == ProxyKind::Http) {
    if (request.tls) co_await http_connect(*stream, reader, proxy, authority(target.address, target.port));
  } else {
    // Plain and TLS destinations alike go through this handshake, unlike the HTTP branch, which
    // sends CONNECT only for TLS.
    SOCKS5::ProxyClient socks(proxy.user, proxy.password);
    co_await socks.connect(*stream, target.address, target.port);
  }
  co_return stream;
}

}  // namespace Pavona::HttpClient::detail
