/*
 * Runs HTTP/1.1 requests over one kept connection. exec validates and serialises the request once,
 * opens a stream if none is usable, writes, and returns as soon as the answer's head is read;
 * in_exchange stays set while a body is still due. drop resets stream, reader and that flag
 * together, and every failure path after the connection is open goes through it. An exchange
 * number moves on with each exec, close and configure_proxy, so an earlier exchange no longer
 * matches the current one.
 */
#include "server/platform/http_client/client.hpp"

#include "server/platform/http_client/detail/client_state.hpp"
#include "server/platform/http_client/detail/socket_stream.hpp"
#include "server/platform/http_client/detail/tunnel.hpp"
#include "server/platform/http_client/errors.hpp"

namespace Pavona::HttpClient {

namespace {

// Small bodies go out in the same write (and TLS record) as the head.
constexpr std::size_t kInlineBody = std::size_t{16} * 1024;

// Allows letters, '-' and '_' only, so a space or line break cannot split the request line.
bool valid_method(std::string_view method) {
  if (method.empty()) return false;
  for (char c : method)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_')) return false;
  return true;
}

// Refuses spaces and control characters, CR and LF among them. Bytes from 0x80 up pass.
bool valid_target(std::string_view target) {
  if (target.empty()) return false;
  for (char c : target) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f) return false;
  }
  return true;
}

// Brackets come off before the character check, which would refuse them: "[::1]" becomes "::1",
// while "[]" becomes empty and is rejected. A colon is allowed because IPv6 addresses contain it.
std::string checked_host(std::string host) {
// g++ 12 at -O3 takes the inlined std::string below for uninitialized.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
#pragma GCC diagnostic pop
  if (host.empty()) throw RequestError("Empty host name");
  for (char c : host) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f || std::string_view("/?#@[]\\").find(c) != std::string_view::npos)
      throw RequestError("Invalid host name: " + host);
  }
  return host;
}

}  // namespace

Client::Client(std::string host, std::uint16_t port, bool tls, const Net::HostOverrides& overrides)
    : state_(std::make_unique<ClientState>()) {
  state_->host = checked_host(std::move(host));
  state_->port = port;
  state_->tls = tls;
  state_->overrides = &overrides;
  state_->host_header = detail::authority(state_->host, port);
  // The scheme's default port is left out of the Host header: "example.org:443" becomes
  // "example.org" with TLS, while port 8443 stays. rfind finds the colon before the port even when
  // the address has colons of its own.
  if (port == (tls ? 443 : 80)) state_->host_header.erase(state_->host_header.rfind(':'));
}

// Defaulted here, where ClientState is a complete type, because unique_ptr needs that to delete
// it.
Client::~Client() = default;
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;

const std::string& Client::host() const { return state_->host; }
std::uint16_t Client::port() const { return state_->port; }
bool Client::tls() const { return state_->tls; }
Family Client::family() const { return state_->family; }
void Client::set_family(Family family) { state_->family = family; }
Timeouts& Client::timeouts() { return state_->timeouts; }
void Client::before_request(BeforeRequest callback) { state_->callbacks.push_back(std::move(callback)); }
void Client::set_resolver(Resolver resolver) { state_->resolver = std::move(resolver); }
bool Client::connected() const { return state_->stream != nullptr; }

void Client::close() {
  ++state_->exchange;
  state_->drop();
}

void Client::close_idle() {
  close();
  state_->reader.release();
}

Pavona::Core::Task<Response> Client::exec(Request& request) {
  ClientState& s = *state_;
  ++s.exchange;
  s.failed = false;
  // Set once before the loop, so a second attempt shares the same time budget.
  s.deadline = detail::deadline_after(s.timeouts.exchange);
  // Also outside the loop: callbacks run once per exec, and a retry sends the same head and body
  // again.
  s.prepare(request);
  const bool head_request = request.method == "HEAD";
  for (int attempt = 0;; ++attempt) {
    // An unfinished answer would leave its remaining bytes in front of the next one, so such a
    // connection is replaced, as is one that is no longer idle and open.
    if (s.stream && (s.in_exchange || !s.stream->idle_and_open())) s.drop();
    const bool reused = s.stream != nullptr;
    // Opening stands outside the try block, so a failed connect goes to the caller without a
    // retry.
    if (!reused) co_await s.open();
    bool retry = false;
    try {
      co_await s.send(head_request);
    } catch (const TimeoutError&) {
      // A time-out is not retried, even on a reused connection.
      s.drop();
      throw;
    } catch (const Error&) {
      // A kept-alive connection that the peer closed just before the request: nothing of an
      // answer arrived, so the request can go out again on a new connection.
      retry = reused && attempt == 0 && !s.reader.received_any();
      // Must follow the received_any test above, since drop resets the reader.
      s.drop();
      if (!retry) throw;
    } catch (...) {
      s.drop();
      throw;
    }
    if (!retry) break;
  }
  // An answer whose body is already complete at this point ends its exchange now, which frees the
  // connection for the next request.
  if (s.reader.body_done()) s.finish_exchange();
  co_return s.response();
}

