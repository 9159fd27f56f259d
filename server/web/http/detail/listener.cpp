#include "server/web/http/detail/listener.hpp"

#include "server/base/core/loop.hpp"
#include "server/base/core/time.hpp"
#include "server/web/http/detail/connection.hpp"
#include "server/web/http/detail/response_head.hpp"
#include "server/web/http/detail/service.hpp"
#include "server/web/http/tls_context.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace Pavona::Http {

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using Pavona::Core::Task;
using namespace std::chrono_literals;

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kMaxSocketPath = 103;

std::string endpoint_text(const tcp::endpoint& endpoint) {
  const asio::ip::address address = endpoint.address();
  const std::string host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
  return host + ":" + std::to_string(endpoint.port());
}

bool out_of_descriptors(const boost::system::error_code& ec) {
  return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space || ec == asio::error::no_memory ||
         ec == boost::system::errc::too_many_files_open_in_system;
}

// What a shed connection's request may take to be read before its answer: what has arrived by
// then, no more, as the loop does not wait here.
constexpr std::size_t kShedReadLimit = std::size_t{16} * 1024;

// Answers 503 on a connection that cannot be served, without waiting for anything: the request
// that has arrived is read first, so that closing does not reset the connection and lose the
// answer; one still on its way may still cost it.
void answer_unavailable(int fd) {
  char discard[4096];
  for (std::size_t read = 0; read < kShedReadLimit;) {
    const ssize_t n = ::recv(fd, discard, sizeof discard, MSG_DONTWAIT);
    if (n <= 0) break;
    read += static_cast<std::size_t>(n);
  }
  const std::string answer = fixed_answer(503);
  [[maybe_unused]] const ssize_t sent = ::send(fd, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  ::shutdown(fd, SHUT_WR);
}

// True when a connection waits in the listening queue.
bool queued(int listening) {
  pollfd queue{listening, POLLIN, 0};
  return ::poll(&queue, 1, 0) == 1 && (queue.revents & POLLIN) != 0;
}

// Takes the first connection of the listening queue and closes it at once: answered 503 when
// `plain_http`.
void shed(int listening, bool plain_http) {
  const int fd = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return;
  if (plain_http) answer_unavailable(fd);
  ::close(fd);
}

// A descriptor held in reserve for the moment the process has none left: giving it up lets
// one queued connection be accepted, answered 503 (a plain HTTP one) and closed at once,
// instead of leaving it in the queue until some other connection ends.
class SpareDescriptor {
 public:
  explicit SpareDescriptor(bool plain_http) : plain_http_(plain_http) { open(); }
  ~SpareDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  SpareDescriptor(const SpareDescriptor&) = delete;
  SpareDescriptor& operator=(const SpareDescriptor&) = delete;

  void shed_one(int listening) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (queued(listening)) shed(listening, plain_http_);
    open();
  }

 private:
  void open() { fd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC); }
  bool plain_http_;
  int fd_ = -1;
};

// The connections taken from the listening queue in one turn of the loop, the first included.
// Taking one a turn, a burst of a thousand clients waits in the queue for a thousand turns, each
// as long as serving a request of every open connection: seconds before a new client is reached.
// Bounded, so that clients that reconnect as fast as they are closed cannot hold the loop here.
constexpr int kAcceptsPerTurn = 256;

// How often the loop looks again for a place while connections wait over the cap: a connection
// may become one that can be closed for room (its answer stalled long enough, it began to wait
// for a next request) without any other being closed.
constexpr auto kPlaceRecheck = 10ms;

