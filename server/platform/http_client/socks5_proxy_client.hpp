#pragma once
// The client side of a SOCKS5 proxy (RFC 1928) with user/password authentication
// (RFC 1929): opens a tunnel to a destination over a connection to the proxy. The destination
// host name is passed to the proxy unresolved.
#include "server/base/core/task.hpp"
#include "server/platform/http_client/errors.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace Pavona::HttpClient {

namespace detail {
class Stream;
}

namespace SOCKS5 {

// A protocol failure of the proxy exchange.
class Error : public HttpClient::Error {
 public:
  using HttpClient::Error::Error;
};

class ProxyClient {
 public:
  // A user or password that is empty or only white space counts as none.
  ProxyClient(std::optional<std::string> user, std::optional<std::string> password);

  // Runs the handshake on `stream`, a fresh connection to the proxy, asking for a tunnel to
  // host:port. Afterwards the stream carries the tunnel. Throws SOCKS5::Error with the
  // protocol's messages, IoError "End of file reached" when the proxy closes the connection
  // during the exchange, or the stream's errors.
  Pavona::Core::Task<void> connect(detail::Stream& stream, std::string host, std::uint16_t port);

  // "SOCKS connect failed: " and the description of a reply code of the connect request.
  std::string reply_message(std::uint8_t code) const;

  const std::optional<std::string>& user() const { return user_; }
  const std::optional<std::string>& password() const { return password_; }

 private:
  Pavona::Core::Task<void> authenticate(detail::Stream& stream);

  std::optional<std::string> user_;
  std::optional<std::string> password_;
};

}  // namespace SOCKS5
}  // namespace Pavona::HttpClient
