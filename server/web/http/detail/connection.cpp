#include "server/web/http/detail/connection.hpp"

#include "server/base/core/log.hpp"
#include "server/base/core/loop.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/detail/request_framing.hpp"
#include "server/web/http/detail/request_parser.hpp"
#include "server/web/http/detail/response_head.hpp"
#include "server/web/http/detail/service.hpp"
#include "server/web/http/errors.hpp"
#include "server/web/http/router.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <array>
#include <chrono>
#include <optional>
#include <type_traits>
#include <vector>

namespace Pavona::Http {

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using Pavona::Core::after;
using Pavona::Core::kNoDeadline;
using Pavona::Core::LogLevel;
using Pavona::Core::Task;
using namespace std::chrono_literals;

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kReadSize = std::size_t{16} * 1024;
// The most one system call of a write hands to the socket (what asio::transfer_all allows).
constexpr std::size_t kWriteSize = std::size_t{64} * 1024;
// The most of an answer handed to the socket in the turn that wrote it, before the rest goes
// kWriteSize a turn: a page of the usual sizes (the watch page is past 64 KiB) still leaves in
// one system call, without a wait for another turn.
constexpr std::size_t kAtOnceSize = 2 * kWriteSize;
// What a closing connection still reads (and throws away) from a client that kept sending,
// so that closing does not reset the connection before the client has read the answer.
constexpr std::size_t kLingerBytes = 1 << 20;
// The requests a connection is served in one turn of the loop while its client sends and takes
// as fast as it is answered; then the others have their turn. A few: a burst of a thousand
// pipelining clients then makes turns of a fifth of a second, not seconds (measured with
// bench/users/connection_probe.sh: 8 a turn left no probe unanswered, 32 left some). A client
// that does not read is held sooner, once kUnsentAhead of its answers wait unsent.
constexpr int kRequestsPerTurn = 8;
// What a connection's socket may hold of its answers not yet sent to the client (TCP_NOTSENT_LOWAT,
// set for every TCP connection): a write stops there, the loop is woken for the next once part of
// it has gone, and a request pipelined behind that much is read only once it has drained. Left to
// the send buffer, each client that does not read has half a megabyte of its answers copied into
// the kernel on the loop's time, whether of many small answers or of one large one (the player's
// script of two megabytes): for a burst of a thousand such clients seconds in all, with every
// other client waiting behind it (measured with bench/users/connection_probe.sh: copying into
// the sockets took most of the loop's time). A writer hands at most kWriteSize to one system
// call anyway, so a client that reads as fast as it is sent to costs few more wake-ups, and
// what is in flight to it is bounded by the congestion window, not by this.
constexpr int kUnsentAhead = 16 * 1024;

template <class T>
struct IsTls : std::false_type {};
template <class S>
struct IsTls<asio::ssl::stream<S>> : std::true_type {};

template <class Stream>
auto& socket_of(Stream& stream) {
  if constexpr (IsTls<Stream>::value) {
    return stream.next_layer();
  } else {
    return stream;
  }
}

// Ciphertext gathered for one system call when a TLS answer is sent: a flush of the media
// proxies (32 KiB and a little) leaves in one. Every connection that is sending holds this
// much until its client took it, so it stays small.
constexpr std::size_t kTlsBatch = std::size_t{40} * 1024;

// While it lives, the records an SSL object writes go to a memory pair of kTlsBatch bytes
// instead of Asio's own. Asio's TLS stream hands each record of at most 16 KiB to the socket
// on its own, with one system call and one wake-up of the reader each; gathered here, a large
// body leaves in a few sends. Only for a stream with no Asio operation pending, whose own
// output is drained (between two of them).
class RecordBatch {
 public:
  explicit RecordBatch(SSL* ssl) : ssl_(ssl), saved_(SSL_get_wbio(ssl)) {
    // Nothing is written at our end: its buffer is the smallest there is.
    if (BIO_new_bio_pair(&inner_, kTlsBatch, &outer_, 1) != 1) throw std::bad_alloc();
    // SSL_set0_wbio releases the BIO it replaces: keep a reference to put it back.
    BIO_up_ref(saved_);
    SSL_set0_wbio(ssl_, inner_);
  }
  ~RecordBatch() {
    SSL_set0_wbio(ssl_, saved_);  // releases inner_
    BIO_free(outer_);
  }
  RecordBatch(const RecordBatch&) = delete;
  RecordBatch& operator=(const RecordBatch&) = delete;

