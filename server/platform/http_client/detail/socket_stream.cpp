#include "server/platform/http_client/detail/socket_stream.hpp"

#include "server/base/core/blocking.hpp"
#include "server/platform/http_client/detail/tls_client_context.hpp"
#include "server/platform/http_client/errors.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <functional>
#include <memory>
#include <utility>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Pavona::Core::Clock;
using Pavona::Core::Deadline;
using Pavona::Core::Duration;
using Pavona::Core::kNoDeadline;
using Pavona::Core::Task;

namespace Pavona::HttpClient::detail {

namespace {

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);

// Bounds one operation at a time. A timer per operation would be re-armed on every read of a
// long body; this one moves a deadline instead and lets the single pending wait catch up when
// it fires, so a busy stream touches the timer about once per time limit.
class OpTimer {
 public:
  OpTimer(const asio::any_io_executor& executor, std::function<void()> on_expire)
      : state_(std::make_shared<State>(executor, std::move(on_expire))) {}
  ~OpTimer() {
    // A wait still pending holds the state; it must find nothing left to cancel.
    state_->on_expire = nullptr;
    ++state_->generation;
    state_->timer.cancel();
  }
  OpTimer(const OpTimer&) = delete;
  OpTimer& operator=(const OpTimer&) = delete;

  void arm(Duration limit) {
    State& s = *state_;
    s.expired = false;
    s.deadline = Clock::now() + limit;
    if (!s.waiting || s.deadline < s.waiting_until) wait(state_);
  }
  void disarm() { state_->deadline = kNoDeadline; }
  bool expired() const { return state_->expired; }

 private:
  struct State {
    State(const asio::any_io_executor& executor, std::function<void()> f) : timer(executor), on_expire(std::move(f)) {}
    asio::steady_timer timer;
    std::function<void()> on_expire;
    Deadline deadline = kNoDeadline;
    Deadline waiting_until = kNoDeadline;
    std::uint64_t generation = 0;
    bool waiting = false;
    bool expired = false;
  };

  static void wait(const std::shared_ptr<State>& s) {
    const std::uint64_t generation = ++s->generation;  // a replaced wait ends as a no-op
    s->waiting = true;
    s->waiting_until = s->deadline;
    s->timer.expires_at(s->deadline);
    s->timer.async_wait([s, generation](const boost::system::error_code&) {
      if (generation != s->generation) return;
      s->waiting = false;
      if (s->deadline == kNoDeadline) return;
      if (Clock::now() < s->deadline) return wait(s);
      s->expired = true;
      s->deadline = kNoDeadline;
      if (s->on_expire) s->on_expire();
    });
  }

