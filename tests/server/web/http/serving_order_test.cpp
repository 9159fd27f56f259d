// The order in which the loop serves connections: a new client's request is reached within a
// few turns of the loop whatever the others have queued, whether many clients connected at once
// before it or one client pipelines a deep run of requests, and well before the others' requests
// are all served. Counted in turns and requests, not in time, so that it holds on a loaded
// machine.
#include "server/web/http/server.hpp"

#include "server/base/core/loop.hpp"
#include "server/web/http/context.hpp"
#include "tests/server/web/http/server_fixture.hpp"
#include "tests/support/loop_turns.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
using HttpTest::request;
using Pavona::Core::Task;
using Pavona::Http::Context;

// A client connected and its bytes sent without the loop: the connection waits in the
// listening queue, its request in the kernel, until the server takes it.
int connect_and_send(int port, const std::string& bytes, int receive_buffer = 0) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (receive_buffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  for (std::size_t sent = 0; sent < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  return fd;
}

struct OrderCase {
  std::string name;
  int clients;    // connected at once before the new one
  int pipelined;  // requests each of them sends at once, reading none of the answers
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class ServingOrder : public HttpTest::ServerTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(ServingOrder, ANewClientIsReachedWithinAFewTurns) {
  const OrderCase& c = GetParam();
  server_.settings().limits.header_timeout = std::chrono::seconds(30);
  server_.settings().limits.keep_alive_timeout = std::chrono::seconds(30);
  int served = 0;
  int served_before = -1;
  int turns_before = -1;
  std::unique_ptr<TestSupport::LoopTurns> turns;
  server_.get("/other", [&](Context&) -> Task<std::string> {
    ++served;
    co_return "other";
  });
  server_.get("/new", [&](Context&) -> Task<std::string> {
    served_before = served;
    turns_before = turns->count();
    co_return "new";
  });
  std::string answer;
  std::vector<int> others;
  serve([&](int port) -> Task<void> {
    std::string pipeline;
    for (int i = 0; i < c.pipelined; ++i) pipeline += request("GET", "/other");
    turns = co_await TestSupport::LoopTurns::start();
    for (int i = 0; i < c.clients; ++i) others.push_back(connect_and_send(port, pipeline));
    asio::ip::tcp::socket newcomer(Pavona::Core::io(), asio::ip::tcp::v4(),
                                   connect_and_send(port, request("GET", "/new", "Connection: close\r\n")));
    char block[4096];
    while (true) {
      auto [ec, n] = co_await newcomer.async_read_some(asio::buffer(block), asio::as_tuple(asio::use_awaitable));
      answer.append(block, n);
      if (ec) break;
    }
    for (const int fd : others) ::close(fd);
    co_await turns->stop();
  });
  EXPECT_NE(answer.find("\r\n\r\nnew"), std::string::npos) << answer;
  // Taken with the others in the first turn and answered in one of the next few, while each of
  // the others is served a bounded part of what it asked.
  EXPECT_GE(turns_before, 0);
  EXPECT_LE(turns_before, 4);
  EXPECT_LT(served_before, c.clients * c.pipelined / 2);
}

INSTANTIATE_TEST_SUITE_P(Connections, ServingOrder,
                         ::testing::Values(OrderCase{"many_clients_at_once", 200, 100},
                                           OrderCase{"one_deep_pipeline", 1, 1000}),
                         [](const auto& info) { return info.param.name; });

// The server's own end of the client connection `client` (a socket of this process), or -1.
int server_end_of(int client) {
  sockaddr_in mine{}, peer{};
  socklen_t size = sizeof mine;
  if (::getsockname(client, reinterpret_cast<sockaddr*>(&mine), &size) != 0) return -1;
  for (int fd = 0; fd < 4096; ++fd) {
    size = sizeof peer;
    if (fd == client || ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) continue;
    if (peer.sin_family == AF_INET && peer.sin_port == mine.sin_port) return fd;
  }
  return -1;
}

// What the server has handed to its socket `fd` so far: sent, or waiting to be. The kernel's
// TCP_INFO has the two counts past the fields the C library's struct names (Asio's headers
// take the C library's, so the kernel's cannot be included beside them): read at their
// places in the kernel's struct, which only ever grows at its end.
std::size_t handed_over(int fd) {
  constexpr std::size_t kNotSentAt = 144, kBytesSentAt = 200;
  std::array<unsigned char, 256> info{};
  socklen_t size = info.size();
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, info.data(), &size) != 0 || size < kBytesSentAt + 8) return 0;
  std::uint32_t not_sent = 0;
  std::uint64_t sent = 0;
  std::memcpy(&not_sent, info.data() + kNotSentAt, sizeof not_sent);
  std::memcpy(&sent, info.data() + kBytesSentAt, sizeof sent);
  return static_cast<std::size_t>(sent) + not_sent;
}

// A large answer is handed to the socket a slice at a time, with turns of the loop between,
// not in one system call that copies as much of it as the client takes meanwhile; it still
// arrives whole and in order, to a client that reads it in small pieces. The client asks twice
// on one connection, the second time with its receive window opened by the first answer. Each
// turn, the loop looks at what the server has handed to the connection's socket: no turn hands
// over more than a small part of the answer.
class LargeAnswer : public HttpTest::ServerTest {};

TEST_F(LargeAnswer, LeavesASliceATurnAndArrivesWhole) {
  constexpr std::size_t kAnswer = std::size_t{8} << 20;
  std::string large(kAnswer, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + i % 23);
  server_.get("/large", [&](Context&) -> Task<std::string> { co_return large; });
  std::string first, second;
  std::atomic<bool> done = false;
  std::size_t largest_step = 0;
  serve([&](int port) -> Task<void> {
    // A client with room for megabytes of the answer, which reads it as fast as it comes.
    const int fd = connect_and_send(port, request("GET", "/large"), 4 << 20);
    std::thread reader([&] {
      char block[16384];
      auto whole = [](const std::string& answer) {
        const std::size_t body = answer.find("\r\n\r\n");
        return body != std::string::npos && answer.size() >= body + 4 + kAnswer;
      };
      for (ssize_t n; !whole(first) && (n = ::read(fd, block, sizeof block)) > 0;)
        first.append(block, static_cast<std::size_t>(n));
      const std::string again = request("GET", "/large", "Connection: close\r\n");
      if (::send(fd, again.data(), again.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(again.size()))
        for (ssize_t n; (n = ::read(fd, block, sizeof block)) > 0;) second.append(block, static_cast<std::size_t>(n));
      done = true;
    });
    int server_end = -1;
    std::size_t reached = 0;
    while (!done) {
      co_await Pavona::Core::next_turn();
      if (server_end < 0) server_end = server_end_of(fd);
      if (server_end < 0) continue;
      const std::size_t now = handed_over(server_end);
      if (now > reached) largest_step = std::max(largest_step, now - reached);
      reached = std::max(reached, now);
    }
    reader.join();
    ::close(fd);
  });
  for (const std::string* answer : {&first, &second}) {
    const std::size_t body = answer->find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    EXPECT_EQ(answer->size() - body - 4, kAnswer);
    EXPECT_TRUE(answer->compare(body + 4, std::string::npos, large) == 0) << "an answer arrived out of order";
  }
  // 64 KiB a turn, 128 KiB more in an answer's first turn; one system call for the whole answer
  // hands over as much as the client's window takes (more than half a megabyte here).
  EXPECT_GT(largest_step, 0U);
  EXPECT_LE(largest_step, std::size_t{256} << 10);
}

}  // namespace
