/*
 * Opens TCP connections, upgrades them to TLS and carries their reads and writes as coroutines
 * with time limits. open_tcp() resolves the host and tries the addresses in turn; start_tls()
 * moves the socket of such a stream into a TLS stream and completes the handshake before returning
 * it. Both kinds share SocketStream, whose operations arm an OpTimer, await Asio and disarm it. On
 * expiry the timer cancels the socket, and expired() tells the resulting error from a real
 * failure. The timer state has no lock, so a stream's coroutines and timer handler must not run at
 * the same time.
 */
#include "server/http_client/detail/socket_stream.hpp"

#include "server/http_client/detail/tls_client_context.hpp"
#include "server/http_client/errors.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <openssl/x509v3.h>
#include <poll.h>

#include <array>
#include <functional>
#include <type_traits>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Pavona::Core::Clock;
using Pavona::Core::Deadline;
using Pavona::Core::Duration;
using Pavona::Core::kNoDeadline;
using Pavona::Core::Task;

namespace Pavona::HttpClient::detail {

namespace {

// Makes awaited calls return their error code in a tuple instead of throwing, so the timer can be
// disarmed and the error translated first.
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
    // Makes the pending handler return at its first check, even if it was already queued when
    // cancel() ran.
    ++state_->generation;
    state_->timer.cancel();
  }
  OpTimer(const OpTimer&) = delete;
  OpTimer& operator=(const OpTimer&) = delete;

  // With a limit of 30 s, a read armed at 0 waits until 30; one armed at 10 moves the deadline to
  // 40 and leaves the timer alone. At 30 the handler sees 40 still ahead and waits again. A
  // deadline earlier than the pending wait needs a new wait at once, or it would be noticed late.
  void arm(Duration limit) {
    State& s = *state_;
    s.expired = false;
    s.deadline = Clock::now() + limit;
    if (!s.waiting || s.deadline < s.waiting_until) wait(state_);
  }
  // Leaves the wait pending, to end quietly when it fires, and keeps expired() readable for the
  // caller that still has to name the error.
  void disarm() { state_->deadline = kNoDeadline; }
  bool expired() const { return state_->expired; }

 private:
  struct State {
    State(const asio::any_io_executor& executor, std::function<void()> f)
        : timer(executor), on_expire(std::move(f)) {}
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
      // Set before the callback cancels, so that the operation it aborts finds expired() true.
      s->expired = true;
      s->deadline = kNoDeadline;
      if (s->on_expire) s->on_expire();
    });
  }

  std::shared_ptr<State> state_;
};

using TlsLayer = asio::ssl::stream<tcp::socket>;

template <class Layer>
class SocketStream final : public Stream {
 public:
  static constexpr bool kTls = std::is_same_v<Layer, TlsLayer>;

  template <class... Args>
  explicit SocketStream(std::shared_ptr<asio::ssl::context> context, Args&&... args)
      : context_(std::move(context)),
        layer_(std::forward<Args>(args)...),
        timer_(layer_.get_executor(), [this] { socket().cancel(); }) {}

  tcp::socket& socket() {
    if constexpr (kTls)
      return layer_.next_layer();
    else
      return layer_;
  }
  Layer& layer() { return layer_; }

  Task<std::size_t> read_some(char* data, std::size_t size) override {
    timer_.arm(within(read_limit_, deadline_));
    auto [ec, n] = co_await layer_.async_read_some(asio::buffer(data, size), kAwait);
    timer_.disarm();
    if (!ec) co_return n;
    // A TLS peer that closes without close_notify: the HTTP framing tells whether the answer
    // was complete.
    if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated) co_return 0;
    fail(ec, "Read timed out", "Error reading socket: ");
  }

  // Sends the two pieces in order as one operation, so one limit covers them together. Both views
  // must stay valid until the write is done.
  Task<void> write(std::string_view first, std::string_view second) override {
    std::array<asio::const_buffer, 2> buffers{asio::buffer(first.data(), first.size()),
                                              asio::buffer(second.data(), second.size())};
    timer_.arm(within(write_limit_, deadline_));
    auto [ec, n] = co_await asio::async_write(layer_, buffers, kAwait);
    timer_.disarm();
    if (ec) fail(ec, "Write timed out", "Error writing to socket: ");
  }

  // Reports whether the connection is open with nothing to read. On a plain socket, readable means
  // unexpected data or a close, and both give false, as does a failed poll. Over TLS the probe may
  // take one byte of real data, so after false the stream may lack that byte.
  bool idle_and_open() override {
    if constexpr (kTls) {
      if (SSL_pending(layer_.native_handle()) > 0) return false;
    }
    pollfd entry{socket().native_handle(), POLLIN, 0};
    if (::poll(&entry, 1, 0) == 0) return true;
    if constexpr (kTls) {
      // A TLS 1.3 server sends its session tickets after the handshake, so a connection that
      // never carried an answer (one prepared ahead, such as a proxy tunnel) has bytes waiting
      // that are no data. A read that may not block takes them; it ends in would_block unless
      // data or the end of the stream came, and then the connection is not idle anyway.
      boost::system::error_code ec;
      socket().non_blocking(true, ec);
      if (ec) return false;
      char probe;
      const std::size_t n = layer_.read_some(asio::buffer(&probe, 1), ec);
      boost::system::error_code ignored;
      socket().non_blocking(false, ignored);
      return n == 0 && ec == asio::error::would_block;
    }
    return false;
  }

  Task<void> handshake(Duration limit, const std::string& host) {
    static_assert(kTls);
    timer_.arm(limit);
    auto [ec] = co_await layer_.async_handshake(asio::ssl::stream_base::client, kAwait);
    timer_.disarm();
    if (!ec) co_return;
    // Checked first, because expiry shows up in ec merely as a cancelled operation.
    if (timer_.expired()) throw TimeoutError("TLS handshake timed out");
    std::string reason = ec.message();
    long verify = SSL_get_verify_result(layer_.native_handle());
    if (verify != X509_V_OK) reason += std::string(" (") + X509_verify_cert_error_string(verify) + ")";
    throw TlsError("TLS handshake with '" + host + "' failed: " + reason);
  }

 private:
  // Tells the two time limits apart: past deadline_ the exchange as a whole ran out, otherwise the
  // limit of this one operation did.
  [[noreturn]] void fail(const boost::system::error_code& ec, const char* timeout,
                         const char* what) {
    if (timer_.expired()) throw TimeoutError(Clock::now() >= deadline_ ? "Exchange timed out" : timeout);
    throw IoError(what + ec.message());
  }

  std::shared_ptr<asio::ssl::context> context_;  // outlives layer_, which refers to it
  Layer layer_;
  // Declared last: it is built from the executor of layer_ and destroyed first, before the socket
  // that its callback cancels.
  OpTimer timer_;
};