  // Encrypts the front of `data` while the batch has room; returns how much it took, 0 when
  // it is full. Nothing when the SSL object cannot write without reading first (a
  // renegotiation) or failed.
  std::optional<std::size_t> take(asio::const_buffer data) {
    if (data.size() == 0) return 0;
    ERR_clear_error();
    std::size_t written = 0;
    if (SSL_write_ex(ssl_, data.data(), data.size(), &written) == 1) return written;
    if (SSL_get_error(ssl_, 0) == SSL_ERROR_WANT_WRITE) return 0;
    return std::nullopt;
  }

  // The ciphertext waiting to be sent: the first contiguous part of it.
  asio::const_buffer pending() const {
    char* data = nullptr;
    const int n = BIO_nread0(outer_, &data);
    return n > 0 ? asio::const_buffer(data, static_cast<std::size_t>(n)) : asio::const_buffer{};
  }
  void consume(std::size_t n) {
    char* ignored = nullptr;
    BIO_nread(outer_, &ignored, static_cast<int>(n));
  }

 private:
  SSL* ssl_;
  BIO* saved_;
  BIO* inner_ = nullptr;
  BIO* outer_ = nullptr;
};

int status_for(const boost::beast::error_code& ec) {
  if (ec == http::error::header_limit) return 431;
  if (ec == http::error::body_limit) return 413;
  return 400;
}

template <class Stream>
class Connection;

// The bottom of a response's output chain: buffers the body and sends it on flush and close,
// with the head in front the first time. The body goes out with a Content-Length when it is
// known by then (a close without earlier flush, or a length the handler set), chunked
// otherwise; HTTP/1.0 clients get it delimited by the end of the connection.
template <class Stream>
class StreamOutput final : public Output {
 public:
  explicit StreamOutput(Connection<Stream>& connection) : conn_(connection) {}

  void reset(bool head_request) {
    closed_ = false;
    framing_ = Framing::Unsent;
    head_request_ = head_request;
    body_.clear();
    drop_lasting();
  }

  void write(std::string_view bytes) override {
    if (closed_) throw IoError("Closed stream");
    if (framing_ == Framing::None) return;
    take_lasting();
    body_.append(bytes);
  }
  void write_shared(std::shared_ptr<const std::string> bytes) override {
    const std::string_view text = *bytes;
    write_in_place(text, std::move(bytes));
  }
  // The text becomes the buffer when nothing waits in it: a page goes out without a copy.
  void write_owned(std::string&& bytes) override {
    if (closed_) throw IoError("Closed stream");
    if (framing_ == Framing::None) return;
    take_lasting();
    if (body_.empty()) {
      body_.swap(bytes);
    } else {
      body_.append(bytes);
    }
  }
  // Lasting bytes are sent from where they are when nothing waits in the buffer: a kept file
  // goes out without a copy.
  void write_lasting(std::string_view bytes) override { write_in_place(bytes, nullptr); }

  // A closed output answers without starting a coroutine: the connection closes every
  // response's output once more after the chain, and that must cost nothing.
  Task<void> flush() override { return closed_ ? done() : send(false); }
  Task<void> close() override { return closed_ ? done() : send(true); }

  bool closed() const override { return closed_; }

  // Ends the body without its terminator: nothing more is sent.
  void abandon() {
    closed_ = true;
    body_.clear();
    drop_lasting();
  }

 private:
  enum class Framing { Unsent, Length, Chunked, UntilClose, None };

  static Task<void> done() { co_return; }
  // `bytes` (held by `holder` when one is given) sent from where they are when nothing waits in
  // the buffer, else appended to it.
  void write_in_place(std::string_view bytes, std::shared_ptr<const std::string> holder) {
    if (closed_) throw IoError("Closed stream");
    if (framing_ == Framing::None || bytes.empty()) return;
    if (body_.empty() && lasting_.empty()) {
      lasting_ = bytes;
      held_ = std::move(holder);
      return;
    }
    take_lasting();
    body_.append(bytes);
  }
  // Lasting bytes followed by more are copied into the buffer, which then holds the whole body.
  void take_lasting() {
    if (lasting_.empty()) return;
    body_.assign(lasting_);
    drop_lasting();
  }
  void drop_lasting() {
    lasting_ = {};
    held_.reset();
  }
  void start_head(bool final);
  Task<void> send(bool final);

