#include "tests/support/fake_media/fake_media.hpp"

#include "server/base/addresses/outside_addresses.hpp"
#include "server/base/web/iequals.hpp"
#include "server/base/web/query_params.hpp"
#include "server/platform/http_client/errors.hpp"
#include "tests/support/test_ca.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace TestSupport {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using Stream = asio::ssl::stream<tcp::socket>;

namespace {

// Awaited operations give back their error code as a value instead of throwing, so a client that
// hangs up is an ordinary result to check.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
// Media bodies are made and written in pieces of this size, so a large resource is never held in
// memory as one response.
constexpr std::size_t kPiece = std::size_t{64} * 1024;

// The names the certificate covers; hosts() and add_host stay inside them.
const std::vector<std::string>& certificate_names() {
  using namespace Pavona::Addresses;
  // A "*." name stands for exactly one label, so a host added under such a domain may have only
  // one label in front of it.
  static const std::vector<std::string> names = {"*." + std::string(kPlatformMediaDomain),
                                                 std::string(kPlatformAlternativeMediaHost),
                                                 "*." + std::string(kPlatformImageDomain),
                                                 "*.ggpht.com",
                                                 "*.googleusercontent.com",
                                                 std::string(kPlatformWebHost),
                                                 "localhost",
                                                 "127.0.0.1"};
  return names;
}

bool covered(const std::vector<std::string>& names, std::string_view host) {
  for (const std::string& name : names) {
    if (name.starts_with("*.")) {
      // The dot stays in the suffix: for "*.ggpht.com" it is ".ggpht.com". "yt4.ggpht.com" leaves
      // "yt4" and matches, "a.b.ggpht.com" leaves a dot and does not, and the bare "ggpht.com" is
      // too short.
      const std::string_view suffix = std::string_view(name).substr(1);
      if (host.size() > suffix.size() && host.ends_with(suffix) &&
          host.substr(0, host.size() - suffix.size()).find('.') == std::string_view::npos)
        return true;
    } else if (host == name) {
      return true;
    }
  }
  return false;
}

// Both ends are inclusive, as in the Range header; without `last` the range runs to the end of the
// resource.
struct ByteRange {
  std::uint64_t first = 0;
  std::optional<std::uint64_t> last;
};

std::optional<std::uint64_t> number(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops quietly at the first character that is no digit, so the end is compared as
  // well: "12x" is refused, as are an empty text and a number too large for 64 bits.
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// "bytes=a-b" or "bytes=a-"; nothing for anything else (served whole, as a lenient host does).
std::optional<ByteRange> parse_range(std::string_view value) {
  if (!value.starts_with("bytes=")) return std::nullopt;
  value.remove_prefix(6);
  const std::size_t dash = value.find('-');
  if (dash == std::string_view::npos || value.find(',') != std::string_view::npos) return std::nullopt;
  // "bytes=100-199" gives 100 and 199. A suffix range such as "bytes=-500" has no first number and
  // so counts as no range, and a reversed one such as "bytes=9-5" is dropped further down.
  auto first = number(value.substr(0, dash));
  if (!first) return std::nullopt;
  ByteRange range{*first, std::nullopt};
  if (dash + 1 < value.size()) {
    range.last = number(value.substr(dash + 1));
    if (!range.last || *range.last < *first) return std::nullopt;
  }
  return range;
}

std::string head_text(int status, const HeaderList& headers) {
  std::string text = "HTTP/1.1 " + std::to_string(status) + " ";
  text += std::string(http::obsolete_reason(static_cast<http::status>(status)));
  text += "\r\n";
  for (const auto& [name, value] : headers) text.append(name).append(": ").append(value).append("\r\n");
  text += "\r\n";
  return text;
}

// A client does not read a body after these, so bytes sent anyway would be taken for the start of
// the next response.
bool bodiless(const std::string& method, int status) {
  return method == "HEAD" || status == 204 || status == 304 || (status >= 100 && status < 200);
}

}  // namespace

std::optional<std::string> FakeMedia::Request::header(std::string_view name) const {
  // Names compare without regard to case, and the first of several equal fields wins.
  for (const auto& [n, v] : headers)
    if (Pavona::Web::iequals(n, name)) return v;
  return std::nullopt;
}

std::optional<std::string> FakeMedia::Request::query(std::string_view name) const {
  const std::size_t mark = target.find('?');
  if (mark == std::string::npos) return std::nullopt;
  auto params = Pavona::Web::QueryParams::parse(std::string_view(target).substr(mark + 1));
  auto value = params.get(name);
  if (!value) return std::nullopt;
  return std::string(*value);
}

// The server thread and the coroutines hold references to this object, so it must stay at one
// address from the start of the thread until the thread is joined.
struct FakeMedia::State {
  // Declared before the io_context, which must go first: it destroys the connections' frames.
  asio::ssl::context tls{asio::ssl::context::tls_server};
  // Guards the resources, paths, extra hosts, cuts, log and connection count. The served and
  // certified names and the port are set before the thread starts and do not change afterwards.
  mutable std::mutex mutex;
  std::map<std::string, MediaResource, std::less<>> resources;
  std::vector<std::pair<std::string, Handler>> paths;
  std::vector<std::string> served;     // the names of the host map
  std::vector<std::string> certified;  // the names of the certificate
  std::vector<std::string> extra_hosts;
  std::map<std::string, std::size_t, std::less<>> cuts;
  std::vector<Request> log;
  std::size_t connections = 0;
  std::uint16_t port = 0;

  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  std::thread thread;