using TcpStream = SocketStream<tcp::socket>;
using TlsStream = SocketStream<TlsLayer>;

std::string port_text(std::uint16_t port) { return std::to_string(port); }

template <class Results>
std::vector<tcp::endpoint> endpoints_of(const Results& results) {
  std::vector<tcp::endpoint> out;
  for (const auto& entry : results) out.push_back(entry.endpoint());
  return out;
}

// Finds addresses in up to three steps: an override may replace name and port, then a custom
// resolver answers if one is set, else Asio looks the name up. Messages keep the original host
// even when an override has replaced it.
Task<std::vector<tcp::endpoint>> resolve(const std::string& host, std::uint16_t port,
                                         const ConnectOptions& options) {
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
      // This only parses: the resolver has to return address literals, and a host name here is an
      // error.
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

Task<std::unique_ptr<Stream>> open_tcp(std::string host, std::uint16_t port,
                                       ConnectOptions options) {
  std::vector<tcp::endpoint> endpoints = co_await resolve(host, port, options);
  if (endpoints.empty())
    throw ResolveError("Hostname lookup for " + host + " failed: No address found");

  auto executor = co_await asio::this_coro::executor;
  tcp::socket socket(executor);
  boost::system::error_code last_error;
  bool timed_out = false;
  // Each address gets a newly opened socket and its own timer. timed_out and last_error describe
  // the latest attempt only: if the first address times out and the second refuses, the caller
  // gets a ConnectError with the refusal.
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
      co_return std::make_unique<TcpStream>(nullptr, std::move(socket));
    }
    timed_out = timer.expired();
    last_error = ec;
  }
  if (timed_out) throw TimeoutError("Connect timed out");
  throw ConnectError("Error connecting to '" + host + ":" + port_text(port) +
                     "': " + last_error.message());
}

// Takes over the TCP stream: its socket moves into the new one, and the emptied shell is
// destroyed. The name to check must be set before the handshake, during which OpenSSL compares it
// with the certificate.
Task<std::unique_ptr<Stream>> start_tls(std::unique_ptr<Stream> tcp, std::string host,
                                        std::string extra_ca_file, Duration limit) {
  auto* plain = dynamic_cast<TcpStream*>(tcp.get());
  if (!plain) throw std::logic_error("start_tls needs a TCP stream");
  auto context = client_tls_context(extra_ca_file);
  auto tls = std::make_unique<TlsStream>(context, std::move(plain->socket()), *context);
  tcp.reset();

  while (!host.empty() && host.back() == '.') host.pop_back();
  SSL* ssl = tls->layer().native_handle();
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  // With this flag "*.example.com" can still match, but "w*.example.com" does not.
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  boost::system::error_code not_ip;
  // Used only as a test: an address literal parses and is checked against the certificate's IP
  // entries, while anything else fails to parse and is checked as a host name.
  asio::ip::make_address(host, not_ip);
  int ok = 0;
  if (not_ip) {
    // Server names are host names only; an address literal is never sent as one.
    SSL_set_tlsext_host_name(ssl, host.c_str());
    ok = X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
  } else {
    ok = X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
  }
  // Without a name to compare, a certificate issued for another host would go unnoticed, so the
  // handshake is not started.
  if (ok != 1) throw TlsError("TLS handshake with '" + host + "' failed: cannot check this name");
  co_await tls->handshake(limit, host);
  co_return tls;
}

}  // namespace Pavona::HttpClient::detail