  std::shared_ptr<State> state_;
};

[[noreturn]] void fail(const OpTimer& timer, Deadline deadline, const boost::system::error_code& ec,
                       const char* timeout, const char* what) {
  if (timer.expired()) throw TimeoutError(Clock::now() >= deadline ? "Exchange timed out" : timeout);
  throw IoError(what + ec.message());
}

void quick_ack(tcp::socket& socket) {
  const int on = 1;
  ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

class TcpStream final : public Stream {
 public:
  explicit TcpStream(tcp::socket socket)
      : socket_(std::move(socket)), timer_(socket_.get_executor(), [this] { socket_.cancel(); }) {}

  tcp::socket& socket() { return socket_; }

  Task<std::size_t> read_some(char* data, std::size_t size) override {
    timer_.arm(within(read_limit_, deadline_));
    auto [ec, n] = co_await socket_.async_read_some(asio::buffer(data, size), kAwait);
    timer_.disarm();
    if (!ec) co_return n;
    if (ec == asio::error::eof) co_return 0;
    fail(timer_, deadline_, ec, "Read timed out", "Error reading socket: ");
  }

  Task<void> write(std::string_view first, std::string_view second) override {
    std::array<asio::const_buffer, 2> buffers{asio::buffer(first.data(), first.size()),
                                              asio::buffer(second.data(), second.size())};
    timer_.arm(within(write_limit_, deadline_));
    auto [ec, n] = co_await asio::async_write(socket_, buffers, kAwait);
    timer_.disarm();
    if (ec) fail(timer_, deadline_, ec, "Write timed out", "Error writing to socket: ");
  }

  bool idle_and_open() override {
    pollfd entry{socket_.native_handle(), POLLIN, 0};
    return ::poll(&entry, 1, 0) == 0;
  }

  void acknowledge_now() override { quick_ack(socket_); }

 private:
  tcp::socket socket_;
  OpTimer timer_;
};

// TLS over a TCP socket, with OpenSSL fed through a BIO pair of our own. Ciphertext is
// received straight into the pair, up to kTlsInput bytes per system call, and a read takes
// as many records as the caller's buffer holds; Asio's TLS stream receives and decrypts one
// record of at most 16 KiB per operation, with a copy between its buffers.
class TlsStream final : public Stream {
 public:
  // As much as a response reader takes at once.
  static constexpr int kTlsInput = 32 * 1024;
  // Requests only: a large one leaves in several sends.
  static constexpr int kTlsOutput = 17 * 1024;

  TlsStream(std::shared_ptr<asio::ssl::context> context, tcp::socket socket)
      : context_(std::move(context)),
        socket_(std::move(socket)),
        timer_(socket_.get_executor(), [this] { socket_.cancel(); }) {
    ssl_ = SSL_new(context_->native_handle());
    BIO* inner = nullptr;
    if (!ssl_ || BIO_new_bio_pair(&inner, kTlsOutput, &outer_, kTlsInput) != 1) {
      SSL_free(ssl_);
      throw TlsError("Cannot set up a TLS connection");
    }
    SSL_set_bio(ssl_, inner, inner);
    SSL_set_mode(ssl_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_RELEASE_BUFFERS);
    SSL_set_connect_state(ssl_);
  }
  ~TlsStream() override {
    SSL_free(ssl_);
    BIO_free(outer_);
  }
  TlsStream(const TlsStream&) = delete;
  TlsStream& operator=(const TlsStream&) = delete;

  SSL* ssl() { return ssl_; }

  Task<std::size_t> read_some(char* data, std::size_t size) override {
    timer_.arm(within(read_limit_, deadline_));
    std::size_t total = 0;
    while (total < size) {
      ERR_clear_error();
      std::size_t n = 0;
      if (SSL_read_ex(ssl_, data + total, size - total, &n) == 1) {
        total += n;
        continue;
      }
      const int status = SSL_get_error(ssl_, 0);
      if (BIO_ctrl_pending(outer_) > 0) co_await send_output("Read timed out", "Error reading socket: ");
      if (status == SSL_ERROR_WANT_WRITE) continue;
      // A peer that closes, with close_notify or without: the HTTP framing tells whether the
      // answer was complete.
      if (status == SSL_ERROR_ZERO_RETURN) break;
      if (status != SSL_ERROR_WANT_READ) fail_tls(status, "Error reading socket: ");
      if (total > 0) break;
      const boost::system::error_code ec = co_await receive();
      if (ec == asio::error::eof) break;
      if (ec) fail_io(ec, "Read timed out", "Error reading socket: ");
    }
    timer_.disarm();
    co_return total;
  }

  Task<void> write(std::string_view first, std::string_view second) override {
    timer_.arm(within(write_limit_, deadline_));
    for (std::string_view piece : {first, second}) {
      while (!piece.empty()) {
        ERR_clear_error();
        std::size_t n = 0;
        if (SSL_write_ex(ssl_, piece.data(), piece.size(), &n) == 1) {
          piece.remove_prefix(n);
          continue;
        }
        const int status = SSL_get_error(ssl_, 0);
        if (status != SSL_ERROR_WANT_WRITE && status != SSL_ERROR_WANT_READ)
          fail_tls(status, "Error writing to socket: ");
        co_await send_output("Write timed out", "Error writing to socket: ");
        if (status == SSL_ERROR_WANT_READ) {
          // A TLS 1.2 peer renegotiating: its answer must come in before more can be sent.
          const boost::system::error_code ec = co_await receive();
          if (ec) fail_io(ec, "Write timed out", "Error writing to socket: ");
        }
      }
    }
    co_await send_output("Write timed out", "Error writing to socket: ");
    timer_.disarm();
  }

  bool idle_and_open() override {
    // A TLS 1.3 server sends its session tickets after the handshake, so a connection that
    // never carried an answer (one prepared ahead, such as a proxy tunnel) has bytes waiting
    // that are no data. Reads that may not block take them; data or the end of the stream
    // means the connection is not idle.
    while (true) {
      ERR_clear_error();
      char probe;
      std::size_t n = 0;
      if (SSL_read_ex(ssl_, &probe, 1, &n) == 1) return false;
      if (SSL_get_error(ssl_, 0) != SSL_ERROR_WANT_READ) return false;
      pollfd entry{socket_.native_handle(), POLLIN, 0};
      if (::poll(&entry, 1, 0) == 0) return true;
      char* space = nullptr;
      const int room = BIO_nwrite0(outer_, &space);
      if (room <= 0) return false;
      const ssize_t got = ::recv(socket_.native_handle(), space, static_cast<std::size_t>(room), MSG_DONTWAIT);
      if (got <= 0) return false;
      BIO_nwrite(outer_, &space, static_cast<int>(got));
    }
  }

  void acknowledge_now() override { quick_ack(socket_); }

  Task<void> handshake(Duration limit, const std::string& host) {
    timer_.arm(limit);
    std::string failure;
    while (failure.empty()) {
      // Each step on the blocking pool: a step's key exchange and certificate checks take a
      // millisecond or more of the loop's time. The step uses only this connection's TLS state
      // and its in-memory pair, which the loop leaves alone until the step is back (the socket
      // is read and written here, between steps), and the context, which OpenSSL shares
      // between threads. The error queue is the thread's own: the step reads what it needs of
      // it and leaves it empty.
      // The step holds references of its own to the TLS state and the pair's outer half: a
      // stream dropped while its step runs or waits (the server ending) must not free either
      // under it.
      SSL_up_ref(ssl_);
      BIO_up_ref(outer_);
      auto step = [held = std::shared_ptr<SSL>(ssl_, SSL_free), pair = std::shared_ptr<BIO>(outer_, BIO_free)] {
        SSL* ssl = held.get();
        ERR_clear_error();
        const int result = SSL_do_handshake(ssl);
        const int status = result == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl, result);
        const unsigned long error = status == SSL_ERROR_SSL ? ERR_peek_error() : 0;
        ERR_clear_error();
        return std::pair<int, unsigned long>(status, error);
      };
      // Named before the co_await: g++ 12 destroys a temporary made inside one twice.
      Task<std::pair<int, unsigned long>> stepping = Core::run_blocking(step);
      const auto [status, error] = co_await std::move(stepping);
      boost::system::error_code ec = co_await send_pending();
      if (!ec && status == SSL_ERROR_NONE) break;
      if (!ec && status == SSL_ERROR_WANT_READ) ec = co_await receive();
      if (ec == asio::error::eof) ec = asio::ssl::error::stream_truncated;
      if (ec) {
        if (timer_.expired()) throw TimeoutError("TLS handshake timed out");
        failure = ec.message();
      } else if (status != SSL_ERROR_WANT_READ && status != SSL_ERROR_WANT_WRITE) {
        failure = error ? boost::system::error_code(static_cast<int>(error), asio::error::get_ssl_category()).message()
                        : "TLS handshake failed";
      }
    }
    timer_.disarm();
    if (failure.empty()) co_return;
    long verify = SSL_get_verify_result(ssl_);
    if (verify != X509_V_OK) failure += std::string(" (") + X509_verify_cert_error_string(verify) + ")";
    throw TlsError("TLS handshake with '" + host + "' failed: " + failure);
  }

 private:
  // Receives what the socket has into the pair. An error code for a failure or the end of
  // the stream.
  Task<boost::system::error_code> receive() {
    char* space = nullptr;
    const int room = BIO_nwrite0(outer_, &space);
    if (room <= 0) co_return asio::error::no_buffer_space;
    auto [ec, n] = co_await socket_.async_read_some(asio::buffer(space, static_cast<std::size_t>(room)), kAwait);
    if (ec) co_return ec;
    BIO_nwrite(outer_, &space, static_cast<int>(n));
    co_return boost::system::error_code{};
  }

  // Sends what OpenSSL has written into the pair.
  Task<boost::system::error_code> send_pending() {
    while (true) {
      char* data = nullptr;
      const int pending = BIO_nread0(outer_, &data);
      if (pending <= 0) co_return boost::system::error_code{};
      auto [ec, n] = co_await asio::async_write(socket_, asio::buffer(data, static_cast<std::size_t>(pending)), kAwait);
      if (ec) co_return ec;
      BIO_nread(outer_, &data, static_cast<int>(n));
    }
  }

  Task<void> send_output(const char* timeout, const char* what) {
    const boost::system::error_code ec = co_await send_pending();
    if (ec) fail_io(ec, timeout, what);
  }

  [[noreturn]] void fail_io(const boost::system::error_code& ec, const char* timeout, const char* what) {
    timer_.disarm();
    fail(timer_, deadline_, ec, timeout, what);
  }

  [[noreturn]] void fail_tls(int status, const char* what) {
    timer_.disarm();
    const unsigned long error = ERR_peek_error();
    if (status == SSL_ERROR_SSL && error != 0)
      throw IoError(what +
                    boost::system::error_code(static_cast<int>(error), asio::error::get_ssl_category()).message());
    throw IoError(std::string(what) + "TLS failure");
  }

  std::shared_ptr<asio::ssl::context> context_;  // outlives ssl_, made from it
  tcp::socket socket_;
  OpTimer timer_;
  SSL* ssl_ = nullptr;
  BIO* outer_ = nullptr;  // our end of the pair; OpenSSL owns the other through ssl_
};

std::string port_text(std::uint16_t port) { return std::to_string(port); }

template <class Results>
std::vector<tcp::endpoint> endpoints_of(const Results& results) {
  std::vector<tcp::endpoint> out;
  for (const auto& entry : results) out.push_back(entry.endpoint());
  return out;
}

Task<std::vector<tcp::endpoint>> resolve(const std::string& host, std::uint16_t port, const ConnectOptions& options) {
  std::string name = host;
  if (options.overrides) {
    std::string_view bare = host;
    while (!bare.empty() && bare.back() == '.') bare.remove_suffix(1);
    if (auto target = options.overrides->lookup(bare, port)) {
      name = target->address;
      port = target->port;
    }
  }
  if (options.resolver && *options.resolver) {
    auto lookup = (*options.resolver)(name, port, options.family);
    std::vector<Net::Endpoint> found = co_await std::move(lookup);
    std::vector<tcp::endpoint> out;
    for (const auto& e : found) {
      boost::system::error_code ec;
      auto address = asio::ip::make_address(e.address, ec);
      if (ec) throw ConnectError("Hostname lookup for " + host + " failed: " + ec.message());
      out.emplace_back(address, e.port);
    }
    co_return out;
  }

  auto executor = co_await asio::this_coro::executor;
  tcp::resolver resolver(executor);
  // The lookup runs on Asio's resolver thread; cancelling it releases this coroutine at once.
  OpTimer timer(executor, [&resolver] { resolver.cancel(); });
  const auto flags = tcp::resolver::numeric_service;
  const std::string service = port_text(port);
  boost::system::error_code error;
  std::vector<tcp::endpoint> out;
  timer.arm(within(options.dns, options.deadline));
  if (options.family == Family::IPv4) {
    auto [ec, results] = co_await resolver.async_resolve(tcp::v4(), name, service, flags, kAwait);
    error = ec;
    out = endpoints_of(results);
  } else if (options.family == Family::IPv6) {
    auto [ec, results] = co_await resolver.async_resolve(tcp::v6(), name, service, flags, kAwait);
    error = ec;
    out = endpoints_of(results);
  } else {
    auto [ec, results] = co_await resolver.async_resolve(name, service, flags, kAwait);
    error = ec;
    out = endpoints_of(results);
  }
  timer.disarm();
  if (timer.expired()) throw TimeoutError("Hostname lookup for " + host + " timed out");
  if (error) throw ResolveError("Hostname lookup for " + host + " failed: " + error.message());
  co_return out;
}

}  // namespace

