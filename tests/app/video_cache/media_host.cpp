/*
 * Runs a small HTTP/1.1 server on the loopback interface for tests. One thread accepts, and each
 * accepted socket gets a thread that reads request heads in a loop, logs them, asks the handler
 * registered for the path and writes out its answer, misbehaviour included. The handler map,
 * request log, socket list and thread list are shared under one mutex, which is not held while a
 * handler runs or data is sent. Teardown depends on its order: stop accepting first, then wake the
 * connections, then join them.
 */
#include "tests/app/video_cache/media_host.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace NimbrelTest {

namespace {

// send() may take only part of the data, so the loop goes on from where it stopped. MSG_NOSIGNAL
// turns a client that has gone away into a false result; without it SIGPIPE would end the whole
// test program.
bool sendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

std::string lower(std::string text) {
  // tolower() is undefined for negative values, which a plain char may hold, hence the cast
  // through unsigned char.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 302: return "Found";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    // Tests also answer with codes such as 403, 500 and 503; they go out with this placeholder
    // phrase.
    default: return "Status";
  }
}

}  // namespace

MediaHost::MediaHost() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  // The port stays zero, so bind() picks a free one and getsockname() reads it back; test programs
  // running side by side don't collide.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 64) != 0)
    throw std::runtime_error("MediaHost: cannot listen");
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
  // Started last, because the loop uses the listening socket at once.
  acceptor_ = std::thread([this] { acceptLoop(); });
}

MediaHost::~MediaHost() {
  // Set before the shutdown: accept4() then fails, and the loop must already see the flag to
  // return instead of trying again.
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  // Once the acceptor has ended, no socket or thread can be added, so the lists taken below are
  // complete.
  acceptor_.join();
  ::close(listener_);
  std::vector<std::thread> threads;
  {
    std::lock_guard guard(lock_);
    // Wakes threads blocked in recv() or poll(), so a long stall doesn't hold up the end of a
    // test.
    for (const int fd : sockets_) ::shutdown(fd, SHUT_RDWR);
    // Moved out so that the joins happen without the lock, which each connection needs to take its
    // socket off the list; joining under it would deadlock.
    threads = std::move(connections_);
  }
  for (std::thread& thread : threads) thread.join();
}

void MediaHost::handle(const std::string& path, Handler handler) {
  std::lock_guard guard(lock_);
  // Replaces an earlier handler for the same path; a request already being answered keeps the copy
  // it took.
  handlers_[path] = std::move(handler);
}

void MediaHost::serve(const std::string& path, const std::shared_ptr<const std::string>& bytes) {
  // The lambda holds a shared pointer of its own, so the bytes live as long as the handler does.
  handle(path, [bytes](const Request& request) { return ranged(request, *bytes); });
}

MediaHost::Answer MediaHost::ranged(const Request& request, const std::string& bytes) {
  Answer answer;
  const auto range = request.header("range");
  long long first = 0;
  long long last = -1;
  if (range && std::sscanf(range->c_str(), "bytes=%lld-%lld", &first, &last) >= 1) {
    const auto size = static_cast<long long>(bytes.size());
    // An open range such as "bytes=500-" leaves last at -1 and runs to the end. An end past the
    // file is cut: for 2500 bytes, "bytes=2000-2999" becomes 2000-2499, a body of 500 bytes.
    if (last < 0 || last >= size) last = size - 1;
    // An empty file also lands here, since a first byte of 0 is already at its size.
    if (first >= size || first > last) {
      answer.status = 416;
      answer.headers.push_back({"Content-Range", "bytes */" + std::to_string(size)});
      return answer;
    }
    answer.status = 206;
    answer.headers.push_back(
        {"Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size)});
    answer.body = bytes.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(last - first + 1));
    return answer;
  }
  answer.body = bytes;
  return answer;
}

std::vector<MediaHost::Request> MediaHost::requests() const {
  std::lock_guard guard(lock_);
  return requests_;
}

std::size_t MediaHost::count(const std::string& path) const {
  std::lock_guard guard(lock_);
  // Compares without the query, so requests for one path with different queries count together.
  return static_cast<std::size_t>(
      std::count_if(requests_.begin(), requests_.end(), [&](const Request& r) { return r.path() == path; }));
}

void MediaHost::clear() {
  std::lock_guard guard(lock_);
  requests_.clear();
}

void MediaHost::acceptLoop() {
  while (!stopping_) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_) return;
      continue;
    }
    // Held over both additions: a connection that ends at once waits here for the lock, and so
    // finds its descriptor listed when it removes it.
    std::lock_guard guard(lock_);
    sockets_.push_back(fd);
    connections_.emplace_back([this, fd] { connection(fd); });
  }
}