  Connection<Stream>& conn_;
  std::string body_;
  std::string_view lasting_;                 // the body instead of body_: lasting bytes, sent from where they are
  std::shared_ptr<const std::string> held_;  // what holds lasting_ when it is a shared text
  std::string frame_;                        // the head and the chunk-size line of the next send
  Framing framing_ = Framing::Unsent;
  bool closed_ = false;
  bool head_request_ = false;
};

template <class Stream>
class Connection final : public BodySource, public LastingAnswers {
 public:
  Connection(Stream stream, std::shared_ptr<Service> service, std::string remote_address)
      : service_(std::move(service)),
        stream_(std::move(stream)),
        ctx_(request_, response_, *service_->router),
        output_(*this) {
    request_.set_remote_address(std::move(remote_address));
    ctx_.set_body_source(this);
    ctx_.set_lasting_answers(this);
    ctx_.set_services(service_->services);
    watch_.on_expire = [this] {
      boost::system::error_code ignored;
      socket_of(stream_).cancel(ignored);
    };
    watch_.socket = socket_of(stream_).native_handle();
    if constexpr (!std::is_same_v<Stream, asio::local::stream_protocol::socket>) {
      ::setsockopt(watch_.socket, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &kUnsentAhead, sizeof kUnsentAhead);
    }
  }

  Task<void> run();

  Task<bool> read_body() override { return read_body_until(kWholeBody); }
  Task<bool> read_body_start(std::size_t bytes) override { return read_body_until(bytes); }

  bool hold_lasting() override {
    if (!lasting_) lasting_ = service_->hold_lasting();
    return lasting_;
  }

  // Writes `buffers` within the write time-out. False when the client cannot be reached; the
  // connection is then not used for another request.
  template <class Buffers>
  Task<bool> send(const Buffers& buffers) {
    std::vector<asio::const_buffer> rest;
    if constexpr (!IsTls<Stream>::value) {
      // What the socket takes at once is sent without waiting for another turn of the loop.
      if (sent_at_once(buffers, rest)) co_return true;
    }
    watch_.deadline = after(service_->limits.write_timeout);
    watch_.output_moved(Pavona::Core::Clock::now());
    bool sent = false;
    if constexpr (IsTls<Stream>::value) {
      sent = co_await send_batched(buffers);
    } else {
      auto [ec, written] = co_await asio::async_write(stream_, rest, progress(), kTuple);
      sent = !ec;
    }
    served_in_turn_ = 0;
    watch_.deadline = kNoDeadline;
    watch_.set_since(Watchdog::kWriting, kNoDeadline);
    if (!sent || watch_.expired) {
      broken_ = true;
      stalled_ = watch_.evicted;
      co_return false;
    }
    co_return true;
  }

 private:
  friend class StreamOutput<Stream>;
  enum class Outcome { Ready, Closed, Failed };

  // The completion condition of a write that notes when its output last moved, for the cap's
  // slow connections (Limits::slow_write_after); it writes on until all is sent.
  auto progress() {
    return [this, moved = std::size_t{0}](const boost::system::error_code& ec, std::size_t total) mutable {
      if (total > moved) {
        moved = total;
        if (!watch_.expired) watch_.output_moved(Pavona::Core::Clock::now());
      }
      return ec ? std::size_t{0} : kWriteSize;
    };
  }
  void release_lasting() {
    if (lasting_) service_->release_lasting();
    lasting_ = false;
  }

  template <class Buffers>
  bool sent_at_once(const Buffers& buffers, std::vector<asio::const_buffer>& rest);
  Task<void> next_turn();
  bool read_at_once();
  bool pipelined_behind_unsent();
  Task<bool> wait_for_unsent();
  template <class Buffers>
  Task<bool> send_batched(const Buffers& buffers);
  Task<bool> drain(RecordBatch& batch);
  Task<Outcome> read_request(bool first);
  int admit_body();
  static constexpr std::size_t kWholeBody = static_cast<std::size_t>(-1);
  Task<bool> read_body_until(std::size_t bytes);
  Task<int> read_admitted_body(std::size_t bytes);
  void wait_for_request(bool waiting);
  void receive_request(bool receiving);
  Task<void> respond();
  Task<void> answer_failure();
  Task<void> finish(bool linger);
  bool expects_continue() const;