  asio::awaitable<void> accept_loop();
  asio::awaitable<void> serve(tcp::socket socket, std::uint64_t id);
  // False when the connection must end (after a reset or a failed write).
  asio::awaitable<bool> respond(Stream& stream, const Request& request);
  asio::awaitable<bool> respond_media(Stream& stream, const Request& request, MediaResource& resource);
  asio::awaitable<bool> send_answer(Stream& stream, const Request& request, const Answer& answer);
  // Sends a TCP reset once the peer has received everything written so far.
  asio::awaitable<void> reset_connection(Stream& stream);
};

asio::awaitable<void> FakeMedia::State::accept_loop() {
  while (true) {
    auto [ec, socket] = co_await acceptor.async_accept(kTuple);
    // An accept error ends the loop for good; connections already open go on.
    if (ec) co_return;
    std::uint64_t id = 0;
    {
      std::lock_guard lock(mutex);
      id = ++connections;
    }
    // Each connection has its own coroutine, so one that waits does not hold up the others. The
    // empty completion handler drops an exception, which then ends that connection alone.
    asio::co_spawn(io, serve(std::move(socket), id), [](const std::exception_ptr&) {});
  }
}

asio::awaitable<void> FakeMedia::State::serve(tcp::socket socket, std::uint64_t id) {
  Stream stream(std::move(socket), tls);
  auto [handshake] = co_await stream.async_handshake(asio::ssl::stream_base::server, kTuple);
  // By now the connection has been counted, so a client that refuses the certificate shows in
  // connections() but leaves nothing in the log.
  if (handshake) co_return;
  // Kept across requests, because a read may already have taken in the beginning of the next one.
  boost::beast::flat_buffer buffer;
  while (true) {
    // A parser holds a single message, so every request needs a new one.
    http::request_parser<http::string_body> parser;
    // A request body above 1 MiB makes the read fail and ends the connection.
    parser.body_limit(1 << 20);
    auto [ec, n] = co_await http::async_read(stream, buffer, parser, kTuple);
    if (ec) break;
    const auto& message = parser.get();
    Request request;
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    request.path = request.target.substr(0, request.target.find('?'));
    for (const auto& field : message) {
      request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    request.host = request.header("Host").value_or("");
    // The port is cut off, "localhost:8443" becoming "localhost", so handlers and redirect chains
    // can compare bare host names.
    if (auto colon = request.host.rfind(':'); colon != std::string::npos) request.host.resize(colon);
    request.connection = id;
    {
      std::lock_guard lock(mutex);
      // Logged before it is answered, so a test that has its response will find the request in the
      // log.
      log.push_back(request);
    }
    const bool keep = message.keep_alive();
    const bool more = co_await respond(stream, request);
    if (!more || !keep) break;
  }
  boost::system::error_code ignored;
  // Errors are ignored because the socket may already be closed, as it is after
  // reset_connection().
  stream.lowest_layer().shutdown(tcp::socket::shutdown_both, ignored);
  stream.lowest_layer().close(ignored);
}

asio::awaitable<bool> FakeMedia::State::respond(Stream& stream, const Request& request) {
  Handler handler;
  std::optional<MediaResource> resource;
  {
    // Handler and resource are copied out under the lock and used after it is released. The mutex
    // must not be held across a co_await, and a handler may itself call methods that take it, such
    // as requests().
    std::lock_guard lock(mutex);
    for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
      const std::string& path = it->first;
      const bool prefix = path.ends_with('*');
      if (prefix ? request.path.starts_with(std::string_view(path).substr(0, path.size() - 1)) : request.path == path) {
        handler = it->second;
        break;
      }
    }
    if (!handler && request.path == "/videoplayback") {
      auto found = resources.find(request.query("id").value_or(""));
      if (found != resources.end()) resource = found->second;
    }
  }
  if (handler) {
    // This runs on the server's only thread: a handler that blocks stops all connections, and data
    // it shares with the test needs a lock of its own.
    Answer answer = handler(request);
    co_return co_await send_answer(stream, request, answer);
  }
  if (resource) co_return co_await respond_media(stream, request, *resource);
  Answer missing{404, {{"Content-Type", "text/plain"}}, "Not Found", false};
  co_return co_await send_answer(stream, request, missing);
}

asio::awaitable<bool> FakeMedia::State::send_answer(Stream& stream, const Request& request, const Answer& answer) {
  HeaderList headers = answer.headers;
  const bool no_body = bodiless(request.method, answer.status);
  std::optional<std::size_t> cut;
  {
    std::lock_guard lock(mutex);
    // Looked up by path without the query, and left in place, so the cut applies to every later
    // answer on that path.
    if (auto found = cuts.find(request.path); found != cuts.end()) cut = found->second;
  }
  if (answer.chunked) {
    headers.emplace_back("Transfer-Encoding", "chunked");
  } else if (!(answer.status == 204 || answer.status == 304 || answer.status < 200)) {
    // The full size is announced even when the body will be cut or left out for HEAD. With a cut,
    // the client can therefore tell that bytes are missing.
    headers.emplace_back("Content-Length", std::to_string(answer.body.size()));
  }
  std::string out = head_text(answer.status, headers);
  if (!no_body) {
    if (answer.chunked) {
      // A chunk of size zero marks the end of the body, so an empty body must send the final chunk
      // only.
      if (!answer.body.empty()) {
        char size[32];
        // Chunk sizes are hexadecimal: a body of 26 bytes is announced as "1a".
        auto [end, ec] = std::to_chars(size, size + sizeof size, answer.body.size(), 16);
        out.append(size, end).append("\r\n").append(answer.body).append("\r\n");
      }
      out += "0\r\n\r\n";
    } else {
      // A cut beyond the end of the body sends all of it, and the reset still follows.
      out += answer.body.substr(0, cut ? *cut : answer.body.size());
    }
  }
  auto [ec, n] = co_await asio::async_write(stream, asio::buffer(out), kTuple);
  if (ec) co_return false;
  if (cut && !no_body && !answer.chunked) {
    co_await reset_connection(stream);
    co_return false;
  }
  co_return true;
}

asio::awaitable<void> FakeMedia::State::reset_connection(Stream& stream) {
  // Whatever is still queued would be lost with the reset: wait until the peer has it all,
  // so the client gets exactly the bytes written before.
  asio::steady_timer wait(io);
  // At most 400 waits of 5 ms, so a peer that stops reading delays the reset by about two seconds
  // and no more.
  for (int i = 0; i < 400; ++i) {
    int queued = 0;
    // SIOCOUTQ gives the bytes in the send queue that the peer has not acknowledged yet.
    if (::ioctl(stream.lowest_layer().native_handle(), SIOCOUTQ, &queued) != 0 || queued == 0) break;
    wait.expires_after(std::chrono::milliseconds(5));
    co_await wait.async_wait(kTuple);
  }
  // SO_LINGER with a zero time makes close() send RST instead of FIN.
  boost::system::error_code ignored;
  stream.lowest_layer().set_option(asio::socket_base::linger(true, 0), ignored);
  stream.lowest_layer().close(ignored);
}

asio::awaitable<bool> FakeMedia::State::respond_media(Stream& stream, const Request& request, MediaResource& resource) {
  // Only the last host of the chain serves the bytes; without a chain, whichever host was asked
  // does.
  const std::string& chain_end = resource.redirect_chain.empty() ? request.host : resource.redirect_chain.back();
  if (request.host != chain_end) {
    auto at = std::find(resource.redirect_chain.begin(), resource.redirect_chain.end(), request.host);
    // With the chain b, c a request to any other host goes to b, and b sends it on to c. The step
    // to `at + 1` stays inside the vector because the last host was ruled out above.
    const std::string& next = at == resource.redirect_chain.end() ? resource.redirect_chain.front() : *(at + 1);
    Answer redirect{302, {{"Location", "https://" + next + request.target}}, "", false};
    co_return co_await send_answer(stream, request, redirect);
  }

  // Without data only a size is needed, and the bytes are computed from their offsets by
  // pattern().
  const std::uint64_t size = resource.data ? resource.data->size() : resource.size;
  std::optional<ByteRange> range;
  // A header that parse_range() does not accept leaves the range empty, and the whole resource
  // goes out with status 200.
  if (auto value = request.header("Range")) range = parse_range(*value);
  HeaderList headers = resource.headers;
  headers.emplace_back("Content-Type", resource.content_type);
  headers.emplace_back("Accept-Ranges", "bytes");

  if (range && range->first >= size) {
    headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    Answer refused{416, headers, "", false};
    co_return co_await send_answer(stream, request, refused);
  }
  // The scripted faults for later ranges spare a range that starts at 0, so a download can begin
  // well and fail on a following request.
  const bool later = range && range->first != 0;
  if (later && resource.later_status) {
    Answer failed{*resource.later_status, {{"Content-Type", "text/plain"}}, "upstream failure", false};
    co_return co_await send_answer(stream, request, failed);
  }
  std::uint64_t first = range ? range->first : 0;
  // A range past the end is shortened: for size 1000, "bytes=900-4999" gives 900 to 999. For size
  // 0 the subtraction wraps round, but the length below is then written as 0 and the function
  // returns before any byte is computed.
  std::uint64_t last = range && range->last ? std::min(*range->last, size - 1) : size - 1;
  // Bytes and Content-Range move together, so the answer agrees with itself but not with the
  // request: a shift of 10 turns 100-199 into 110-209 when the resource is long enough.
  if (later && resource.later_shift != 0) {
    first = static_cast<std::uint64_t>(static_cast<std::int64_t>(first) + resource.later_shift);
    last = std::min(last + static_cast<std::uint64_t>(resource.later_shift), size - 1);
  }
  const int status = range ? 206 : 200;
  if (resource.chunked) {
    headers.emplace_back("Transfer-Encoding", "chunked");
  } else {
    if (range) {
      headers.emplace_back("Content-Range",
                           "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
    }
    headers.emplace_back("Content-Length", std::to_string(size == 0 ? 0 : last - first + 1));
  }
  const std::string head = head_text(status, headers);
  {
    auto [ec, n] = co_await asio::async_write(stream, asio::buffer(head), kTuple);
    if (ec) co_return false;
  }
  // There are no bytes to send here, yet a chunked body still needs its final chunk, or the client
  // would go on waiting.
  if (request.method == "HEAD" || size == 0) {
    if (resource.chunked && request.method != "HEAD") {
      auto [ec, n] = co_await asio::async_write(stream, asio::buffer("0\r\n\r\n", 5), kTuple);
      co_return !ec;
    }
    co_return true;
  }

  std::optional<std::uint64_t> reset;
  {
    std::lock_guard lock(mutex);
    for (auto it = resource.reset_at.begin(); it != resource.reset_at.end(); ++it) {
      // The first listed offset inside the range being sent counts; others remain for later
      // requests.
      if (*it >= first && *it <= last) {
        reset = *it;
        // The stored resource loses the offset, so it fires once.
        auto& stored = resources[request.query("id").value_or("")].reset_at;
        // This is the vector in the map, not the copy being walked, so erasing from it leaves `it`
        // valid.
        stored.erase(std::remove(stored.begin(), stored.end(), *it), stored.end());
        break;
      }
    }
  }
  // `stop` is exclusive: with a reset at 500 in the range 0-999 the client gets bytes 0 to 499,
  // although the headers promised 1000.
  const std::uint64_t stop = reset ? *reset : last + 1;
  std::string piece;
  for (std::uint64_t at = first; at < stop;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, stop - at));
    piece = resource.data ? resource.data->substr(at, n) : FakeMedia::pattern(at, n);
    if (resource.chunked) {
      char size_text[32];
      auto [end, ec] = std::to_chars(size_text, size_text + sizeof size_text, n, 16);
      piece.insert(0, std::string(size_text, end) + "\r\n");
      piece += "\r\n";
    }
    auto [ec, written] = co_await asio::async_write(stream, asio::buffer(piece), kTuple);
    if (ec) co_return false;
    // Advances by the payload size and not by `written`, which for a chunked piece includes the
    // framing.
    at += n;
  }
  if (reset) {
    co_await reset_connection(stream);
    co_return false;
  }
  if (resource.chunked) {
    auto [ec, n] = co_await asio::async_write(stream, asio::buffer("0\r\n\r\n", 5), kTuple);
    co_return !ec;
  }
  co_return true;
}