void MediaHost::connection(int fd) {
  // The socket leaves the list before it is closed, so that the destructor never shuts down a
  // descriptor number that something else has been given meanwhile.
  const auto finish = [this, fd] {
    {
      std::lock_guard guard(lock_);
      sockets_.erase(std::remove(sockets_.begin(), sockets_.end(), fd), sockets_.end());
    }
    ::close(fd);
  };
  // Outlives a single request: bytes received beyond one head are the start of the next on the
  // same connection.
  std::string buffer;
  char chunk[16384];
  for (;;) {
    std::size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
      if (got <= 0) return finish();
      buffer.append(chunk, static_cast<std::size_t>(got));
    }
    Request request;
    const std::string head = buffer.substr(0, end);
    buffer.erase(0, end + 4);
    std::size_t lineEnd = head.find("\r\n");
    const std::string line = head.substr(0, lineEnd);
    const std::size_t space = line.find(' ');
    request.method = line.substr(0, space);
    // Takes what lies between the first and the last space: "GET /a?b HTTP/1.1" has them at 3 and
    // 8, which gives the four characters "/a?b".
    request.target = line.substr(space + 1, line.rfind(' ') - space - 1);
    while (lineEnd != std::string::npos) {
      const std::size_t next = head.find("\r\n", lineEnd + 2);
      const std::string field =
          head.substr(lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
      const std::size_t colon = field.find(':');
      if (colon != std::string::npos) {
        std::string value = field.substr(colon + 1);
        // Drops the spaces after the colon; a value of nothing but spaces becomes empty.
        value.erase(0, value.find_first_not_of(' '));
        request.headers[lower(field.substr(0, colon))] = value;
      }
      lineEnd = next;
    }
    Handler handler;
    {
      std::lock_guard guard(lock_);
      // Logged before the handler runs, so requests that are then stalled, dropped or cancelled
      // are counted too.
      requests_.push_back(request);
      const auto found = handlers_.find(request.path());
      // Copied so that it can run without the lock; a slow handler then holds up neither other
      // connections nor the log.
      if (found != handlers_.end()) handler = found->second;
    }
    Answer answer = handler ? handler(request) : Answer{404, {}, "not here"};
    if (answer.stall.count() > 0) {
      // A stalled host: nothing is sent, but a client that gives up is noticed at once.
      pollfd wait{fd, POLLIN, 0};
      ::poll(&wait, 1, static_cast<int>(answer.stall.count()));
    }
    std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " " + reason(answer.status) + "\r\n";
    for (const auto& [name, value] : answer.headers) out.append(name).append(": ").append(value).append("\r\n");
    if (answer.stream) {
      // Without a length, only the end of the connection marks the end of the body, so this
      // connection is not reused.
      out += "Connection: close\r\n\r\n";
      if (!sendAll(fd, out.data(), out.size())) return finish();
      for (std::uint64_t i = 0; i < answer.stream->count && !stopping_; ++i) {
        if (answer.stream->pause.count() > 0) {
          // A client that gives up meanwhile is noticed at once.
          pollfd wait{fd, POLLIN, 0};
          // Zero means the pause passed quietly; anything else is a client that closed or sent
          // something, or a shutdown by the destructor.
          if (::poll(&wait, 1, static_cast<int>(answer.stream->pause.count())) != 0) break;
        }
        if (!sendAll(fd, answer.stream->piece.data(), answer.stream->piece.size())) break;
        streamed_ += answer.stream->piece.size();
      }
      return finish();
    }
    out += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
    if (answer.status != 416 && !std::any_of(answer.headers.begin(), answer.headers.end(),
                                             [](const auto& h) { return lower(h.first) == "content-type"; }))
      out += "Content-Type: video/mp4\r\n";
    out += "\r\n";
    // HEAD gets the length the body would have, but no body.
    if (request.method != "HEAD") {
      if (answer.dropAfter) {
        // The head has announced the full length: for a 1000-byte body dropped after 300, the
        // client still expects 700 when the reset comes.
        out += answer.body.substr(0, *answer.dropAfter);
        sendAll(fd, out.data(), out.size());
        // A reset rather than an orderly close: the client sees the connection break.
        linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        return finish();
      }
      out += answer.body;
    }
    if (!sendAll(fd, out.data(), out.size())) return finish();
  }
}

}  // namespace NimbrelTest
