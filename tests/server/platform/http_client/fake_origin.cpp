/*
 * Serves scripted HTTP/1.1 replies from coroutines on the process's loop. The constructor opens
 * the listener and spawns accept_loop, which spawns one connection coroutine per client; that one
 * does the TLS handshake if a certificate was given and then lets serve read requests, call the
 * handler and write replies in turn. Everything they record goes into one State, held by
 * shared_ptr in the FakeOrigin and in the coroutines, so a coroutine that winds down after the
 * destructor still has valid state.
 */
#include "tests/server/platform/http_client/fake_origin.hpp"

#include "server/base/core/loop.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <cctype>
#include <set>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Pavona::Core::Task;

namespace HttpClientTest {

namespace {

// Makes an awaited operation return its error code in a tuple instead of throwing, so a client
// that goes away ends a coroutine by a plain return.
constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);

// Both ends are passed to std::equal, so texts of different length compare unequal instead of
// reading past the shorter one.
bool iequal(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace

// With repeated headers the first one received wins.
std::optional<std::string> Recorded::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (iequal(n, name)) return v;
  return std::nullopt;
}

std::string answer(std::string_view body, std::string_view extra, int status) {
  return "HTTP/1.1 " + std::to_string(status) + " Whatever\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
         std::string(extra) + "\r\n" + std::string(body);
}

struct FakeOrigin::State {
  explicit State(Handler h) : handler(std::move(h)), acceptor(Pavona::Core::io()) {}
  Handler handler;
  tcp::acceptor acceptor;
  // Empty means plain HTTP; connection() chooses its path by this.
  std::optional<asio::ssl::context> tls;
  // Points at sockets that live in the frames of connection(), which erases its entry before the
  // frame ends. The destructor uses the set to close them.
  std::set<tcp::socket*> open;
  std::vector<Recorded> requests;
  std::string server_name;
  std::string protocol;
  std::uint64_t streamed = 0;
  int connections = 0;
  int in_flight = 0;
  int most_in_flight = 0;
  bool stopped = false;
};

namespace {

using State = FakeOrigin::State;

template <class Stream>
Task<bool> read_request(Stream& stream, std::string& buffer, Recorded& out) {
  auto [ec, n] = co_await asio::async_read_until(stream, asio::dynamic_buffer(buffer), "\r\n\r\n", kAwait);
  if (ec) co_return false;
  std::string_view head(buffer.data(), n);
  auto line_end = head.find("\r\n");
  std::string_view line = head.substr(0, line_end);
  out.method = std::string(line.substr(0, line.find(' ')));
  line.remove_prefix(line.find(' ') + 1);
  out.target = std::string(line.substr(0, line.find(' ')));
  std::size_t pos = line_end + 2;
  std::size_t length = 0;
  // n counts the blank line's CRLF, so the fields end at n - 2. For `GET /a HTTP/1.1`, `Host: x`
  // and the blank line, n is 28: pos starts at 17, moves to 26 after the one field, and the loop
  // stops.
  while (pos < n - 2) {
    auto end = head.find("\r\n", pos);
    std::string_view field = head.substr(pos, end - pos);
    auto colon = field.find(':');
    std::string name(field.substr(0, colon));
    std::string value(field.substr(colon + 1));
    value.erase(0, value.find_first_not_of(' '));
    if (iequal(name, "Content-Length")) length = std::stoul(value);
    out.headers.emplace_back(std::move(name), std::move(value));
    pos = end + 2;
  }
  // `head` and the views cut from it point into `buffer`, so they must not be used after this.
  buffer.erase(0, n);
  // Part of the body often arrives with the head: with a length of 10 and 4 bytes buffered, only 6
  // more are read.
  if (buffer.size() < length) {
    auto [ec2, m] = co_await asio::async_read(stream, asio::dynamic_buffer(buffer),
                                              asio::transfer_exactly(length - buffer.size()), kAwait);
    if (ec2) co_return false;
  }
  out.body = buffer.substr(0, length);
  buffer.erase(0, length);
  co_return true;
}

template <class Stream>
Task<void> write_filler(Stream& stream, State& state, std::uint64_t total) {
  std::string piece(std::size_t{64} * 1024, 'x');
  while (total > 0) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(total, piece.size()));
    auto [ec, written] = co_await asio::async_write(stream, asio::buffer(piece.data(), n), kAwait);
    if (ec) co_return;
    // Counted after each finished write, so a test can watch how far the stream got. A total of
    // 150,000 goes out as 65,536, 65,536 and 18,928 bytes.
    state.streamed += written;
    total -= written;
  }
}

