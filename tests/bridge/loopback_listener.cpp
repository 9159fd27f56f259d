/*
 * Accepts connections on a loopback port one after another until one delivers a complete POST. For
 * each, receivePost reads up to the blank line, takes the body length from the headers, reads the
 * rest, then answers and closes. One deadline, fixed at the start, bounds every wait, so a slow
 * connection uses up the time of later ones.
 */
#include "tests/bridge/loopback_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <strings.h>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace BridgeTest {

namespace {

// Checked only between reads, so the buffer can exceed this by up to one chunk.
constexpr std::size_t kLargestHeaders = std::size_t{64} * 1024;
constexpr std::size_t kLargestBody = std::size_t{1024} * 1024;

using Clock = std::chrono::steady_clock;

// A deadline in the past gives 0, which makes poll return at once; a negative value would make it
// wait forever.
int remainingMilliseconds(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Reads from `fd` into `buffer` until `done(buffer)` or the deadline; false on end of input,
// error or time-out.
template <class Done>
bool readUntil(int fd, std::string& buffer, Clock::time_point deadline, Done done) {
  char chunk[16384];
  // Tests before the first read, so a body that arrived together with the headers needs no more
  // input.
  while (!done(buffer)) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, remainingMilliseconds(deadline)) <= 0) return false;
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
  return true;
}

// The search starts after the first line break and so skips the request line. The first match
// wins, in either case of letters: "Content-Length: 12" gives 12, and a request without the header
// gives 0.
std::size_t contentLength(const std::string& headers) {
  std::size_t at = 0;
  while ((at = headers.find("\r\n", at)) != std::string::npos) {
    at += 2;
    static constexpr char kName[] = "content-length:";
    if (::strncasecmp(headers.c_str() + at, kName, sizeof kName - 1) == 0) {
      return std::strtoul(headers.c_str() + at + sizeof kName - 1, nullptr, 10);
    }
  }
  return 0;
}

}  // namespace

LoopbackListener::LoopbackListener() {
  socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, which lets the kernel pick a free one; getsockname then reads back which.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(socket_, 8) != 0 ||
      ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::system_error(errno, std::generic_category(), "listen");
  }
  port_ = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener() {
  if (socket_ >= 0) ::close(socket_);
}

std::optional<std::string> LoopbackListener::receivePost(std::chrono::seconds wait) {
  const auto deadline = Clock::now() + wait;
  while (true) {
    pollfd ready{socket_, POLLIN, 0};
    if (::poll(&ready, 1, remainingMilliseconds(deadline)) <= 0) return std::nullopt;
    int connection = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    std::string buffer;
    bool haveHeaders = readUntil(connection, buffer, deadline, [](const std::string& b) {
      return b.find("\r\n\r\n") != std::string::npos || b.size() > kLargestHeaders;
    });
    std::optional<std::string> body;
    // Reading also stops at the size limit, so the blank line has to be looked for again.
    std::size_t end = buffer.find("\r\n\r\n");
    if (haveHeaders && end != std::string::npos) {
      // Keeps the line break of the last header and drops the empty line.
      std::string headers = buffer.substr(0, end + 2);
      std::size_t length = contentLength(headers);
      std::string rest = buffer.substr(end + 4);
      // The length is checked before the body is read, and the body before the method, so a
      // request of another kind is also read to its end.
      if (length <= kLargestBody &&
          readUntil(connection, rest, deadline, [length](const std::string& b) { return b.size() >= length; }) &&
          headers.rfind("POST ", 0) == 0) {
        body = rest.substr(0, length);
      }
    }
    static constexpr char kAnswer[] =
        "HTTP/1.1 204 No Content\r\nAccess-Control-Allow-Origin: *\r\n"
        "Access-Control-Allow-Methods: POST\r\nConnection: close\r\n\r\n";
    // Sent whatever was received, so a CORS preflight gets its permission too and the browser can
    // go on to the POST.
    [[maybe_unused]] ssize_t written = ::write(connection, kAnswer, sizeof kAnswer - 1);
    ::close(connection);
    // Tests for presence, not content: a POST with an empty body is returned as an empty string.
    if (body) return body;
  }
}

}  // namespace BridgeTest