const std::vector<std::string>& FakeMedia::hosts() {
  using namespace Pavona::Addresses;
  const std::string media(kPlatformMediaDomain);
  const std::string image(kPlatformImageDomain);
  // Built once and returned by reference, so the list stays valid for the life of the program.
  static const std::vector<std::string> names = {"r1---sn-fake1." + media,
                                                 "r2---sn-fake2." + media,
                                                 "r3---sn-fake3." + media,
                                                 "rr4---sn-fake4." + media,
                                                 std::string(kPlatformAlternativeMediaHost),
                                                 "i." + image,
                                                 "i9." + image,
                                                 std::string(kPlatformAvatarHost),
                                                 "yt4.ggpht.com",
                                                 "yt3.googleusercontent.com"};
  return names;
}

std::string FakeMedia::pattern(std::uint64_t offset, std::size_t length) {
  // Byte `at` is (at ^ (at >> 8) * 7 ^ (at >> 16) * 13 ^ (at >> 24) * 31) & 0xFF: the higher
  // bytes are mixed in so that no short period hides a shifted range. Within a run of 256
  // offsets sharing those higher bytes it is the low byte XOR one constant, so the runs are
  // written a block at a time: the host's benchmark downloads then measure their peers, not
  // this.
  std::string out(length, '\0');
  std::size_t i = 0;
  while (i < length) {
    const std::uint64_t at = offset + i;
    const auto mix = static_cast<unsigned char>(((at >> 8) * 7 ^ (at >> 16) * 13 ^ (at >> 24) * 31) & 0xFF);
    // A run ends at the next multiple of 256, where the mixed-in constant changes: offset 250 with
    // length 20 gives a run of 6 and one of 14. Offset 0 holds 0 and offset 256 holds 7, so a
    // shift by a whole block shows.
    const std::size_t run = std::min<std::size_t>(256 - (at & 0xFF), length - i);
    auto low = static_cast<unsigned char>(at & 0xFF);
    for (std::size_t k = 0; k < run; ++k) out[i + k] = static_cast<char>(static_cast<unsigned char>(low++) ^ mix);
    i += run;
  }
  return out;
}