  std::shared_ptr<Service> service_;  // first: the watchdog entry below unlinks from it
  Watchdog::Entry watch_;
  Stream stream_;
  boost::beast::flat_buffer buffer_;
  std::optional<RequestParser> parser_;
  Request request_;
  Response response_;
  Context ctx_;
  StreamOutput<Stream> output_;
  bool keep_alive_ = false;
  bool broken_ = false;
  bool stalled_ = false;         // closed for room while its answer did not drain
  bool read_body_ = false;       // the route reads the request's body
  bool body_pending_ = false;    // ... and it has not been read yet (wholly)
  bool continued_ = false;       // ... and "100 Continue" has been sent for it
  bool body_too_large_ = false;  // ... and it declares more than the route reads
  // When the request's first byte came: its body's read counts as receiving it from then on.
  Pavona::Core::Deadline request_since_ = kNoDeadline;
  bool unread_body_ = false;  // a body was sent that the route does not read
  bool lasting_ = false;      // the answer is counted as lasting (hold_lasting)
  int failure_ = 0;
  int served_in_turn_ = 0;  // requests served since the connection last waited for the loop
};

template <class Stream>
void StreamOutput<Stream>::start_head(bool final) {
  Response& response = conn_.response_;
  Web::Headers& headers = response.mutable_headers();
  const int status = response.status();
  const unsigned version = conn_.request_.version();
  if (head_request_ || status < 200 || status == 204 || status == 304) {
    framing_ = Framing::None;
    body_.clear();
    drop_lasting();
  } else if (headers.contains("Content-Length")) {
    framing_ = Framing::Length;
  } else if (final) {
    headers.set("Content-Length", std::to_string(lasting_.empty() ? body_.size() : lasting_.size()));
    framing_ = Framing::Length;
  } else if (version >= 11) {
    headers.set("Transfer-Encoding", "chunked");
    framing_ = Framing::Chunked;
  } else {
    framing_ = Framing::UntilClose;
    conn_.keep_alive_ = false;
  }
  const auto connection = headers.get("Connection");
  if (connection && Web::iequals(*connection, "close")) conn_.keep_alive_ = false;
  // Answered before its route read the body: the rest of it is never read.
  if (conn_.body_pending_) conn_.keep_alive_ = false;
  if (!conn_.keep_alive_) {
    headers.set("Connection", "close");
  } else if (version < 11) {
    headers.set("Connection", "keep-alive");
  }
  append_head(frame_, response);
  response.mark_headers_sent();
}

template <class Stream>
Task<void> StreamOutput<Stream>::send(bool final) {
  frame_.clear();
  if (framing_ == Framing::Unsent) start_head(final);
  const std::string_view body = lasting_.empty() ? std::string_view{body_} : lasting_;
  const bool with_body = framing_ != Framing::None && !body.empty();
  std::string_view tail;
  if (framing_ == Framing::Chunked) {
    if (with_body) append_chunk_size(frame_, body.size());
    if (with_body) {
      tail = final ? "\r\n0\r\n\r\n" : "\r\n";
    } else if (final) {
      tail = "0\r\n\r\n";
    }
  }
  if (final) closed_ = true;
  if (frame_.empty() && !with_body && tail.empty()) co_return;
  const std::array<asio::const_buffer, 3> buffers{
      asio::buffer(frame_), with_body ? asio::buffer(body.data(), body.size()) : asio::const_buffer{},
      asio::buffer(tail.data(), tail.size())};
  const bool sent = co_await conn_.send(buffers);
  body_.clear();
  drop_lasting();
  if (!sent) closed_ = true;
}

// Writes what the socket takes of the first kAtOnceSize bytes of `buffers` without waiting; true
// when that was all of them. Else `rest` holds what is left, unless the socket failed: then it
// is all of `buffers`, for the waiting write to meet the failure again. A client that reads as
// fast as it is sent to (over loopback, with a receive window of megabytes) would otherwise have
// a whole large page copied into its socket in this one turn; the waiting write sends the rest
// kWriteSize a turn.
template <class Stream>
template <class Buffers>
bool Connection<Stream>::sent_at_once(const Buffers& buffers, std::vector<asio::const_buffer>& rest) {
  std::array<asio::const_buffer, 4> slice;
  std::size_t pieces = 0, room = kAtOnceSize;
  for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers); ++it) {
    if (room == 0 || pieces == slice.size()) break;
    const asio::const_buffer piece = asio::buffer(*it, room);
    if (piece.size() == 0) continue;
    slice[pieces++] = piece;
    room -= piece.size();
  }
  boost::system::error_code ec;
  auto& socket = socket_of(stream_);
  if (!socket.non_blocking()) socket.non_blocking(true, ec);
  // The pieces not filled are empty.
  std::size_t written = ec || pieces == 0 ? 0 : socket.write_some(slice, ec);
  if (ec && ec != asio::error::would_block) written = 0;
  for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers); ++it) {
    asio::const_buffer piece = *it;
    const std::size_t skipped = std::min(written, piece.size());
    written -= skipped;
    piece += skipped;
    if (piece.size() > 0) rest.push_back(piece);
  }
  return rest.empty();
}

