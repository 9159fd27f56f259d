/*
 * Gives tests an HTTP/1.1 client that sends bytes exactly as given and reads replies with Beast's
 * parser. The static functions of Client connect a socket of one kind and move it into a
 * StreamClient, the template that implements the interface for TCP, TLS and UNIX-domain streams
 * alike. Both ways of reading share one buffer, so bytes that arrive beyond one reply are kept for
 * the next read on the same client. Each read runs under a deadline, while connecting and sending
 * have none here.
 */
#include "tests/support/http_test_client.hpp"

#include "server/base/core/time.hpp"
#include "server/base/web/iequals.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include <openssl/ssl.h>

#include <chrono>
#include <cstdint>

namespace HttpTest {

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using namespace std::chrono_literals;
using asio::ip::tcp;

// A bound against a hang, not a measure: a reply of tens of megabytes through a relay can take
// seconds on a machine that runs the suite on every core.
constexpr auto kWait = 30s;

// Gives the socket under a TLS stream, or the stream itself when it has no next layer, so that
// reset can close either kind.
template <class Stream>
auto& socket_of(Stream& stream) {
  if constexpr (requires { stream.next_layer(); }) {
    return stream.next_layer();
  } else {
    return stream;
  }
}

template <class Stream>
class StreamClient final : public Client {
 public:
  explicit StreamClient(Stream stream) : stream_(std::move(stream)) {}

  Task<void> send(std::string bytes) override {
    co_await asio::async_write(stream_, asio::buffer(bytes), asio::use_awaitable);
  }

  Task<Reply> read_reply(bool head_request) override {
    auto reading = read_reply_now(head_request);
    co_return co_await Pavona::Core::with_deadline(std::move(reading), Pavona::Core::after(kWait), "reading a reply");
  }

  void reset() override {
    boost::system::error_code ignored;
    auto& socket = socket_of(stream_);
    // Lingering for zero seconds makes close drop unsent data and send a TCP reset instead of the
    // usual orderly end. A TLS client gets here with its inner TCP socket, so it is reset too,
    // without a TLS shutdown. A UNIX-domain socket is just closed.
    if constexpr (std::is_same_v<std::decay_t<decltype(socket)>, tcp::socket>)
      socket.set_option(asio::socket_base::linger(true, 0), ignored);
    socket.close(ignored);
  }

  Task<std::string> read_to_end() override {
    auto reading = read_all_now();
    co_return co_await Pavona::Core::with_deadline(std::move(reading), Pavona::Core::after(kWait),
                                                   "reading to the end");
  }

 private:
  Task<Reply> read_reply_now(bool head_request) {
    http::response_parser<http::string_body> parser;
    // Beast's default limit for a response body is 8 MB, and larger replies would fail to parse;
    // this raises it to 64 MiB.
    parser.body_limit(std::uint64_t{64} * 1024 * 1024);
    // A reply to HEAD may announce a Content-Length without sending a body. Unless the parser is
    // told to skip the body, it would wait for bytes that never come.
    parser.skip(head_request);
    co_await http::async_read(stream_, buffer_, parser, asio::use_awaitable);
    Reply reply;
    reply.chunked = parser.chunked();
    const auto& message = parser.get();
    reply.status = static_cast<int>(message.result_int());
    for (const auto& field : message)
      reply.headers.emplace_back(std::string{field.name_string()}, std::string{field.value()});
    reply.body = message.body();
    co_return reply;
  }

  Task<std::string> read_all_now() {
    // Starts with what an earlier read_reply took from the stream beyond its own reply; those
    // bytes would otherwise be missing from the result.
    std::string out{static_cast<const char*>(buffer_.data().data()), buffer_.size()};
    buffer_.consume(buffer_.size());
    char chunk[4096];
    while (true) {
      auto [ec, n] = co_await stream_.async_read_some(asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
      // Appended before the error is looked at, so bytes that come along with an error are kept.
      // Any error ends the loop, so a reset connection returns what had arrived, just as an
      // orderly close does.
      out.append(chunk, n);
      if (ec) break;
    }
    co_return out;
  }

  Stream stream_;
  boost::beast::flat_buffer buffer_;
};

asio::ssl::context& client_context(const std::string& ca_file) {
  // Built on the first call and shared by all later ones, so the ca_file of the first call holds
  // for the rest of the process.
  static asio::ssl::context context = [&] {
    asio::ssl::context c(asio::ssl::context::tls_client);
    c.load_verify_file(ca_file);
    c.set_verify_mode(asio::ssl::verify_peer);
    return c;
  }();
  return context;
}

}  // namespace

std::optional<std::string> Reply::header(std::string_view name) const {
  // The first field of that name wins, compared without regard to case. A field that is present
  // but empty gives "", not nullopt.
  for (const auto& [key, value] : headers)
    if (Pavona::Web::iequals(key, name)) return value;
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> Reply::fields_but_date() const {
  std::vector<std::pair<std::string, std::string>> fields = headers;
  std::erase_if(fields, [](const auto& field) { return Pavona::Web::iequals(field.first, "Date"); });
  return fields;
}

Task<std::unique_ptr<Client>> Client::tcp(int port, std::string source) {
  tcp::socket socket(co_await asio::this_coro::executor);
  // Binding needs an open socket, so this branch opens it first; port 0 lets the system choose a
  // free one. Without a bind, async_connect opens the socket itself.
  if (source != "127.0.0.1") {
    socket.open(tcp::v4());
    socket.bind(tcp::endpoint(asio::ip::make_address(source), 0));
  }
  co_await socket.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)),
                                asio::use_awaitable);
  co_return std::make_unique<StreamClient<tcp::socket>>(std::move(socket));
}

Task<std::unique_ptr<Client>> Client::tls(int port, std::string ca_file, std::string host) {
  tcp::socket socket(co_await asio::this_coro::executor);
  co_await socket.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)),
                                asio::use_awaitable);
  asio::ssl::stream<tcp::socket> stream(std::move(socket), client_context(ca_file));
  // The server name and the verify callback must both be set before the handshake: the name goes
  // out in the first TLS message, and the callback checks the certificate against host while the
  // handshake runs.
  SSL_set_tlsext_host_name(stream.native_handle(), host.c_str());
  stream.set_verify_callback(asio::ssl::host_name_verification(host));
  co_await stream.async_handshake(asio::ssl::stream_base::client, asio::use_awaitable);
  co_return std::make_unique<StreamClient<asio::ssl::stream<tcp::socket>>>(std::move(stream));
}

Task<std::unique_ptr<Client>> Client::unix_socket(std::string path) {
  asio::local::stream_protocol::socket socket(co_await asio::this_coro::executor);
  co_await socket.async_connect(asio::local::stream_protocol::endpoint(path), asio::use_awaitable);
  co_return std::make_unique<StreamClient<asio::local::stream_protocol::socket>>(std::move(socket));
}

Task<Reply> fetch(int port, std::string method, std::string target, std::string extra_headers) {
  auto client = co_await Client::tcp(port);
  // extra_headers is pasted in as it stands, so each field in it must end with its own \r\n, as in
  // "Accept: text/plain\r\n".
  co_await client->send(method + " " + target + " HTTP/1.1\r\nHost: localhost\r\n" + extra_headers +
                        "Connection: close\r\n\r\n");
  co_return co_await client->read_reply(method == "HEAD");
}

}  // namespace HttpTest