// Accepts until the acceptor closes and hands each admitted connection to `serve`. Over the
// cap (Limits::max_connections), a connection is taken from the listening queue only once it
// has a place: the kernel keeps the queue in arrival order, so the one that has waited longest
// gets the next place, before clients that connect again later. When the line has not moved
// for queue_timeout, the connections waiting are shed (answered 503 when `plain_http`). When
// the process runs out of descriptors, the connection that has gone longest without progress
// is closed to make room (Service::make_room), or else one queued connection is shed, and the
// loop pauses briefly; open connections are served meanwhile.
template <class Acceptor, class Serve>
Task<void> accept_loop(std::shared_ptr<Acceptor> acceptor, std::shared_ptr<Service> service, Serve serve,
                       bool plain_http) {
  SpareDescriptor spare(plain_http);
  const int listening = acceptor->native_handle();
  // Connections are taken without waiting: none queued is would_block.
  boost::system::error_code ignored;
  acceptor->non_blocking(true, ignored);
  // Since when the line last moved while someone waits for a place; kNoDeadline while none waits.
  Pavona::Core::Deadline waiting_since = Pavona::Core::kNoDeadline;
  // Since when the listening queue has held someone without running empty: the kernel does not
  // tell how long a connection has waited in it, only that one is there, so the first in line
  // has waited at most this long. Stalled answers are given less grace the longer it is
  // (Service::make_room). In a burst, the queue fills long before the cap is reached (each
  // turn that takes 256 connections serves them too), and the fresh clients that then hold
  // every place and do not read would otherwise make everyone who came after them wait until
  // their answers had stalled for all of slow_write_after.
  Pavona::Core::Deadline line_since = Pavona::Core::kNoDeadline;
  const auto line_waited = [&line_since] {
    return line_since == Pavona::Core::kNoDeadline ? Pavona::Core::Duration::zero()
                                                   : Pavona::Core::Clock::now() - line_since;
  };
  while (true) {
    auto [ec] = co_await acceptor->async_wait(Acceptor::wait_read, kTuple);
    if (ec == asio::error::operation_aborted || !acceptor->is_open() || service->stopping) co_return;
    if (ec) {
      co_await Pavona::Core::sleep(10ms);
      continue;
    }
    if (line_since == Pavona::Core::kNoDeadline) line_since = Pavona::Core::Clock::now();
    for (int taken = 0; taken < kAcceptsPerTurn && acceptor->is_open(); ++taken) {
      // Over the cap, room is made only for a connection that is there to take it.
      if (taken > 0 && service->full() && !queued(listening)) {
        waiting_since = line_since = Pavona::Core::kNoDeadline;
        break;
      }
      if (!service->admit(line_waited())) {
        const auto now = Pavona::Core::Clock::now();
        if (waiting_since == Pavona::Core::kNoDeadline) waiting_since = now;
        const auto give_up = waiting_since + service->limits.queue_timeout;
        if (now < give_up) {
          co_await service->place_freed.wait(std::min(now + kPlaceRecheck, give_up));
          break;
        }
        shed(listening, plain_http);
        continue;
      }
      waiting_since = Pavona::Core::kNoDeadline;
      boost::system::error_code error;
      auto socket = acceptor->accept(error);
      if (!error) {
        serve(std::move(socket));
        continue;
      }
      service->release();
      if (error == asio::error::would_block) line_since = Pavona::Core::kNoDeadline;  // the queue is empty
      // A failure other than an empty queue is met again by the next wait above.
      if (out_of_descriptors(error)) {
        const bool made_room = service->make_room(line_waited());
        if (!made_room) spare.shed_one(listening);
        co_await Pavona::Core::sleep(made_room ? 1ms : 10ms);
      }
      break;
    }
  }
}

Task<void> accept_tcp(std::shared_ptr<tcp::acceptor> acceptor, std::shared_ptr<TlsContext> tls,
                      std::shared_ptr<Service> service) {
  const bool plain_http = !tls;
  auto serve = [tls, service](tcp::socket socket) {
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    if (const std::size_t size = service->limits.send_buffer)
      socket.set_option(asio::socket_base::send_buffer_size(static_cast<int>(size)), ignored);
    std::string remote = endpoint_text(socket.remote_endpoint(ignored));
    if (tls) {
      asio::ssl::stream<tcp::socket> stream(std::move(socket), tls->native());
      Pavona::Core::spawn(serve_connection(std::move(stream), service, std::move(remote)), "HTTP connection");
    } else {
      Pavona::Core::spawn(serve_connection(std::move(socket), service, std::move(remote)), "HTTP connection");
    }
  };
  co_await accept_loop(std::move(acceptor), std::move(service), std::move(serve), plain_http);
}

Task<void> accept_unix(std::shared_ptr<asio::local::stream_protocol::acceptor> acceptor,
                       std::shared_ptr<Service> service) {
  auto serve = [service](asio::local::stream_protocol::socket socket) {
    Pavona::Core::spawn(serve_connection(std::move(socket), service, std::string{}), "HTTP connection");
  };
  co_await accept_loop(std::move(acceptor), std::move(service), std::move(serve), true);
}