// Reads into the buffer what has arrived, without waiting; false when nothing has (or the socket
// failed: the waiting read meets that again).
template <class Stream>
bool Connection<Stream>::read_at_once() {
  if constexpr (IsTls<Stream>::value) {
    return false;
  } else {
    boost::system::error_code ec;
    if (!stream_.non_blocking()) stream_.non_blocking(true, ec);
    const std::size_t n = ec ? 0 : stream_.read_some(buffer_.prepare(kReadSize), ec);
    if (ec) return false;
    buffer_.commit(n);
    return n > 0;
  }
}

// True when a request has been read that was pipelined behind answers the socket has not sent
// yet, kUnsentAhead or more (false for a UNIX socket: the kernel does not tell what it has not
// sent). A client that asks only once it has its answer costs no system call here.
template <class Stream>
bool Connection<Stream>::pipelined_behind_unsent() {
  if (buffer_.size() == 0) return false;
  int unsent = 0;
  return ::ioctl(socket_of(stream_).native_handle(), SIOCOUTQNSD, &unsent) == 0 && unsent >= kUnsentAhead;
}

// Before a request pipelined behind unsent answers (pipelined_behind_unsent): waits until the
// client has taken enough of them, as a write waits, counted as sending (the cap may close it for
// room, write_timeout holds). The kernel wakes the loop when less than the connection's
// TCP_NOTSENT_LOWAT (kUnsentAhead) is unsent. False when the client cannot be reached.
template <class Stream>
Task<bool> Connection<Stream>::wait_for_unsent() {
  const int fd = socket_of(stream_).native_handle();
  watch_.deadline = after(service_->limits.write_timeout);
  watch_.output_moved(Pavona::Core::Clock::now());
  // Asked before waiting: the loop is woken only by a change after this look.
  pollfd writable{fd, POLLOUT, 0};
  bool ready = ::poll(&writable, 1, 0) == 1 && (writable.revents & POLLOUT) != 0;
  if (!ready) {
    auto [ec] = co_await socket_of(stream_).async_wait(asio::socket_base::wait_write, kTuple);
    ready = !ec && !watch_.expired;
    served_in_turn_ = 0;
  }
  watch_.deadline = kNoDeadline;
  watch_.set_since(Watchdog::kWriting, kNoDeadline);
  if (!ready) {
    broken_ = true;
    stalled_ = watch_.evicted;
  }
  co_return ready;
}

// Lets every other connection have its turn of the loop before this one goes on.
template <class Stream>
Task<void> Connection<Stream>::next_turn() {
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  served_in_turn_ = 0;
}