Task<std::unique_ptr<Stream>> open_tcp(std::string host, std::uint16_t port, ConnectOptions options) {
  std::vector<tcp::endpoint> endpoints = co_await resolve(host, port, options);
  if (endpoints.empty()) throw ResolveError("Hostname lookup for " + host + " failed: No address found");

  auto executor = co_await asio::this_coro::executor;
  tcp::socket socket(executor);
  boost::system::error_code last_error;
  bool timed_out = false;
  for (const auto& endpoint : endpoints) {
    boost::system::error_code ignored;
    socket.close(ignored);
    socket.open(endpoint.protocol(), last_error);
    if (last_error) {
      timed_out = false;
      continue;
    }
    OpTimer timer(executor, [&socket] { socket.cancel(); });
    timer.arm(within(options.connect, options.deadline));
    auto [ec] = co_await socket.async_connect(endpoint, kAwait);
    timer.disarm();
    if (!ec) {
      socket.set_option(tcp::no_delay(true), ignored);
      co_return std::make_unique<TcpStream>(std::move(socket));
    }
    timed_out = timer.expired();
    last_error = ec;
  }
  if (timed_out) throw TimeoutError("Connect timed out");
  throw ConnectError("Error connecting to '" + host + ":" + port_text(port) + "': " + last_error.message());
}

