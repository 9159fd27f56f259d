#pragma once
// A SOCKS5 proxy on loopback that answers one connection with scripted bytes and records
// the client's messages, for byte-level tests of the handshake. It opens no tunnel.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace HttpClientTest {

struct SocksScript {
  std::string method_reply = std::string("\x05\x00", 2);
  std::string auth_reply = std::string("\x01\x00", 2);
  std::string connect_reply = std::string("\x05\x00\x00\x01\x7f\x00\x00\x01\x00\x50", 10);
};

class FakeSocks {
 public:
  // An empty reply closes the connection instead.
  explicit FakeSocks(SocksScript script);
  ~FakeSocks();

  std::uint16_t port() const;
  // The client's messages as received; a message not (fully) received is empty.
  const std::string& greeting() const;
  const std::string& auth() const;
  const std::string& connect() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace HttpClientTest