// Sends a TLS answer through a RecordBatch. What the batch cannot take (the SSL object wants
// to read first) goes through Asio's stream, which knows how to wait for that.
template <class Stream>
template <class Buffers>
Task<bool> Connection<Stream>::send_batched(const Buffers& buffers) {
  std::vector<asio::const_buffer> rest;
  {
    RecordBatch batch(stream_.native_handle());
    bool fallback = false;
    for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers); ++it) {
      asio::const_buffer data = *it;
      while (!fallback && data.size() > 0) {
        const std::optional<std::size_t> taken = batch.take(data);
        if (!taken) {
          fallback = true;
        } else if (*taken == 0) {
          if (!co_await drain(batch)) co_return false;
        } else {
          data += *taken;
        }
      }
      if (fallback && data.size() > 0) rest.push_back(data);
    }
    if (!co_await drain(batch)) co_return false;
  }
  if (rest.empty()) co_return true;
  auto [ec, written] = co_await asio::async_write(stream_, rest, progress(), kTuple);
  co_return !ec;
}

template <class Stream>
Task<bool> Connection<Stream>::drain(RecordBatch& batch) {
  while (true) {
    const asio::const_buffer pending = batch.pending();
    if (pending.size() == 0) co_return true;
    auto [ec, written] = co_await asio::async_write(socket_of(stream_), pending, progress(), kTuple);
    if (ec) co_return false;
    batch.consume(written);
  }
}

template <class Stream>
bool Connection<Stream>::expects_continue() const {
  const auto expect = request_.headers().get("Expect");
  return request_.version() >= 11 && expect && Web::iequals(*expect, "100-continue");
}

template <class Stream>
Task<void> Connection<Stream>::run() {
  // Served from its own turn, not in the one that accepted it with others.
  co_await next_turn();
  service_->watchdog.add(watch_);
  if constexpr (IsTls<Stream>::value) {
    watch_.deadline = after(service_->limits.handshake_timeout);
    receive_request(true);
    auto [ec] = co_await stream_.async_handshake(asio::ssl::stream_base::server, kTuple);
    receive_request(false);
    watch_.deadline = kNoDeadline;
    if (ec || watch_.expired) {
      broken_ = true;
      co_await finish(false);
      co_return;
    }
  }
  bool first = true;
  while (true) {
    const Outcome outcome = co_await read_request(first);
    receive_request(false);
    first = false;
    if (outcome == Outcome::Closed) break;
    if (outcome == Outcome::Failed) {
      co_await answer_failure();
      co_return;
    }
    co_await respond();
    if (failure_ != 0) {
      co_await answer_failure();
      co_return;
    }
    if (!keep_alive_ || broken_ || service_->stopping) break;
    if (pipelined_behind_unsent() && !co_await wait_for_unsent()) break;
    if (++served_in_turn_ >= kRequestsPerTurn) co_await next_turn();
  }
  co_await finish(unread_body_ || body_pending_);
}

template <class Stream>
void Connection<Stream>::wait_for_request(bool waiting) {
  watch_.set_since(Watchdog::kWaiting, waiting ? Pavona::Core::Clock::now() : kNoDeadline);
}

template <class Stream>
void Connection<Stream>::receive_request(bool receiving) {
  watch_.set_since(Watchdog::kReading, receiving ? Pavona::Core::Clock::now() : kNoDeadline);
  if (receiving) request_since_ = watch_.since(Watchdog::kReading);
}

// Decides, once the header is read, whether and how far the body is read. Returns the status
// that refuses the request, or 0.
template <class Stream>
int Connection<Stream>::admit_body() {
  if (const int refusal = framing_refusal(request_)) return refusal;
  const bool announced = parser_->chunked() || parser_->content_length().value_or(0) > 0;
  if (!announced) return 0;
  const Route* route = ctx_.route();
  const RequestBody body = route ? route->body : RequestBody::none();
  if (!body.read) {
    unread_body_ = true;
    return 0;
  }
  // Refused once the route comes to read it, like a longer body that did not declare its length.
  body_too_large_ = parser_->content_length().value_or(0) > body.limit;
  parser_->body_limit(body.limit);
  read_body_ = true;
  return 0;
}