// The certificate covers more than the served names, which leaves room for add_host().
FakeMedia::FakeMedia() : FakeMedia(hosts(), certificate_names()) {}

// Here the certificate covers just the given names, so add_host() accepts no name that they do not
// cover.
FakeMedia::FakeMedia(const std::vector<std::string>& names) : FakeMedia(names, names) {}

FakeMedia::FakeMedia(std::vector<std::string> served, std::vector<std::string> certified)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.served = std::move(served);
  s.certified = std::move(certified);
  IssuedCert cert = TestCA::instance().issue(s.certified);
  s.tls.use_certificate_chain(asio::buffer(cert.cert_pem));
  s.tls.use_private_key(asio::buffer(cert.key_pem), asio::ssl::context::pem);
  // Port 0 lets the system choose a free port, so several fakes can run side by side; the real
  // number is read back after the bind.
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  s.acceptor.open(endpoint.protocol());
  s.acceptor.set_option(tcp::acceptor::reuse_address(true));
  s.acceptor.bind(endpoint);
  s.acceptor.listen();
  port_ = s.acceptor.local_endpoint().port();
  s.port = port_;
  // Spawned before the thread starts, because run() returns at once when the io_context has no
  // work. The socket is listening already, so clients may connect as soon as the constructor
  // returns.
  asio::co_spawn(s.io, s.accept_loop(), [](const std::exception_ptr&) {});
  s.thread = std::thread([&s] { s.io.run(); });
}

