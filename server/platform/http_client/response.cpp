#include "server/platform/http_client/response.hpp"

#include "server/base/core/blocking.hpp"
#include "server/platform/http_client/content_decoder.hpp"
#include "server/platform/http_client/detail/client_state.hpp"
#include "server/platform/http_client/errors.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>

namespace Pavona::HttpClient {

namespace {

// Work between two turns of the loop while decoding (bytes into and out of the codings).
constexpr std::size_t kDecodeSlice = std::size_t{256} * 1024;

// The room a body must have before a slice is decoded into it on the loop: a slice's work and
// one step of a coding's output, with slack.
constexpr std::size_t kSliceRoom = 2 * kDecodeSlice;
// From this size a decoded body grows on the blocking pool: a body of megabytes copied into a
// fresh buffer twice its size holds the loop for milliseconds.
constexpr std::size_t kGrowOffLoopFrom = std::size_t{256} * 1024;

// Gives `body` room for a slice decoded on the loop (see kSliceRoom) without growing it there
// when it is large: the job takes it, copies it into a buffer twice as large and hands that back.
// A failure there leaves the answer unread, and so its connection unusable.
Pavona::Core::Task<void> make_slice_room(ClientState& s, std::string& body) {
  if (body.capacity() - body.size() >= kSliceRoom || body.size() < kGrowOffLoopFrom) co_return;
  auto grow = [old = std::move(body)]() mutable {
    std::string grown;
    grown.reserve(2 * old.capacity() + kSliceRoom);
    grown.append(old);
    std::string().swap(old);  // freed here rather than on the loop
    return grown;
  };
  try {
    // Named before the co_await: g++ 12 destroys a temporary made inside one twice.
    Pavona::Core::Task<std::string> growing = Pavona::Core::run_blocking(std::move(grow));
    body = co_await std::move(growing);
  } catch (...) {
    if (!s.reader.body_done()) s.abandon();
    throw;
  }
}

// What a body of `max_size` bytes may take on the wire: compressed data hardly grows, and
// chunk framing of sensible chunks adds little.
std::uint64_t wire_allowance(std::size_t max_size) {
  constexpr std::uint64_t kSlack = std::uint64_t{64} * 1024;
  const std::uint64_t size = max_size;
  const std::uint64_t extra = size / 4 + kSlack;
  return size > std::numeric_limits<std::uint64_t>::max() - extra ? std::numeric_limits<std::uint64_t>::max()
                                                                  : size + extra;
}

// Runs `step`; when it throws before the body's end, the connection cannot be used again.
template <class F>
bool guarded(ClientState& s, F step) {
  try {
    return step();
  } catch (...) {
    if (!s.reader.body_done()) s.abandon();
    throw;
  }
}

Pavona::Core::Task<void> yield() {
  auto executor = co_await boost::asio::this_coro::executor;
  co_await boost::asio::post(executor, boost::asio::use_awaitable);
}

}  // namespace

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
  if (s.failed || (!s.stream && !s.reader.body_done())) throw IoError("The connection of this answer was closed");
  if (s.reader.body_done()) co_return std::string_view{};
  std::string_view piece;
  try {
    piece = co_await s.reader.read_body_some(*s.stream);
  } catch (...) {
    s.abandon();
    throw;
  }
  if (s.reader.body_done()) s.finish_exchange();
  co_return piece;
}

Pavona::Core::Task<std::string> Response::read_body(std::size_t max_size) {
  ClientState& s = current();
  s.reader.limit_body(wire_allowance(max_size));
  std::string body;
  if (auto length = s.reader.content_length(); length && *length <= max_size)
    body.reserve(static_cast<std::size_t>(*length));
  while (true) {
    std::string_view piece = co_await read_some();
    if (piece.empty()) break;
    if (piece.size() > max_size - body.size()) {
      s.abandon();
      throw BodyTooLarge("Body exceeds " + std::to_string(max_size) + " bytes");
    }
    body.append(piece);
  }
  co_return body;
}

Pavona::Core::Task<std::string> Response::read_decoded_body(std::size_t max_size) {
  std::string content_encoding = current().reader.headers().joined("Content-Encoding").value_or("");
  std::string body = co_await read_decoded_body(max_size, std::move(content_encoding));
  co_return body;
}

Pavona::Core::Task<std::string> Response::read_decoded_body(std::size_t max_size, std::string content_encoding,
                                                            std::uint64_t max_expansion) {
  ClientState& s = current();
  s.reader.limit_body(wire_allowance(max_size));
  std::unique_ptr<ContentDecoder> decoder;
  guarded(s, [&] {
    decoder = std::make_unique<ContentDecoder>(content_encoding, max_size, max_expansion);
    return true;
  });
  std::string body;
  // An answer sent as it is, of a known length, gets its room at once: grown piece by piece, a
  // body of megabytes is copied again and again into fresh memory, every page of which faults
  // in on the loop.
  if (auto length = s.reader.content_length(); length && *length <= max_size && !decoder->decodes())
    body.reserve(static_cast<std::size_t>(*length));
  while (true) {
    std::string_view piece = co_await read_some();
    if (piece.empty()) break;
    if (piece.size() >= kOffLoopDecodeFrom && decoder->decodes()) {
      // Decoded on the blocking pool: the job owns the decoder, a copy of the piece and the
      // body decoded so far, and hands them back; the connection is not touched meanwhile.
      auto decode = [decoder = std::move(decoder), coded = std::string(piece), body = std::move(body)]() mutable {
        decoder->feed(coded, body);
        return std::pair<std::unique_ptr<ContentDecoder>, std::string>(std::move(decoder), std::move(body));
      };
      std::pair<std::unique_ptr<ContentDecoder>, std::string> decoded;
      try {
        // Named before the co_await: g++ 12 destroys a temporary made inside one twice.
        Pavona::Core::Task<std::pair<std::unique_ptr<ContentDecoder>, std::string>> decoding =
            Pavona::Core::run_blocking(std::move(decode));
        decoded = co_await std::move(decoding);
      } catch (...) {
        // As guarded does: a body left unread makes the connection unusable.
        if (!s.reader.body_done()) s.abandon();
        throw;
      }
      decoder = std::move(decoded.first);
      body = std::move(decoded.second);
      continue;
    }
    // The piece stays valid meanwhile: nothing reads from the connection until it is decoded.
    co_await make_slice_room(s, body);
    bool done = guarded(s, [&] {
      decoder->give(piece);
      return decoder->decode_some(body, kDecodeSlice);
    });
    while (!done) {
      co_await yield();
      co_await make_slice_room(s, body);
      done = guarded(s, [&] { return decoder->decode_some(body, kDecodeSlice); });
    }
  }
  guarded(s, [&] {
    decoder->finish(body);
    return true;
  });
  co_return body;
}

}  // namespace Pavona::HttpClient