Pavona::Core::Task<void> Client::configure_proxy(std::optional<ProxySettings> proxy) {
  if (!proxy) co_return;
  ClientState& s = *state_;
  const ProxyKind kind = proxy_kind(proxy->type);
  // Checked before anything is assigned, so a refused port leaves the earlier proxy settings in
  // place.
  if (proxy->port < 1 || proxy->port > 65535)
    throw ProxyError("Invalid http_proxy.port " + std::to_string(proxy->port));
  s.proxy_kind = kind;
  s.proxy = std::move(*proxy);
  // Cleared first, so that values from an earlier proxy do not reach requests sent through a new
  // one.
  s.absolute_prefix.clear();
  s.proxy_authorization.clear();
  // Only this combination has no tunnel to carry the destination, so each request names it in its
  // target and carries the credentials itself.
  if (s.proxy_kind == ProxyKind::Http && !s.tls) {
    const Net::Endpoint target = detail::tunnel_target(s.host, s.port, s.overrides);
    s.absolute_prefix = "http://" + detail::authority(target.address, target.port);
    if (s.proxy->user && s.proxy->password)
      s.proxy_authorization = basic_authorization(*s.proxy->user, *s.proxy->password);
  }
  ++s.exchange;
  s.drop();
  s.deadline = detail::deadline_after(s.timeouts.exchange);
  co_await s.open();
}

Pavona::Core::Task<void> ClientState::open() {
  detail::ConnectOptions options{family, timeouts.dns, timeouts.connect, overrides, &resolver, deadline};
  reader.reset();
  std::unique_ptr<detail::Stream> opened;
  if (proxy) {
    detail::TunnelRequest tunnel{*proxy, proxy_kind, host, port, tls, options, timeouts.read, timeouts.write};
    std::unique_ptr<detail::Stream> through = co_await detail::open_tunnel(tunnel, reader);
    opened = std::move(through);
  } else {
    std::unique_ptr<detail::Stream> direct = co_await detail::open_tcp(host, port, options);
    opened = std::move(direct);
  }
  if (tls) {
    std::unique_ptr<detail::Stream> secured = co_await detail::start_tls(
        std::move(opened), host, overrides->extra_ca_file(), detail::within(timeouts.connect, deadline));
    opened = std::move(secured);
  }
  // Assigned last: if any step above throws, stream is not set to a half-opened connection.
  stream = std::move(opened);
}

void ClientState::drop() {
  stream.reset();
  reader.reset();
  in_exchange = false;
}

void ClientState::finish_exchange() {
  in_exchange = false;
  if (!reader.reusable()) drop();
}

void ClientState::abandon() {
  // Stays set until the next exec clears it.
  failed = true;
  drop();
}

void ClientState::prepare(Request& request) {
  request.headers.set_default("Host", host_header);
  request.headers.set_default("User-Agent", kDefaultUserAgent);
  request.headers.set_default("Accept-Encoding", "gzip, deflate");
  // Callbacks run before the checks below, so a method or target they change is validated too.
  for (const auto& callback : callbacks) callback(request);
  if (!valid_method(request.method)) throw RequestError("Invalid HTTP method: " + request.method);
  if (!valid_target(request.target)) throw RequestError("Invalid request target");

  head.clear();
  head.append(request.method).append(" ");
  // Only a target starting with '/' gets the proxy prefix; any other form is sent as it stands.
  if (request.target.front() == '/') head.append(absolute_prefix);
  head.append(request.target).append(" HTTP/1.1\r\n");
  for (const auto& field : request.headers) {
    // The framing is the client's to state; a caller's own could contradict the body.
    if (Web::iequals(field.name, "Content-Length") || Web::iequals(field.name, "Transfer-Encoding")) continue;
    head.append(field.name).append(": ").append(field.value).append("\r\n");
  }
  const std::string_view method = request.method;
  // An empty POST, PUT or PATCH states a length of 0, while an empty GET sends no such field.
  if (!request.body.empty() || method == "POST" || method == "PUT" || method == "PATCH")
    head.append("Content-Length: ").append(std::to_string(request.body.size())).append("\r\n");
  if (!proxy_authorization.empty()) head.append("Proxy-Authorization: ").append(proxy_authorization).append("\r\n");
  head.append("\r\n");
  body = request.body;
  if (body.size() <= kInlineBody) {
    head.append(body);
    // Emptied because the bytes are now part of head; otherwise send would write them twice. A
    // body of 16384 bytes is still inlined, one of 16385 is not.
    body = {};
  }
}

Pavona::Core::Task<void> ClientState::send(bool head_request) {
  // Set before the first write, so an exchange that stops midway is recognised by the next exec,
  // which then drops the connection.
  in_exchange = true;
  stream->set_limits(timeouts.read, timeouts.write);
  stream->set_deadline(deadline);
  reader.begin_answer();
  co_await stream->write(head, body);
  co_await reader.read_head(*stream, head_request);
}

}  // namespace Pavona::HttpClient