template <class Stream>
Task<bool> write_reply(Stream& stream, const Reply& reply) {
  if (reply.drip.count() == 0) {
    auto [ec, n] = co_await asio::async_write(stream, asio::buffer(reply.bytes), kAwait);
    co_return !ec;
  }
  asio::steady_timer pause(stream.get_executor());
  // The pause follows every byte, the last included: 20 bytes at 10 ms take at least 200 ms. `c`
  // lives in the coroutine frame, so its address stays valid while the write is pending.
  for (char c : reply.bytes) {
    auto [ec, n] = co_await asio::async_write(stream, asio::buffer(&c, 1), kAwait);
    if (ec) co_return false;
    pause.expires_after(reply.drip);
    auto [waited] = co_await pause.async_wait(kAwait);
    if (waited) co_return false;
  }
  co_return true;
}

template <class Stream>
Task<void> serve(std::shared_ptr<State> state, Stream& stream, int connection) {
  std::string buffer;
  while (!state->stopped) {
    Recorded request;
    request.connection = connection;
    bool ok = co_await read_request(stream, buffer, request);
    if (!ok) co_return;
    // Recorded before the handler runs, so a handler that looks at requests() finds its own
    // request there.
    state->requests.push_back(request);
    state->most_in_flight = std::max(state->most_in_flight, ++state->in_flight);
    Reply reply = state->handler(request);
    bool written = co_await write_reply(stream, reply);
    // Lowered before the check for a failed write, so a lost client does not leave the count too
    // high. Filler and hanging come later and are not counted.
    --state->in_flight;
    if (!written) co_return;
    if (reply.stream_bytes > 0) co_await write_filler(stream, *state, reply.stream_bytes);
    if (reply.close) co_return;
    if (reply.hang) {
      char sink[256];
      // Reads and drops input until an error, which comes when the client closes or when the
      // destructor closes the socket.
      while (true) {
        auto [ec2, m] = co_await stream.async_read_some(asio::buffer(sink), kAwait);
        if (ec2) co_return;
      }
    }
  }
}

Task<void> connection(std::shared_ptr<State> state, tcp::socket socket) {
  const int number = ++state->connections;
  if (!state->tls) {
    state->open.insert(&socket);
    co_await serve(state, socket, number);
    state->open.erase(&socket);
    co_return;
  }
  // The stream takes over the socket, so from here on the one to register and close is
  // next_layer(), not the moved-from parameter.
  asio::ssl::stream<tcp::socket> stream(std::move(socket), *state->tls);
  state->open.insert(&stream.next_layer());
  auto [ec] = co_await stream.async_handshake(asio::ssl::stream_base::server, kAwait);
  if (!ec) {
    const char* name = SSL_get_servername(stream.native_handle(), TLSEXT_NAMETYPE_host_name);
    // The name is null when the client sent none, and a std::string must not be built from null.
    state->server_name = name ? name : "";
    state->protocol = SSL_get_version(stream.native_handle());
    co_await serve(state, stream, number);
  }
  state->open.erase(&stream.next_layer());
}

Task<void> accept_loop(std::shared_ptr<State> state) {
  while (!state->stopped) {
    auto [ec, socket] = co_await state->acceptor.async_accept(kAwait);
    if (ec) co_return;
    // Spawned rather than awaited, so that several connections are served at the same time.
    asio::co_spawn(Pavona::Core::io(), connection(state, std::move(socket)), asio::detached);
  }
}

}  // namespace

FakeOrigin::FakeOrigin(Handler handler, std::optional<TestSupport::IssuedCert> cert)
    : state_(std::make_shared<State>(std::move(handler))) {
  if (cert) {
    state_->tls.emplace(asio::ssl::context::tls_server);
    state_->tls->use_certificate_chain_file(cert->cert_file);
    state_->tls->use_private_key_file(cert->key_file, asio::ssl::context::pem);
  }
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  state_->acceptor.open(endpoint.protocol());
  state_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  state_->acceptor.bind(endpoint);
  // Listening starts in the constructor, so port() works at once and a client may connect before
  // accept_loop first runs; the kernel queues it.
  state_->acceptor.listen();
  asio::co_spawn(Pavona::Core::io(), accept_loop(state_), asio::detached);
}

// Closing makes the pending operations complete with an error on a later turn of the loop, where
// the coroutines then return. None of them runs inside close(), so `open` does not change during
// this walk.
FakeOrigin::~FakeOrigin() {
  state_->stopped = true;
  boost::system::error_code ignored;
  state_->acceptor.close(ignored);
  for (tcp::socket* socket : state_->open) socket->close(ignored);
}

std::uint16_t FakeOrigin::port() const { return state_->acceptor.local_endpoint().port(); }
int FakeOrigin::connections() const { return state_->connections; }
const std::vector<Recorded>& FakeOrigin::requests() const { return state_->requests; }
const std::string& FakeOrigin::server_name() const { return state_->server_name; }
const std::string& FakeOrigin::protocol() const { return state_->protocol; }
std::uint64_t FakeOrigin::streamed() const { return state_->streamed; }
int FakeOrigin::most_in_flight() const { return state_->most_in_flight; }

}  // namespace HttpClientTest
