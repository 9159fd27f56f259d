#pragma once
// The answer to one request of a Client. The head is read; the body is read on demand, so a
// caller can stream a body of any size piece by piece, and nothing is read from the network
// until the caller asks for it.
//
// A Response belongs to its client's current exchange: it stays usable until the client's next
// exec(), close() or destruction, after which its methods throw std::logic_error. Reading the
// body to its end lets the client keep the connection for the next request; a body left unread
// makes the next request open a new connection.
#include "server/base/core/task.hpp"
#include "server/base/web/headers.hpp"
#include "server/platform/http_client/content_decoder.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Pavona::HttpClient {

struct ClientState;

class Response {
 public:
  // The coded piece from which read_decoded_body decodes on the blocking pool: a few KB of a
  // compressed answer expand to tens of KB, which take longer to decode than the trip there.
  static constexpr std::size_t kOffLoopDecodeFrom = 4 * 1024;

  int status() const;
  const std::string& reason() const;
  // "HTTP/1.0" or "HTTP/1.1".
  const std::string& version() const;
  const Web::Headers& headers() const;

  // The next piece of the body as the connection delivers it (chunked framing removed,
  // content codings kept); empty once the body is complete. The piece stays valid until the
  // next call. Throws TimeoutError, IoError, ProtocolError, and BodyTooLarge past the wire
  // bound that read_body or read_decoded_body set.
  Pavona::Core::Task<std::string_view> read_some();

  // The rest of the body; throws BodyTooLarge when it exceeds `max_size` bytes, or when it
  // takes far more than that on the wire (chunk framing, trailer fields).
  Pavona::Core::Task<std::string> read_body(std::size_t max_size);

  // The rest of the body with its Content-Encoding undone (see ContentDecoder: gzip, deflate,
  // other codings kept as they are, at most ContentDecoder::kMaxCodings of them), decoded
  // while it arrives. A coded piece of kOffLoopDecodeFrom bytes or more is decoded on the
  // blocking pool; a smaller one on the loop, in slices with other work of the loop run in
  // between when it expands much. Throws BodyTooLarge when the decoded body exceeds
  // `max_size` bytes or the body takes far more than that on the wire, DecodeError for a
  // corrupt stream, too many codings, a coding padded with input that decodes to nothing, or
  // codings stacked to expand past what one coding can.
  Pavona::Core::Task<std::string> read_decoded_body(std::size_t max_size);
  // The same with the codings of `content_encoding` in place of the answer's own, and at most
  // `max_expansion` bytes of output for each byte of input (ContentDecoder).
  Pavona::Core::Task<std::string> read_decoded_body(std::size_t max_size, std::string content_encoding,
                                                    std::uint64_t max_expansion = ContentDecoder::kMaxExpansion);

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
