#pragma once
// The answer to one request of a Client. The head is read; the body is read on demand, so a
// caller can stream a body of any size piece by piece, and nothing is read from the network
// until the caller asks for it.
//
// A Response belongs to its client's current exchange: it stays usable until the client's next
// exec(), close() or destruction, after which its methods throw std::logic_error. Reading the
// body to its end lets the client keep the connection for the next request; a body left unread
// makes the next request open a new connection.
#include "server/core/task.hpp"
#include "server/web/headers.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Pavona::HttpClient {

struct ClientState;

class Response {
 public:
  int status() const;
  const std::string& reason() const;
  // "HTTP/1.0" or "HTTP/1.1".
  const std::string& version() const;
  const Web::Headers& headers() const;

  // The next piece of the body as the connection delivers it (chunked framing removed,
  // content codings kept); empty once the body is complete. The piece stays valid until the
  // next call. Throws TimeoutError, IoError or ProtocolError.
  Pavona::Core::Task<std::string_view> read_some();

  // The rest of the body; throws BodyTooLarge when it exceeds `max_size` bytes.
  Pavona::Core::Task<std::string> read_body(std::size_t max_size);

  // The rest of the body with its Content-Encoding undone (gzip, deflate; other codings are
  // kept as they are), decoded while it arrives. Throws BodyTooLarge when the decoded body
  // exceeds `max_size` bytes, DecodeError for a corrupt stream.
  Pavona::Core::Task<std::string> read_decoded_body(std::size_t max_size);

  // True once the whole body has been read.
  bool body_complete() const;

 private:
  friend struct ClientState;
  Response(ClientState* state, std::uint64_t exchange) : state_(state), exchange_(exchange) {}
  ClientState& current() const;

  ClientState* state_;
  std::uint64_t exchange_;
};

}  // namespace Pavona::HttpClient