FakeMedia::~FakeMedia() {
  // stop() makes run() return without finishing open connections. The join must come before the
  // state is destroyed, since the thread works on it until then.
  state_->io.stop();
  state_->thread.join();
}

void FakeMedia::add_resource(std::string id, MediaResource resource) {
  std::lock_guard lock(state_->mutex);
  // An id added again replaces its resource, including reset offsets not yet used; a transfer
  // already running keeps its own copy.
  state_->resources[std::move(id)] = std::move(resource);
}

void FakeMedia::add_path(std::string path, Handler handler) {
  std::lock_guard lock(state_->mutex);
  state_->paths.emplace_back(std::move(path), std::move(handler));
}

void FakeMedia::cut_body(std::string path, std::size_t bytes) {
  std::lock_guard lock(state_->mutex);
  state_->cuts[std::move(path)] = bytes;
}

void FakeMedia::add_host(std::string host) {
  // Refused here, because a client would otherwise fail only later, in the TLS handshake. The
  // certified names are fixed after construction and can be read without the lock.
  if (!covered(state_->certified, host)) throw std::invalid_argument("FakeMedia: no certificate for " + host);
  std::lock_guard lock(state_->mutex);
  state_->extra_hosts.push_back(std::move(host));
}

std::vector<std::string> FakeMedia::resolve_entries() const {
  std::vector<std::string> names;
  {
    std::lock_guard lock(state_->mutex);
    names = state_->served;
    names.insert(names.end(), state_->extra_hosts.begin(), state_->extra_hosts.end());
  }
  std::vector<std::string> entries;
  entries.reserve(names.size());
  for (const std::string& name : names) entries.push_back(name + ":443=127.0.0.1:" + std::to_string(port_));
  return entries;
}

