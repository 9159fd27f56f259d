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
#include <sys/socket.h>
#include <unistd.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace asio = boost::asio;
using HttpTest::request;
using Pavona::Core::Task;
using Pavona::Http::Context;

// A client connected and its bytes sent without the loop: the connection waits in the
// listening queue, its request in the kernel, until the server takes it.
int connect_and_send(int port, const std::string& bytes) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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

}  // namespace
