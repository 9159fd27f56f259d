/*
 * Plays the proxy's side of one SOCKS5 handshake from a script. The constructor listens and spawns
 * run, which accepts a single client and goes through greeting, optional password message and
 * connect request, each read by take and answered by reply. A message is stored in the shared
 * State only once it is complete, and the first failed step ends the coroutine.
 */
#include "tests/server/platform/http_client/fake_socks.hpp"

#include "server/base/core/loop.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Pavona::Core::Task;

namespace HttpClientTest {

namespace {
constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);
}

struct FakeSocks::State {
  explicit State(SocksScript s) : script(std::move(s)), acceptor(Pavona::Core::io()) {}
  SocksScript script;
  tcp::acceptor acceptor;
  // Kept here and not in the coroutine, so the connection stays open after run has ended, until
  // the destructor closes it or an empty reply does.
  std::optional<tcp::socket> socket;
  std::string greeting, auth, connect;
};

namespace {

using State = FakeSocks::State;

// Appends `n` bytes read from the socket to `out`; false when the client went away.
Task<bool> take(tcp::socket& socket, std::string& out, std::size_t n) {
  // Read into a separate string, so a short read leaves `out` as it was.
  std::string part(n, '\0');
  auto [ec, got] = co_await asio::async_read(socket, asio::buffer(part), kAwait);
  if (ec) co_return false;
  out += part;
  co_return true;
}

Task<bool> reply(tcp::socket& socket, const std::string& bytes) {
  // Returning false after closing makes run stop at this step.
  if (bytes.empty()) {
    boost::system::error_code ignored;
    socket.close(ignored);
    co_return false;
  }
  auto [ec, n] = co_await asio::async_write(socket, asio::buffer(bytes), kAwait);
  co_return !ec;
}

Task<void> run(std::shared_ptr<State> state) {
  auto [ec, accepted] = co_await state->acceptor.async_accept(kAwait);
  if (ec) co_return;
  tcp::socket& socket = state->socket.emplace(std::move(accepted));

  std::string greeting;
  bool ok = co_await take(socket, greeting, 2);
  // The second byte counts the methods that follow: after 05 01, one more byte is read. The cast
  // keeps counts above 127 from turning negative where char is signed.
  if (ok) ok = co_await take(socket, greeting, static_cast<unsigned char>(greeting[1]));
  if (!ok) co_return;
  state->greeting = greeting;
  ok = co_await reply(socket, state->script.method_reply);
  if (!ok) co_return;

  // The password step depends on the scripted choice, not on what the client offered.
  if (state->script.method_reply.size() == 2 && state->script.method_reply[1] == '\x02') {
    std::string auth;
    ok = co_await take(socket, auth, 2);
    // The extra byte is the password's length, which then is auth.back(). For the name `user` this
    // reads 4 + 1 bytes, and the next line reads the password.
    if (ok) ok = co_await take(socket, auth, static_cast<unsigned char>(auth[1]) + 1u);
    if (ok) ok = co_await take(socket, auth, static_cast<unsigned char>(auth.back()));
    if (!ok) co_return;
    state->auth = auth;
    ok = co_await reply(socket, state->script.auth_reply);
    if (!ok) co_return;
  }

  std::string request;
  ok = co_await take(socket, request, 4);
  if (!ok) co_return;
  // The fourth byte gives the address type and so the length of the rest: 4 or 16 address bytes
  // plus 2 for the port. Any other type is read as a name with a length byte in front, so `a.test`
  // takes 6 + 2 bytes after it.
  switch (request[3]) {
    case 0x01: ok = co_await take(socket, request, 4 + 2); break;
    case 0x04: ok = co_await take(socket, request, 16 + 2); break;
    default:
      ok = co_await take(socket, request, 1);
      if (ok) ok = co_await take(socket, request, static_cast<unsigned char>(request.back()) + 2u);
  }
  if (!ok) co_return;
  state->connect = request;
  co_await reply(socket, state->script.connect_reply);
}

}  // namespace

FakeSocks::FakeSocks(SocksScript script) : state_(std::make_shared<State>(std::move(script))) {
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  state_->acceptor.open(endpoint.protocol());
  state_->acceptor.bind(endpoint);
  state_->acceptor.listen();
  asio::co_spawn(Pavona::Core::io(), run(state_), asio::detached);
}

// An accept or read still pending completes with an error, and run returns while its own
// shared_ptr keeps the State alive.
FakeSocks::~FakeSocks() {
  boost::system::error_code ignored;
  state_->acceptor.close(ignored);
  if (state_->socket) state_->socket->close(ignored);
}

std::uint16_t FakeSocks::port() const { return state_->acceptor.local_endpoint().port(); }
const std::string& FakeSocks::greeting() const { return state_->greeting; }
const std::string& FakeSocks::auth() const { return state_->auth; }
const std::string& FakeSocks::connect() const { return state_->connect; }

}  // namespace HttpClientTest