class TcpListener final : public Listener {
 public:
  TcpListener(const std::string& host, int port, std::shared_ptr<TlsContext> tls)
      : acceptor_(std::make_shared<tcp::acceptor>(Pavona::Core::io())), tls_(std::move(tls)) {
    boost::system::error_code ec;
    const std::string where = host + ":" + std::to_string(port);
    if (port < 0 || port > 65535) throw std::runtime_error("Invalid port " + std::to_string(port));
    tcp::endpoint endpoint;
    const asio::ip::address address = asio::ip::make_address(host, ec);
    if (!ec) {
      endpoint = tcp::endpoint(address, static_cast<unsigned short>(port));
    } else {
      // Start-up is the only time this runs, before anything is served: a blocking name
      // lookup is acceptable here.
      tcp::resolver resolver(Pavona::Core::io());
      auto results = resolver.resolve(host, std::to_string(port), ec);
      if (ec || results.empty()) throw std::runtime_error("Could not resolve '" + host + "': " + ec.message());
      endpoint = results.begin()->endpoint();
    }
    acceptor_->open(endpoint.protocol(), ec);
    if (!ec) acceptor_->set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_->bind(endpoint, ec);
    if (ec) throw std::runtime_error("Could not bind to '" + where + "': " + ec.message());
    acceptor_->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) throw std::runtime_error("Listen failed: " + ec.message());
  }

  std::string address() const override {
    boost::system::error_code ec;
    return (tls_ ? "https://" : "http://") + endpoint_text(acceptor_->local_endpoint(ec));
  }

  int port() const override {
    boost::system::error_code ec;
    return acceptor_->local_endpoint(ec).port();
  }

  void start(std::shared_ptr<Service> service) override {
    Pavona::Core::spawn(accept_tcp(acceptor_, tls_, std::move(service)), "HTTP listener");
  }

  void close() override {
    boost::system::error_code ignored;
    acceptor_->close(ignored);
  }

 private:
  std::shared_ptr<tcp::acceptor> acceptor_;
  std::shared_ptr<TlsContext> tls_;
};

class UnixListener final : public Listener {
 public:
  UnixListener(const std::string& path, const std::string& permissions)
      : acceptor_(std::make_shared<asio::local::stream_protocol::acceptor>(Pavona::Core::io())), path_(path) {
    if (path.size() > kMaxSocketPath)
      throw std::runtime_error("Path size exceeds the maximum size of " + std::to_string(kMaxSocketPath) + " bytes");
    // Only a socket is replaced: a regular file (or anything else) at the path makes the
    // bind fail instead of being deleted.
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) ::unlink(path.c_str());

    boost::system::error_code ec;
    acceptor_->open(asio::local::stream_protocol{}, ec);
    if (!ec) acceptor_->bind(asio::local::stream_protocol::endpoint(path), ec);
    if (ec) throw std::runtime_error("Could not bind to '" + path + "': " + ec.message());
    if (::lstat(path.c_str(), &info) == 0) {
      device_ = info.st_dev;
      inode_ = info.st_ino;
    }
    // The kernel bounds a UNIX socket's listening queue by the system's somaxconn as it does a
    // TCP one's: the same line waits on both.
    acceptor_->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) throw std::runtime_error("Listen failed: " + ec.message());

    std::size_t parsed = 0;
    unsigned long mode = 0;
    try {
      mode = std::stoul(permissions, &parsed, 8);
    } catch (const std::exception&) {
      parsed = 0;
    }
    if (parsed == 0 || parsed != permissions.size() || mode > 07777 ||
        ::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0)
      throw std::runtime_error("Error changing permissions: " + path);
  }

  ~UnixListener() override { close(); }

  std::string address() const override { return "http://" + path_; }
  int port() const override { return 0; }

  void start(std::shared_ptr<Service> service) override {
    Pavona::Core::spawn(accept_unix(acceptor_, std::move(service)), "HTTP listener");
  }

  void close() override {
    if (!acceptor_->is_open()) return;
    boost::system::error_code ignored;
    acceptor_->close(ignored);
    // Remove the file only while it is still the socket this listener made.
    struct stat info {};
    if (::lstat(path_.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_dev == device_ && info.st_ino == inode_)
      ::unlink(path_.c_str());
  }

 private:
  std::shared_ptr<asio::local::stream_protocol::acceptor> acceptor_;
  std::string path_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace

std::unique_ptr<Listener> listen_tcp(const std::string& host, int port, std::shared_ptr<TlsContext> tls) {
  return std::make_unique<TcpListener>(host, port, std::move(tls));
}

std::unique_ptr<Listener> listen_unix(const std::string& path, const std::string& permissions) {
  return std::make_unique<UnixListener>(path, permissions);
}

}  // namespace Pavona::Http
