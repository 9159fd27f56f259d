#pragma once
// An HTTP/1.1 client for one destination (host, port, plain or TLS). It holds at most one open
// connection, keeps it alive between requests and opens a new one when the peer closed it.
// A client is used by one coroutine at a time.
//
// Opening a connection: the host is looked up in the host overrides first (a test seam that
// sends a real host name to a loopback fake), then resolved with the client's address family;
// every resolved address is tried in order, each attempt bounded by the connect time-out. A
// name without addresses raises ResolveError; otherwise the last attempt's failure is raised:
// TimeoutError "Connect timed out", or ConnectError "Error connecting to 'host:port': <reason>".
// TLS always verifies the peer's certificate against the system trust store (plus the
// overrides' extra CA file) and the host name, and sends the host as the server name.
//
// With a proxy set (configure_proxy) every connection of the client, reconnections included,
// goes through that proxy; TLS then runs inside the tunnel with the same checks. The proxy is
// asked for the host overrides' endpoint when there is one, so tests reach their fakes through
// real proxies.
#include "server/base/core/task.hpp"
#include "server/base/net/host_overrides.hpp"
#include "server/platform/http_client/proxy_settings.hpp"
#include "server/platform/http_client/request.hpp"
#include "server/platform/http_client/response.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Pavona::HttpClient {

// The agent the client sends when the request names none.
inline constexpr std::string_view kDefaultUserAgent = "Nimbrel/0.1";
// The agent of CONNECT requests to an HTTP proxy.
inline constexpr std::string_view kProxyUserAgent = "Nimbrel-Proxy/0.1";

enum class Family { Unspecified, IPv4, IPv6 };

// Every wait of the client is bounded. `dns` bounds a name lookup, `connect` each connection
// attempt and the TLS handshake, `read` and `write` each single read or write on the
// connection. `exchange` bounds a whole request, from exec() (connecting included) to the last
// byte of its answer's body, so that an answer that keeps arriving slowly ends too; past it a
// wait throws TimeoutError "Exchange timed out". configure_proxy's connection gets the same.
struct Timeouts {
  Pavona::Core::Duration dns = std::chrono::seconds(60);
  Pavona::Core::Duration connect = std::chrono::seconds(60);
  Pavona::Core::Duration read = std::chrono::seconds(60);
  Pavona::Core::Duration write = std::chrono::seconds(60);
  Pavona::Core::Duration exchange = std::chrono::seconds(120);
};

// Runs before a request is written, after the client's own defaults are in place; it may edit
// the request.
using BeforeRequest = std::function<void(Request&)>;

// Name resolution: the addresses to try for host and port, in order. Throws ConnectError
// (ResolveError for a name that has no address).
using Resolver =
    std::function<Pavona::Core::Task<std::vector<Net::Endpoint>>(std::string host, std::uint16_t port, Family family)>;

class Client {
 public:
  // Opens no connection. A host written in square brackets (an IPv6 literal) is used without
  // them. `overrides` must outlive the client.
  Client(std::string host, std::uint16_t port, bool tls,
         const Net::HostOverrides& overrides = Net::HostOverrides::instance());
  ~Client();
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;

  const std::string& host() const;
  std::uint16_t port() const;
  bool tls() const;

  Family family() const;
  void set_family(Family family);
  // Read, write and exchange limits apply from the next request, the others from the next
  // connection.
  Timeouts& timeouts();
  void before_request(BeforeRequest callback);
  // Replaces the system resolver (tests).
  void set_resolver(Resolver resolver);

  // Sends `request` and reads the head of the answer. First the client sets Host, User-Agent
  // (kDefaultUserAgent) and Accept-Encoding ("gzip, deflate") where the request has none,
  // then runs the before-request callbacks, then writes the request with a Content-Length
  // for its body. Interim 1xx answers are skipped. When a kept-alive connection turns out to
  // have been closed by the peer before any answer arrived, the request is sent once more on
  // a new connection. `request` must stay alive until the call completes.
  // Throws RequestError, the connection errors above, IoError, TimeoutError, ProtocolError
  // ("Invalid HTTP response", "Unsupported HTTP version: ...", "Invalid HTTP status code: ...",
  // "Unexpected end of http request" when the connection ends before a status line).
  Pavona::Core::Task<Response> exec(Request& request);

  // Puts an outgoing proxy on the client: opens a new connection to the proxy, opens a tunnel
  // to the destination through it (HTTP CONNECT for TLS destinations, the SOCKS5 handshake),
  // starts TLS inside it for https, and installs it in place of any open connection. Does
  // nothing for no proxy. Later connections go through the same proxy. An HTTP proxy for a
  // plain-http destination gets the requests in absolute form (with Proxy-Authorization
  // when both user and password are set); for TLS destinations the credentials go only into
  // the CONNECT request. On failure the client is left without a connection and raises
  // ProxyError, ConnectError, TimeoutError, IoError, SOCKS5::Error or TlsError.
  Pavona::Core::Task<void> configure_proxy(std::optional<ProxySettings> proxy);

  bool connected() const;
  void close();
  // Closes the connection of a client that no answer is being read from (an idle one in a
  // pool) and gives back its read buffer; the next request makes a new one.
  void close_idle();

 private:
  std::unique_ptr<ClientState> state_;
};

}  // namespace Pavona::HttpClient