Task<std::unique_ptr<Stream>> start_tls(std::unique_ptr<Stream> tcp, std::string host, std::string extra_ca_file,
                                        Duration limit) {
  auto* plain = dynamic_cast<TcpStream*>(tcp.get());
  if (!plain) throw std::logic_error("start_tls needs a TCP stream");
  std::shared_ptr<asio::ssl::context> context = made_client_tls_context(extra_ca_file);
  if (!context) {
    // Reading the system's trust store takes tens of milliseconds: the first connection has
    // it read on the blocking pool. The map of contexts is guarded by a lock, and a context
    // is only read once made, so the loop may use what the pool's thread made.
    auto make = [&extra_ca_file] { return client_tls_context(extra_ca_file); };
    context = co_await Core::run_blocking(std::move(make));
  }
  auto tls = std::make_unique<TlsStream>(context, std::move(plain->socket()));
  tcp.reset();

  while (!host.empty() && host.back() == '.') host.pop_back();
  SSL* ssl = tls->ssl();
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  boost::system::error_code not_ip;
  asio::ip::make_address(host, not_ip);
  int ok = 0;
  if (not_ip) {
    // Server names are host names only; an address literal is never sent as one.
    SSL_set_tlsext_host_name(ssl, host.c_str());
    ok = X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
  } else {
    ok = X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
  }
  if (ok != 1) throw TlsError("TLS handshake with '" + host + "' failed: cannot check this name");
  co_await tls->handshake(limit, host);
  co_return tls;
}

}  // namespace Pavona::HttpClient::detail
