// The cap on open connections: a connection over it makes room by closing the one that has
// waited longest for a request, or is closed itself when none waits.
#include "server/http/server.hpp"

#include "server/core/time.hpp"
#include "server/http/context.hpp"
#include "tests/server/http/server_fixture.hpp"

#include <gtest/gtest.h>

#include <exception>
#include <string>

namespace {

using namespace std::chrono_literals;
using HttpTest::Client;
using HttpTest::Reply;
using HttpTest::request;
using HttpTest::ServerTest;
using Pavona::Core::Task;
using Pavona::Http::Context;

class ConnectionCap : public ServerTest {
 protected:
  ConnectionCap() {
    auto& limits = server_.settings().limits;
    limits.max_connections = 2;
    // Longer than the test client waits: a connection closes only when the cap closes it.
    limits.header_timeout = 30s;
    limits.keep_alive_timeout = 30s;
    server_.get("/page", [](Context&) -> Task<std::string> { co_return "page"; });
  }
};

TEST_F(ConnectionCap, TheConnectionWaitingLongestMakesRoom) {
  Reply second, third, second_again;
  std::string first_rest = "(open)";
  serve([&](int port) -> Task<void> {
    auto first = co_await Client::tcp(port);  // never sends a request
    co_await Pavona::Core::sleep(20ms);
    auto kept = co_await Client::tcp(port);
    co_await kept->send(request("GET", "/page"));
    second = co_await kept->read_reply();  // then waits for its next request
    auto newcomer = co_await Client::tcp(port);
    co_await newcomer->send(request("GET", "/page", "Connection: close\r\n"));
    third = co_await newcomer->read_reply();
    first_rest = co_await first->read_to_end();
    co_await kept->send(request("GET", "/page", "Connection: close\r\n"));
    second_again = co_await kept->read_reply();
  });
  EXPECT_EQ(second.body, "page");
  EXPECT_EQ(third.body, "page");
  EXPECT_EQ(first_rest, "");
  EXPECT_EQ(second_again.body, "page");
}

TEST_F(ConnectionCap, WithNoConnectionWaitingTheNewOneIsClosedUnanswered) {
  Reply first, second, later;
  std::string refused_rest = "(open)";
  serve([&](int port) -> Task<void> {
    const std::string head = "GET /page HTTP/1.1\r\n";
    const std::string tail = "Host: localhost\r\nConnection: close\r\n\r\n";
    auto busy1 = co_await Client::tcp(port);
    co_await busy1->send(head);
    auto busy2 = co_await Client::tcp(port);
    co_await busy2->send(head);
    co_await Pavona::Core::sleep(20ms);
    auto refused = co_await Client::tcp(port);
    try {
      co_await refused->send(request("GET", "/page"));
    } catch (const std::exception&) {
      // The server may already have closed it.
    }
    refused_rest = co_await refused->read_to_end();
    co_await busy1->send(tail);
    first = co_await busy1->read_reply();
    co_await busy1->read_to_end();
    co_await busy2->send(tail);
    second = co_await busy2->read_reply();
    co_await busy2->read_to_end();
    later = co_await HttpTest::fetch(port, "GET", "/page");
  });
  EXPECT_EQ(refused_rest, "");
  EXPECT_EQ(first.body, "page");
  EXPECT_EQ(second.body, "page");
  EXPECT_EQ(later.body, "page");
}

}  // namespace