template <class Stream>
Task<typename Connection<Stream>::Outcome> Connection<Stream>::read_request(bool first) {
  const Limits& limits = service_->limits;
  request_.reset();
  ctx_.reset();
  read_body_ = false;
  body_pending_ = false;
  continued_ = false;
  body_too_large_ = false;
  unread_body_ = false;
  parser_.emplace(request_);
  parser_->header_limit(limits.max_header_size);
  // The header alone first: the body's limit is its route's, known once the header is read.
  parser_->body_limit(boost::none);
  parser_->eager(false);

  // A request that has arrived is not waited for: the connection is receiving it, not waiting.
  bool received = buffer_.size() > 0 || read_at_once();
  watch_.idle = !received && !first;
  wait_for_request(!received);
  receive_request(received);
  watch_.deadline = after(received || first ? limits.header_timeout : limits.keep_alive_timeout);
  while (true) {
    if (buffer_.size() > 0) {
      boost::beast::error_code ec;
      const std::size_t used = parser_->put(buffer_.data(), ec);
      buffer_.consume(used);
      if (ec && ec != http::error::need_more) {
        failure_ = status_for(ec);
        co_return Outcome::Failed;
      }
      if (parser_->is_header_done()) {
        failure_ = admit_body();
        if (failure_ != 0) co_return Outcome::Failed;
        // The body waits for the route (read_body).
        body_pending_ = read_body_;
        watch_.deadline = kNoDeadline;
        co_return Outcome::Ready;
      }
      if (!ec && used > 0 && buffer_.size() > 0) continue;
      if (read_at_once()) continue;
    }
    auto [ec, n] = co_await stream_.async_read_some(buffer_.prepare(kReadSize), kTuple);
    served_in_turn_ = 0;
    if (watch_.expired) {
      if (!received || watch_.evicted) co_return Outcome::Closed;
      failure_ = 408;
      co_return Outcome::Failed;
    }
    if (ec) co_return Outcome::Closed;
    buffer_.commit(n);
    if (!received) {
      received = true;
      watch_.idle = false;
      wait_for_request(false);
      receive_request(true);
      if (!first) watch_.deadline = after(limits.header_timeout);
    }
  }
}

// Reads the body until it is whole (kWholeBody), or else until it holds more than it did or
// `bytes` bytes.
template <class Stream>
Task<bool> Connection<Stream>::read_body_until(std::size_t bytes) {
  if (!body_pending_) co_return true;
  // Still receiving the request: room can be made by closing this connection.
  watch_.set_since(Watchdog::kReading, request_since_);
  const int refusal = co_await read_admitted_body(bytes);
  watch_.set_since(Watchdog::kReading, kNoDeadline);
  watch_.deadline = kNoDeadline;
  if (refusal == 0) {
    body_pending_ = !parser_->is_done();
    co_return true;
  }
  body_pending_ = false;
  if (refusal < 0 || response_.headers_sent()) {
    broken_ = true;
  } else {
    failure_ = refusal;
    response_.set_status(refusal);  // for the request log; the answer is answer_failure's
  }
  co_return false;
}

// Reads the body admit_body let through as read_body_until does. Returns 0, the status that
// refuses the request, or -1 when the client cannot be reached.
template <class Stream>
Task<int> Connection<Stream>::read_admitted_body(std::size_t bytes) {
  if (body_too_large_) co_return 413;
  parser_->eager(true);
  if (expects_continue() && !continued_) {
    continued_ = true;
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    const bool sent = co_await send(asio::buffer(kContinue.data(), kContinue.size()));
    if (!sent) co_return -1;
  }
  watch_.deadline = after(service_->limits.body_timeout);
  const std::size_t had = request_.body().size();
  auto enough = [&] {
    if (parser_->is_done()) return true;
    const std::size_t holds = request_.body().size();
    return bytes != kWholeBody && (holds >= bytes || holds > had);
  };
  while (!enough()) {
    if (buffer_.size() > 0) {
      boost::beast::error_code ec;
      const std::size_t used = parser_->put(buffer_.data(), ec);
      buffer_.consume(used);
      if (ec && ec != http::error::need_more) co_return status_for(ec);
      if (enough()) break;
      if (!ec && used > 0 && buffer_.size() > 0) continue;
    }
    auto [ec, n] = co_await stream_.async_read_some(buffer_.prepare(kReadSize), kTuple);
    if (watch_.expired) co_return watch_.evicted ? -1 : 408;
    if (ec) co_return -1;
    buffer_.commit(n);
  }
  co_return 0;
}

