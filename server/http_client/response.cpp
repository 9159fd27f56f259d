/*
 * Reads the head and body of an answer through the client's shared ClientState, which a Response
 * only points to. The methods reach it through current(), so a handle of an earlier exchange
 * throws instead of reading a later answer. read_some() is the one place that pulls body bytes;
 * read_body() and read_decoded_body() loop over it until it yields an empty piece.
 */
#include "server/http_client/response.hpp"

#include "server/http_client/content_decoder.hpp"
#include "server/http_client/detail/client_state.hpp"
#include "server/http_client/errors.hpp"

#include <stdexcept>

namespace Pavona::HttpClient {

ClientState& Response::current() const {
  if (state_->exchange != exchange_)
    throw std::logic_error("Response used after its client moved on to another request");
  return *state_;
}

int Response::status() const { return current().reader.status(); }
const std::string& Response::reason() const { return current().reader.reason(); }
const std::string& Response::version() const { return current().reader.version(); }
const Web::Headers& Response::headers() const { return current().reader.headers(); }
bool Response::body_complete() const { return current().reader.body_done() && !current().failed; }

Pavona::Core::Task<std::string_view> Response::read_some() {
  ClientState& s = current();
  // A missing stream is an error only while body bytes are still due; after a complete body,
  // further calls return the empty piece.
  if (s.failed || (!s.stream && !s.reader.body_done()))
    throw IoError("The connection of this answer was closed");
  if (s.reader.body_done()) co_return std::string_view{};
  std::string_view piece;
  try {
    piece = co_await s.reader.read_body_some(*s.stream);
  } catch (...) {
    s.abandon();
    throw;
  }
  // Runs on the read that completes the body, before the caller gets the last piece; the next call
  // returns early above, so it does not run twice.
  if (s.reader.body_done()) s.finish_exchange();
  co_return piece;
}

Pavona::Core::Task<std::string> Response::read_body(std::size_t max_size) {
  ClientState& s = current();
  std::string body;
  // An announced length above the limit reserves nothing; the check in the loop refuses such a
  // body as it arrives.
  if (auto length = s.reader.content_length(); length && *length <= max_size)
    body.reserve(static_cast<std::size_t>(*length));
  while (true) {
    std::string_view piece = co_await read_some();
    if (piece.empty()) break;
    // body never grows past max_size, so the subtraction cannot wrap. With a limit of 10 and 8
    // bytes held, a piece of 3 is refused because 3 > 2.
    if (piece.size() > max_size - body.size()) {
      s.abandon();
      throw BodyTooLarge("Body exceeds " + std::to_string(max_size) + " bytes");
    }
    body.append(piece);
  }
  co_return body;
}

Pavona::Core::Task<std::string> Response::read_decoded_body(std::size_t max_size) {
  ClientState& s = current();
  ContentDecoder decoder(s.reader.headers().joined("Content-Encoding").value_or(""), max_size);
  std::string body;
  while (true) {
    std::string_view piece = co_await read_some();
    try {
      if (piece.empty()) {
        decoder.finish(body);
        break;
      }
      decoder.feed(piece, body);
    } catch (...) {
      // A decoding error can come in mid-body, which leaves unread bytes on the connection; once
      // the body is fully read there is nothing left to abandon.
      if (!s.reader.body_done()) s.abandon();
      throw;
    }
  }
  co_return body;
}

}  // namespace Pavona::HttpClient
