#pragma once
// Reads HTTP/1.0 and HTTP/1.1 answers from a stream: the head into reused storage, then the
// body piece by piece straight out of the read buffer (Content-Length, chunked, or until the
// peer closes). One reader serves every connection of a client in turn. Internal to the HTTP
// client.
#include "server/base/core/task.hpp"
#include "server/base/web/headers.hpp"
#include "server/platform/http_client/detail/stream.hpp"
#include "server/platform/http_client/header_check.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Pavona::HttpClient::detail {

class ResponseReader {
 public:
  // Forgets buffered bytes, for a new connection.
  void reset();
  // Forgets buffered bytes and gives the buffer back; the next read makes a new one. Only
  // while no answer is read from it.
  void release() {
    reset();
    buffer_.reset();
    capacity_ = 0;
    headers_ = Web::Headers{check_header_field};
  }

  // Starts counting the bytes of a new answer (see received_any).
  void begin_answer() { received_ = begin_ != end_; }

  // Reads the next answer's head, skipping interim 1xx answers. With `no_body` the answer has
  // no body whatever its headers say (the answer to HEAD, a CONNECT that opened a tunnel).
  // Throws ProtocolError ("Unexpected end of http request" when the stream ends before a
  // status line) and the stream's errors.
  Pavona::Core::Task<void> read_head(Stream& stream, bool no_body);

  // The next piece of the body, valid until the next call; empty once the body is complete.
  // Throws BodyTooLarge once the body took more than the limit_body bytes on the wire,
  // ProtocolError for broken framing (a chunk line or trailer section too long included).
  Pavona::Core::Task<std::string_view> read_body_some(Stream& stream);

  // Bounds the bytes the current answer's body may take on the wire, chunk framing and
  // trailer fields included; unbounded until set. A new head clears it.
  void limit_body(std::uint64_t wire_bytes) { wire_limit_ = wire_bytes; }

  bool body_done() const { return state_ == State::Done; }
  // The connection can carry another request: the body is complete, the peer did not ask to
  // close, and nothing beyond the answer arrived.
  bool reusable() const { return body_done() && keep_alive_ && begin_ == end_; }
  // Some byte of the current answer arrived.
  bool received_any() const { return received_; }
  std::size_t buffered() const { return end_ - begin_; }
  std::optional<std::uint64_t> content_length() const { return content_length_; }

  int status() const { return status_; }
  const std::string& reason() const { return reason_; }
  const std::string& version() const { return version_; }
  const Web::Headers& headers() const { return headers_; }

 private:
  enum class State { Done, Length, UntilClose, ChunkSize, ChunkData, ChunkDataEnd, Trailer };

  Pavona::Core::Task<bool> fill(Stream& stream, std::size_t limit);
  std::optional<std::string_view> take_line();
  void parse_status(std::string_view line);
  void parse_field(std::string_view line);
  void choose_framing(bool no_body);
  std::string_view take(std::size_t n);
  void spend(std::size_t n);

  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;

  State state_ = State::Done;
  std::uint64_t remaining_ = 0;
  std::optional<std::uint64_t> content_length_;
  std::uint64_t wire_used_ = 0;
  std::uint64_t wire_limit_ = std::numeric_limits<std::uint64_t>::max();
  std::size_t trailer_size_ = 0;
  bool keep_alive_ = false;
  bool received_ = false;

  int status_ = 0;
  std::string reason_;
  std::string version_;
  Web::Headers headers_{check_header_field};
};

}  // namespace Pavona::HttpClient::detail