std::vector<std::pair<std::string, std::string>> FakeMedia::environment() const {
  std::string resolve;
  for (const std::string& entry : resolve_entries()) {
    if (!resolve.empty()) resolve += ",";
    resolve += entry;
  }
  return {{"NIMBREL_TEST_RESOLVE", resolve}, {"NIMBREL_TEST_CA_FILE", TestCA::instance().ca_file()}};
}

Pavona::Net::HostOverrides FakeMedia::host_overrides() const {
  std::string resolve;
  for (const std::string& entry : resolve_entries()) {
    if (!resolve.empty()) resolve += ",";
    resolve += entry;
  }
  // Builds the same text as environment() and parses it, so clients in this process follow the
  // same map as a server started with those variables.
  return Pavona::Net::HostOverrides(Pavona::Net::parse_host_overrides(resolve), TestCA::instance().ca_file());
}

Pavona::HttpClient::Resolver FakeMedia::failing_resolver() {
  return [](std::string host, std::uint16_t port,
            Pavona::HttpClient::Family) -> Pavona::Core::Task<std::vector<Pavona::Net::Endpoint>> {
    boost::system::error_code ec;
    // Only tells addresses from names: an address is passed through as the endpoint, and a name
    // throws without any lookup, so it cannot reach the network.
    asio::ip::make_address(host, ec);
    if (ec) throw Pavona::HttpClient::ResolveError("Hostname lookup for " + host + " failed: Host not found");
    co_return std::vector<Pavona::Net::Endpoint>{{host, port}};
  };
}

std::vector<FakeMedia::Request> FakeMedia::requests() const {
  std::lock_guard lock(state_->mutex);
  // A copy, so the caller can walk it while the server goes on logging.
  return state_->log;
}

std::size_t FakeMedia::count(std::string_view path) const {
  std::lock_guard lock(state_->mutex);
  // Compares the path without the query, so requests that differ only in their parameters count
  // together.
  return static_cast<std::size_t>(
      std::count_if(state_->log.begin(), state_->log.end(), [&](const Request& r) { return r.path == path; }));
}

std::size_t FakeMedia::connections() const {
  std::lock_guard lock(state_->mutex);
  return state_->connections;
}

void FakeMedia::clear_log() {
  std::lock_guard lock(state_->mutex);
  state_->log.clear();
  // The count also supplies the connection ids, which therefore start again at 1.
  state_->connections = 0;
}

}  // namespace TestSupport
