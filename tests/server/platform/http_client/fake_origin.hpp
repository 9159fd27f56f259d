#pragma once
// A scripted HTTP/1.1 origin on loopback (plain or TLS) for client tests. It records every
// request and every connection, and answers each request with the bytes its handler returns.
// It runs on the process's loop, so tests drive it from inside TestSupport::run.
#include "tests/support/test_ca.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace HttpClientTest {

struct Recorded {
  int connection = 0;  // 1 for the first connection accepted
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::optional<std::string> header(std::string_view name) const;
};

struct Reply {
  std::string bytes;                  // written as they are
  bool close = false;                 // then close the connection
  bool hang = false;                  // then wait until the client goes away
  std::uint64_t stream_bytes = 0;     // then write this many more bytes of filler, in pieces
  std::chrono::milliseconds drip{0};  // when set, `bytes` go out one at a time this far apart
};

// "HTTP/1.1 <status>" with a Content-Length for `body`, `extra` header lines (each ending in
// CRLF), then the body.
std::string answer(std::string_view body, std::string_view extra = {}, int status = 200);

class FakeOrigin {
 public:
  using Handler = std::function<Reply(const Recorded&)>;

  // Listens on 127.0.0.1, port chosen by the system; with `cert`, speaks TLS with it.
  explicit FakeOrigin(Handler handler, std::optional<TestSupport::IssuedCert> cert = std::nullopt);
  // Closes the listener and every connection.
  ~FakeOrigin();

  std::uint16_t port() const;
  int connections() const;
  const std::vector<Recorded>& requests() const;
  // The server name the last TLS client sent, and the protocol ("TLSv1.3") it got; both are
  // set once the handshake is complete.
  const std::string& server_name() const;
  const std::string& protocol() const;
  // Filler bytes written so far for stream_bytes replies.
  std::uint64_t streamed() const;
  // The most requests answered at one time: read, and their reply's bytes not all written.
  int most_in_flight() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace HttpClientTest