template <class Stream>
Task<void> Connection<Stream>::respond() {
  keep_alive_ = parser_->keep_alive() && !unread_body_ && !service_->stopping;
  output_.reset(request_.method() == "HEAD");
  response_.reset(output_);
  std::exception_ptr failure;
  try {
    co_await service_->chain.front()->call(ctx_);
  } catch (...) {
    failure = std::current_exception();
  }
  release_lasting();
  // A body that could not be read: answer_failure answers, or nobody when the client is gone
  // or its connection was closed to make room.
  if (failure_ != 0 || (broken_ && !response_.headers_sent())) co_return;
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      Core::log(LogLevel::Error, [&] { return std::string{"HTTP: "} + e.what(); });
    } catch (...) {
      Core::write_log(LogLevel::Error, "HTTP: unknown exception");
    }
    if (!response_.headers_sent() && !output_.closed()) {
      response_.reset(output_);
      response_.set_status(500);
      response_.set_content_type("text/plain");
      response_.write("Internal Server Error");
    }
  }
  if (response_.abandoned() && response_.headers_sent() && !output_.closed()) {
    output_.abandon();
    keep_alive_ = false;
    broken_ = true;
    co_return;
  }
  try {
    co_await response_.close();
  } catch (const std::exception& e) {
    Core::log(LogLevel::Error, [&] { return std::string{"HTTP: "} + e.what(); });
  }
  co_await output_.close();
}

template <class Stream>
Task<void> Connection<Stream>::answer_failure() {
  keep_alive_ = false;
  watch_.expired = false;
  watch_.idle = false;
  const Route* route = ctx_.route();
  const bool own_words = failure_ == 413 && route && route->body.too_large;
  const std::string answer = fixed_answer(failure_, own_words ? route->body.too_large(ctx_) : std::string(),
                                          own_words ? route->body.too_large_type : std::string_view("text/plain"));
  const bool sent = co_await send(asio::buffer(answer));
  co_await finish(sent);
}

template <class Stream>
Task<void> Connection<Stream>::finish(bool linger) {
  auto& socket = socket_of(stream_);
  boost::system::error_code ignored;
  watch_.expired = false;
  watch_.idle = false;
  wait_for_request(false);
  receive_request(false);
  const auto grace = std::min<Pavona::Core::Duration>(service_->limits.write_timeout, 2s);
  if constexpr (IsTls<Stream>::value) {
    if (!broken_) {
      watch_.deadline = after(grace);
      co_await stream_.async_shutdown(kTuple);
    }
  } else if (linger && !broken_) {
    socket.shutdown(asio::socket_base::shutdown_send, ignored);
    watch_.deadline = after(grace);
    std::size_t drained = 0;
    while (drained < kLingerBytes) {
      buffer_.clear();
      auto [ec, n] = co_await socket.async_read_some(buffer_.prepare(kReadSize), kTuple);
      if (ec || watch_.expired) break;
      drained += n;
    }
  }
  watch_.deadline = kNoDeadline;
  Watchdog::remove(watch_);
  // Reset: the rest of the answer would keep its place in the kernel's buffers, with the end of
  // the connection behind it, for as long as the client does not read, and the client would not
  // learn that it has been closed.
  if (stalled_) {
    socket.set_option(asio::socket_base::linger(true, 0), ignored);
  } else {
    socket.shutdown(asio::socket_base::shutdown_both, ignored);
  }
  socket.close(ignored);
}

}  // namespace

template <class Stream>
Task<void> serve_connection(Stream stream, std::shared_ptr<Service> service, std::string remote_address) {
  // Counted out once the connection is closed; `shared` outlives the guard.
  const std::shared_ptr<Service> shared = service;
  struct Release {
    Service& service;
    ~Release() { service.release(); }
  } release{*shared};
  Connection<Stream> connection(std::move(stream), std::move(service), std::move(remote_address));
  // The lint takes the coroutine's own copies of its parameters at this suspension for a use.
  co_await connection.run();  // NOLINT(bugprone-use-after-move)
}

template Task<void> serve_connection(asio::ip::tcp::socket, std::shared_ptr<Service>, std::string);
template Task<void> serve_connection(asio::ssl::stream<asio::ip::tcp::socket>, std::shared_ptr<Service>, std::string);
template Task<void> serve_connection(asio::local::stream_protocol::socket, std::shared_ptr<Service>, std::string);

}  // namespace Pavona::Http
