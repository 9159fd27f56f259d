// The cap on open connections: a connection over it waits in line for a place, which comes free
// when a connection ends or when the one that has gone longest without progress (waited for a
// request, been sending one, or had an answer that does not drain) is closed for room. The one
// that has waited longest gets the next place; when the line does not move for queue_timeout,
// those waiting are answered 503. A connection being answered whose output drains is never
// closed for room; lasting answers hold half the places.
#include "server/web/http/server.hpp"

#include "server/base/core/event.hpp"
#include "server/base/core/loop.hpp"
#include "server/base/core/time.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/tls_context.hpp"
#include "tests/server/web/http/server_fixture.hpp"
#include "tests/support/test_ca.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using HttpTest::Client;
using HttpTest::Reply;
using HttpTest::request;
using HttpTest::ServerTest;
using Pavona::Core::Task;
using Pavona::Http::Context;

// A new connection that has sent its request for /page?`who` and waits for its answer.
Task<std::unique_ptr<Client>> asking(int port, const std::string& who) {
  auto client = co_await Client::tcp(port);
  co_await client->send(request("GET", "/page?" + who, "Connection: close\r\n"));
  co_return client;
}

// The states of /proc/net/tcp.
constexpr const char* kEstablished = "01";
constexpr const char* kFinWait1 = "04";  // closed, with what it still has to send before the end
constexpr const char* kListening = "0A";

// The bytes the kernel holds to send on the server's side of the connections on loopback `port`
// that are in `state` (the transmit queues of /proc/net/tcp); 0 when there is none.
std::size_t send_queue(int port, const std::string& state = kEstablished) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the column names
  std::size_t queued = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, at, queues;
    fields >> slot >> local >> remote >> at >> queues;
    if (at != state || std::stoi(local.substr(local.find(':') + 1), nullptr, 16) != port) continue;
    queued += std::stoul(queues.substr(0, queues.find(':')), nullptr, 16);
  }
  return queued;
}

// The connections waiting in the listening queue of loopback `port` (the receive queue of
// /proc/net/tcp for a listening socket).
std::size_t accept_queue(int port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, at, queues;
    fields >> slot >> local >> remote >> at >> queues;
    if (at == kListening && std::stoi(local.substr(local.find(':') + 1), nullptr, 16) == port)
      return std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16);
  }
  return 0;
}

// Waits until the server's send queue on `port` has stopped growing (its client does not read,
// so the answer has stalled) and returns its size; 0 when it did not within a while.
Task<std::size_t> stalled_send_queue(int port) {
  const auto deadline = Pavona::Core::after(20s);
  std::size_t queued = 0;
  int steady = 0;
  while (steady < 10 && Pavona::Core::Clock::now() < deadline) {
    co_await Pavona::Core::sleep(20ms);
    const std::size_t now_queued = send_queue(port);
    steady = now_queued > 0 && now_queued == queued ? steady + 1 : 0;
    queued = now_queued;
  }
  co_return steady == 10 ? queued : 0;
}

class ConnectionCap : public ServerTest {
 protected:
  ConnectionCap() {
    auto& limits = server_.settings().limits;
    limits.max_connections = 2;
    // Longer than the test client waits: a connection closes only when the cap closes it.
    limits.header_timeout = 30s;
    limits.body_timeout = 30s;
    limits.keep_alive_timeout = 30s;
    limits.slow_request_after = 30s;
    limits.queue_timeout = 30s;
    // The order in which requests reach their handlers: the query names the client.
    server_.get("/page", [this](Context& ctx) -> Task<std::string> {
      served_.emplace_back(ctx.request().query_string());
      co_return "page";
    });
    server_.post("/form", [](Context& ctx) -> Task<std::string> { co_return ctx.request().body(); });
    // Keeps its connection busy until released.
    server_.get("/held", [this](Context&) -> Task<std::string> {
      served_.emplace_back("held");
      co_await release_.wait(Pavona::Core::after(30s));
      co_return "held";
    });
  }

  // A cap of `cap` places, an answer's stall of `grace` closing it for room, and /script: the
  // player script's size of body, one for all as a kept file is sent.
  void serve_script(int cap, Pavona::Core::Duration grace) {
    auto& limits = server_.settings().limits;
    limits.max_connections = cap;
    limits.slow_write_after = grace;
    const auto script = std::make_shared<const std::string>(std::size_t{2100} * 1024, 'x');
    server_.get("/script", [script](Context& ctx) -> Task<std::string> {
      ctx.response().write_shared(script);
      co_return "";
    });
  }

  std::vector<std::string> served_;
  Pavona::Core::Event release_;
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

// With every place held by a connection that may not be closed, a new connection waits for a
// place instead of being closed, and is answered once one comes free.
TEST_F(ConnectionCap, WithNoConnectionToCloseTheNewOneWaitsForAPlace) {
  Reply first, second, waiting;
  serve([&](int port) -> Task<void> {
    const std::string head = "GET /page?first HTTP/1.1\r\n";
    const std::string tail = "Host: localhost\r\nConnection: close\r\n\r\n";
    auto busy1 = co_await Client::tcp(port);
    co_await busy1->send(head);
    auto busy2 = co_await Client::tcp(port);
    co_await busy2->send("GET /page?second HTTP/1.1\r\n");
    co_await Pavona::Core::sleep(20ms);
    auto newcomer = co_await asking(port, "waiting");
    co_await Pavona::Core::sleep(200ms);
    co_await busy1->send(tail);
    first = co_await busy1->read_reply();
    waiting = co_await newcomer->read_reply();
    co_await busy2->send(tail);
    second = co_await busy2->read_reply();
  });
  EXPECT_EQ(first.body, "page");
  EXPECT_EQ(waiting.body, "page");
  EXPECT_EQ(second.body, "page");
  EXPECT_EQ(served_, (std::vector<std::string>{"first", "waiting", "second"}));
}

// When the line has not moved for queue_timeout, the connections waiting in it are answered 503
// with Retry-After; the one holding its place is answered as ever, and once a place is free the
// next client is served at once.
TEST_F(ConnectionCap, ALineThatDoesNotMoveIsAnsweredUnavailable) {
  auto& limits = server_.settings().limits;
  limits.max_connections = 1;
  limits.queue_timeout = 200ms;
  std::vector<Reply> shed;
  Reply held, later;
  Pavona::Core::Duration waited{};
  serve([&](int port) -> Task<void> {
    auto busy = co_await Client::tcp(port);
    co_await busy->send(request("GET", "/held", "Connection: close\r\n"));
    co_await Pavona::Core::sleep(20ms);
    const auto asked = Pavona::Core::Clock::now();
    std::vector<std::unique_ptr<Client>> waiting;
    waiting.reserve(3);
    for (int i = 0; i < 3; ++i) waiting.push_back(co_await asking(port, "shed"));
    for (auto& client : waiting) shed.push_back(co_await client->read_reply());
    waited = Pavona::Core::Clock::now() - asked;
    release_.notify_all();
    held = co_await busy->read_reply();
    later = co_await (co_await asking(port, "later"))->read_reply();
  });
  ASSERT_EQ(shed.size(), 3u);
  for (const Reply& reply : shed) {
    EXPECT_EQ(reply.status, 503);
    EXPECT_EQ(reply.header("Retry-After"), "5");
  }
  EXPECT_GE(waited, 200ms);
  EXPECT_EQ(held.body, "held");
  EXPECT_EQ(later.body, "page");
  EXPECT_EQ(served_, (std::vector<std::string>{"held", "later"}));
}

// Held only while a handler answers (/held): the new connection waits meanwhile.
TEST_F(ConnectionCap, AConnectionBeingAnsweredIsNeverClosedForRoom) {
  auto& limits = server_.settings().limits;
  limits.max_connections = 1;
  limits.slow_request_after = 50ms;
  Reply held, waiting;
  serve([&](int port) -> Task<void> {
    auto busy = co_await Client::tcp(port);
    co_await busy->send(request("GET", "/held", "Connection: close\r\n"));
    co_await Pavona::Core::sleep(20ms);
    auto newcomer = co_await asking(port, "waiting");
    co_await Pavona::Core::sleep(200ms);
    const bool served_meanwhile = served_ != std::vector<std::string>{"held"};
    release_.notify_all();
    held = co_await busy->read_reply();
    waiting = co_await newcomer->read_reply();
    EXPECT_FALSE(served_meanwhile);
  });
  EXPECT_EQ(held.body, "held");
  EXPECT_EQ(waiting.body, "page");
}

// A client that asks and never reads: once its answer has not drained for slow_write_after, it
// is closed to make room, and a new connection is answered. It is reset: the rest of its answer
// is not left in the kernel behind the end of the connection, for as long as it does not read.
TEST_F(ConnectionCap, AConnectionWhoseAnswerDoesNotDrainMakesRoom) {
  constexpr std::size_t kBig = std::size_t{32} * 1024 * 1024;  // more than the loopback's buffers hold
  auto& limits = server_.settings().limits;
  limits.max_connections = 1;
  limits.slow_write_after = 100ms;
  server_.get("/big", [](Context&) -> Task<std::string> { co_return std::string(kBig, 'x'); });
  Reply probe;
  std::size_t left = 0;
  std::string stalled_rest;
  serve([&](int port) -> Task<void> {
    auto stalled = co_await Client::tcp(port);
    co_await stalled->send(request("GET", "/big", "Connection: close\r\n"));
    // Waits while the answer still moves; answered once it has stalled long enough.
    probe = co_await (co_await asking(port, "probe"))->read_reply();
    // Once the stalled connection is closed, nothing of its answer is left on the server's side.
    const auto deadline = Pavona::Core::after(5s);
    while (send_queue(port) > 0 && Pavona::Core::Clock::now() < deadline) co_await Pavona::Core::sleep(20ms);
    left = send_queue(port, kFinWait1);
    stalled_rest = co_await stalled->read_to_end();
  });
  EXPECT_EQ(probe.body, "page");
  EXPECT_EQ(left, 0u);
  EXPECT_LT(stalled_rest.size(), kBig);
}

// Clients that ask and never read hold every place: a new client is answered about half a second
// after their answers stalled (slow_write_after as the server ships), not several seconds later.
TEST_F(ConnectionCap, UnderClientsThatDoNotReadANewClientIsAnsweredSoon) {
  constexpr std::size_t kBig = std::size_t{32} * 1024 * 1024;
  constexpr int kCap = 2;
  server_.settings().limits.max_connections = kCap;
  server_.get("/big", [](Context&) -> Task<std::string> { co_return std::string(kBig, 'x'); });
  Reply probe;
  Pavona::Core::Duration waited{};
  serve([&](int port) -> Task<void> {
    std::vector<std::unique_ptr<Client>> stalled;
    for (int i = 0; i < kCap; ++i) {
      stalled.push_back(co_await Client::tcp(port));
      co_await stalled.back()->send(request("GET", "/big", "Connection: close\r\n"));
    }
    const auto asked = Pavona::Core::Clock::now();
    probe = co_await (co_await asking(port, "probe"))->read_reply();
    waited = Pavona::Core::Clock::now() - asked;
    for (auto& client : stalled) client->reset();
  });
  EXPECT_EQ(probe.body, "page");
  EXPECT_LT(waited, 3s);
}

// An answer that stalled is closed for room before the connections that made progress after it,
// and until it has stalled for slow_write_after they are not closed either: the new connection
// waits. Clients that stall and connect again at once then never take the place of one that has
// just been answered or has just connected.
TEST_F(ConnectionCap, AStalledAnswerGoesBeforeYoungerConnections) {
  constexpr std::size_t kBig = std::size_t{32} * 1024 * 1024;
  auto& limits = server_.settings().limits;
  limits.max_connections = 2;
  limits.slow_write_after = 30s;  // longer than the test
  server_.get("/big", [](Context&) -> Task<std::string> { co_return std::string(kBig, 'x'); });
  Reply first, again, waiting;
  std::size_t queued = 0;
  serve([&](int port) -> Task<void> {
    auto stalled = co_await Client::tcp(port);
    co_await stalled->send(request("GET", "/big", "Connection: close\r\n"));
    queued = co_await stalled_send_queue(port);
    auto kept = co_await Client::tcp(port);
    co_await kept->send(request("GET", "/page?kept"));
    first = co_await kept->read_reply();  // then waits for its next request
    auto newcomer = co_await asking(port, "waiting");
    co_await Pavona::Core::sleep(200ms);
    co_await kept->send(request("GET", "/page?again", "Connection: close\r\n"));
    again = co_await kept->read_reply();
    waiting = co_await newcomer->read_reply();
    stalled->reset();
  });
  EXPECT_GT(queued, 0u);
  EXPECT_EQ(first.body, "page");
  EXPECT_EQ(again.body, "page");
  EXPECT_EQ(waiting.body, "page");
  EXPECT_EQ(served_, (std::vector<std::string>{"kept", "again", "waiting"}));
}

// Every place held by clients that ask and never read, whose answers have not yet stalled for
// slow_write_after: a client that arrives then is not closed but answered, on its first
// connection, before clients that arrive after it (and one that stalls in turn).
TEST_F(ConnectionCap, UnderClientsThatDoNotReadTheFirstToArriveIsServedFirst) {
  constexpr std::size_t kBig = std::size_t{32} * 1024 * 1024;
  constexpr int kCap = 2;
  auto& limits = server_.settings().limits;
  limits.max_connections = kCap;
  limits.slow_write_after = 300ms;
  server_.get("/big", [this](Context& ctx) -> Task<std::string> {
    served_.emplace_back(ctx.request().query_string());
    co_return std::string(kBig, 'x');
  });
  Reply probe, last;
  serve([&](int port) -> Task<void> {
    std::vector<std::unique_ptr<Client>> stalled;
    for (int i = 0; i < kCap; ++i) {
      stalled.push_back(co_await Client::tcp(port));
      co_await stalled.back()->send(request("GET", "/big?stalled", "Connection: close\r\n"));
    }
    auto first = co_await asking(port, "first");
    stalled.push_back(co_await Client::tcp(port));
    co_await stalled.back()->send(request("GET", "/big?next", "Connection: close\r\n"));
    auto after = co_await asking(port, "last");
    probe = co_await first->read_reply();
    last = co_await after->read_reply();
    for (auto& client : stalled) client->reset();
  });
  EXPECT_EQ(probe.body, "page");
  EXPECT_EQ(last.body, "page");
  EXPECT_EQ(served_, (std::vector<std::string>{"stalled", "stalled", "first", "next", "last"}));
}

// A client that asks and never reads holds no more of its answer in the server's kernel than the
// bounded send buffer, not the megabytes the system's own sizing grows to on the loop's time.
TEST_F(ConnectionCap, AClientThatDoesNotReadHoldsABoundedSendQueue) {
  constexpr std::size_t kBig = std::size_t{32} * 1024 * 1024;
  server_.get("/big", [](Context&) -> Task<std::string> { co_return std::string(kBig, 'x'); });
  std::size_t queued = 0;
  serve([&](int port) -> Task<void> {
    auto stalled = co_await Client::tcp(port);
    co_await stalled->send(request("GET", "/big", "Connection: close\r\n"));
    queued = co_await stalled_send_queue(port);
    stalled->reset();
  });
  EXPECT_GT(queued, 0u);
  EXPECT_LE(queued, 2 * Pavona::Http::Limits{}.send_buffer + std::size_t{64} * 1024);
}

// A loopback client with a small receive buffer (a few KiB) that has sent `bytes` and read
// nothing yet.
int small_buffer_client(int port, const std::string& bytes) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int small = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    throw std::runtime_error(std::string("connect: ") + std::strerror(errno));
  }
  if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) {
    ::close(fd);
    throw std::runtime_error("send failed");
  }
  return fd;
}

constexpr std::size_t kAsset = std::size_t{24} * 1024;  // a style sheet's size
constexpr int kPipelined = 100;

// Clients that pipeline many requests and never read are served a few answers ahead, not until
// their send buffers are full: a burst of them costs the loop little, and the one that comes
// after them is not kept waiting behind their copying. Held that way, they still count as
// stalled answers and are closed for room.
TEST_F(ConnectionCap, AClientThatPipelinesAndDoesNotReadIsServedAFewAnswersAhead) {
  constexpr int kCap = 2;
  server_.settings().limits.max_connections = kCap;
  int served = 0;
  server_.get("/asset", [&](Context&) -> Task<std::string> {
    ++served;
    co_return std::string(kAsset, 'x');
  });
  std::size_t queued = 0;
  int served_when_stalled = 0;
  Reply probe;
  std::string pipeline;
  for (int i = 0; i < kPipelined; ++i) pipeline += request("GET", "/asset");
  std::vector<int> stalled;
  serve([&](int port) -> Task<void> {
    for (int i = 0; i < kCap; ++i) stalled.push_back(small_buffer_client(port, pipeline));
    queued = co_await stalled_send_queue(port);
    served_when_stalled = served;
    probe = co_await (co_await asking(port, "probe"))->read_reply();
  });
  for (const int fd : stalled) ::close(fd);
  // Half a megabyte each (the send buffer) before.
  EXPECT_GT(queued, 0u);
  EXPECT_LE(queued, std::size_t{kCap} * 4 * kAsset);
  EXPECT_LE(served_when_stalled, kCap * 4);
  EXPECT_EQ(probe.body, "page");
}

// Clients that ask for a large answer (a player's script of two megabytes) and never read get
// little of it copied into the kernel, not a send buffer's worth each: a burst of them costs the
// loop little, and a new client is answered soon after their answers stalled.
TEST_F(ConnectionCap, ClientsOfALargeAnswerThatDoNotReadHoldLittleOfIt) {
  constexpr std::size_t kScript = std::size_t{2100} * 1024;
  constexpr int kCap = 4;
  server_.settings().limits.max_connections = kCap;
  server_.get("/script", [](Context&) -> Task<std::string> { co_return std::string(kScript, 'x'); });
  std::string pipeline;
  for (int i = 0; i < 3; ++i) pipeline += request("GET", "/script");
  std::size_t queued = 0;
  Reply probe;
  Pavona::Core::Duration waited{};
  std::vector<int> stalled;
  serve([&](int port) -> Task<void> {
    for (int i = 0; i < kCap; ++i) stalled.push_back(small_buffer_client(port, pipeline));
    queued = co_await stalled_send_queue(port);
    const auto asked = Pavona::Core::Clock::now();
    probe = co_await (co_await asking(port, "probe"))->read_reply();
    waited = Pavona::Core::Clock::now() - asked;
  });
  for (const int fd : stalled) ::close(fd);
  // Each held a third of a megabyte or more of it before (up to the send buffer); now a write
  // stops at a bound on what waits unsent (some KiB and the segment being filled).
  EXPECT_GT(queued, 0u);
  EXPECT_LE(queued, std::size_t{kCap} * 160 * 1024);
  EXPECT_EQ(probe.body, "page");
  EXPECT_LT(waited, 3s);
}

// Hundreds of clients that ask for a large answer and never read hold every place, their answers
// stalled for longer than slow_write_after: a new client is answered at once. The kernel of each
// took in the first window of its answer and acknowledged it only after the server had last seen
// the output move; that is not its client reading, and does not earn it a second grace while the
// new client waits.
TEST_F(ConnectionCap, ClientsOfALargeAnswerThatNeverReadYieldAfterOneGrace) {
  constexpr int kCap = 300;
  constexpr Pavona::Core::Duration kGrace = 2s;
  serve_script(kCap, kGrace);
  Reply probe;
  Pavona::Core::Duration waited{};
  std::vector<int> stalled;
  serve([&](int port) -> Task<void> {
    for (int i = 0; i < kCap; ++i) stalled.push_back(small_buffer_client(port, request("GET", "/script")));
    co_await stalled_send_queue(port);
    co_await Pavona::Core::sleep(kGrace);
    const auto asked = Pavona::Core::Clock::now();
    probe = co_await (co_await asking(port, "probe"))->read_reply();
    waited = Pavona::Core::Clock::now() - asked;
  });
  for (const int fd : stalled) ::close(fd);
  EXPECT_EQ(probe.body, "page");
  // Given a second grace, it would wait until the line had waited half of one.
  EXPECT_LT(waited, kGrace / 4);
}

// A burst of clients that ask for a large answer and never read, more than there are places:
// the listening queue has held someone since the burst began, and their answers stall about as
// long. A client that comes right behind them is let in after a fifth of slow_write_after, not
// after half of it, when their fresh stall and the line's wait together would first come to it.
TEST_F(ConnectionCap, BehindABurstOfClientsThatDoNotReadANewClientIsLetInEarly) {
  constexpr int kCap = 200;
  constexpr int kBurst = kCap + 50;
  constexpr Pavona::Core::Duration kGrace = 5s;
  serve_script(kCap, kGrace);
  Reply probe;
  Pavona::Core::Duration waited{};
  std::vector<int> stalled;
  serve([&](int port) -> Task<void> {
    // All of them connect before the server takes the first.
    const auto burst = Pavona::Core::Clock::now();
    for (int i = 0; i < kBurst; ++i) stalled.push_back(small_buffer_client(port, request("GET", "/script")));
    probe = co_await (co_await asking(port, "probe"))->read_reply();
    waited = Pavona::Core::Clock::now() - burst;
  });
  for (const int fd : stalled) ::close(fd);
  EXPECT_EQ(probe.body, "page");
  // A fifth of the grace with a margin for a loaded machine; half of it when the wait alone
  // shrinks the grace.
  EXPECT_LT(waited, kGrace * 3 / 8) << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() << " ms";
}

// A client that pipelines and reads late gets every answer once it reads: the connection held
// back behind what it had not taken goes on as it takes it.
TEST_F(ConnectionCap, AClientThatPipelinesAndReadsLateGetsEveryAnswer) {
  server_.get("/asset", [](Context&) -> Task<std::string> { co_return std::string(kAsset, 'x'); });
  std::string answers;
  std::string pipeline;
  for (int i = 0; i < kPipelined; ++i) pipeline += request("GET", "/asset");
  pipeline += request("GET", "/page?last", "Connection: close\r\n");
  serve([&](int port) -> Task<void> {
    boost::asio::ip::tcp::socket client(Pavona::Core::io(), boost::asio::ip::tcp::v4(),
                                        small_buffer_client(port, pipeline));
    co_await stalled_send_queue(port);
    char block[16384];
    while (true) {
      auto [ec, n] = co_await client.async_read_some(boost::asio::buffer(block),
                                                     boost::asio::as_tuple(boost::asio::use_awaitable));
      answers.append(block, n);
      if (ec) break;
    }
  });
  std::size_t count = 0;
  for (std::size_t at = answers.find("HTTP/1.1 200"); at != std::string::npos;
       at = answers.find("HTTP/1.1 200", at + 1))
    ++count;
  EXPECT_EQ(count, static_cast<std::size_t>(kPipelined + 1));
  EXPECT_TRUE(answers.ends_with("page")) << answers.substr(answers.size() - std::min<std::size_t>(answers.size(), 200));
}

// A UNIX socket's path of this test process.
std::string socket_path(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("nimbrel-" + name + "-" + std::to_string(::getpid()) + ".sock"))
      .string();
}

// Every place held by clients that do not read, whose answers have just stalled: a client that
// waits in line is let in once its wait and their stall come to slow_write_after together, not
// once they have stalled for all of it. Over a UNIX socket, where what the kernel holds for a
// client that does not read never shrinks.
TEST_F(ConnectionCap, TheLongerTheLineHasWaitedTheSoonerAStalledAnswerMakesRoom) {
  constexpr std::size_t kBig = std::size_t{32} * 1024 * 1024;
  constexpr int kCap = 2;
  constexpr auto kGrace = 3s;
  const std::string path = socket_path("grace");
  auto& limits = server_.settings().limits;
  limits.max_connections = kCap;
  limits.slow_write_after = kGrace;
  server_.settings().socket_binding = Pavona::Http::SocketBinding{path};
  server_.get("/big", [](Context&) -> Task<std::string> { co_return std::string(kBig, 'x'); });
  Reply probe;
  Pavona::Core::Duration waited{};
  serve([&](int) -> Task<void> {
    std::vector<std::unique_ptr<Client>> stalled;
    for (int i = 0; i < kCap; ++i) {
      stalled.push_back(co_await Client::unix_socket(path));
      co_await stalled.back()->send(request("GET", "/big", "Connection: close\r\n"));
    }
    // Their answers fill the socket buffers at once; a later stall only lets the client in later.
    co_await Pavona::Core::sleep(100ms);
    const auto asked = Pavona::Core::Clock::now();
    auto client = co_await Client::unix_socket(path);
    co_await client->send(request("GET", "/page?probe", "Connection: close\r\n"));
    probe = co_await client->read_reply();
    waited = Pavona::Core::Clock::now() - asked;
    for (auto& each : stalled) each->reset();
  });
  EXPECT_EQ(probe.body, "page");
  // Half of the grace after the stall, with a margin for a loaded machine; at least all of it
  // less the 100 ms before the client came when the stall alone counts.
  EXPECT_LT(waited, kGrace * 2 / 3);
}

// A client of a loopback TCP connection with a small receive buffer, on a thread of its own:
// it asks for `target` and reads the answer 2 KiB at a time, 20 ms apart (100 KB/s), until
// told to hurry, then to its end.
class SlowReader {
 public:
  SlowReader(int port, const std::string& target)
      : fd_(small_buffer_client(port, request("GET", target, "Connection: close\r\n"))) {
    const timeval limit{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    thread_ = std::thread([this] { read(); });
  }
  ~SlowReader() {
    hurry_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  SlowReader(const SlowReader&) = delete;
  SlowReader& operator=(const SlowReader&) = delete;

  // From now on reads the rest at once.
  void hurry() { hurry_ = true; }
  bool done() const { return done_; }
  std::size_t received() const { return received_; }
  // How the answer ended: "end" when the server closed the connection after it, else the error.
  const std::string& ending() const { return ending_; }

 private:
  void read() {
    char buffer[2048];
    while (true) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) {
        ending_ = n == 0 ? "end" : std::strerror(errno);
        done_ = true;
        return;
      }
      received_ += static_cast<std::size_t>(n);
      if (!hurry_) std::this_thread::sleep_for(20ms);
    }
  }

  int fd_ = -1;
  std::thread thread_;
  std::atomic<bool> hurry_{false};
  std::atomic<bool> done_{false};
  std::atomic<std::size_t> received_{0};
  std::string ending_;
};

// A client that reads a long answer slowly but steadily keeps its place while clients that do
// not read come and are closed for those that wait after them, though the server's writes to
// it complete more than a second apart (once a third of its send buffer is free): what the
// kernel holds for it shrinks as it reads, more often than a fifth of slow_write_after.
TEST_F(ConnectionCap, AClientThatReadsSlowlyButSteadilyKeepsItsPlace) {
  constexpr std::size_t kLong = std::size_t{8} * 1024 * 1024;
  constexpr std::size_t kBig = std::size_t{32} * 1024 * 1024;
  constexpr int kRounds = 6;
  server_.settings().limits.max_connections = 2;  // slow_write_after as the server ships
  server_.get("/long", [](Context&) -> Task<std::string> { co_return std::string(kLong, 'x'); });
  server_.get("/big", [](Context&) -> Task<std::string> { co_return std::string(kBig, 'x'); });
  std::vector<Reply> probes;
  std::unique_ptr<SlowReader> reader;
  serve([&](int port) -> Task<void> {
    reader = std::make_unique<SlowReader>(port, "/long");
    // Its answer has stalled once and moved on since.
    co_await Pavona::Core::sleep(300ms);
    for (int i = 0; i < kRounds; ++i) {
      auto stalled = co_await Client::tcp(port);
      co_await stalled->send(request("GET", "/big", "Connection: close\r\n"));
      co_await Pavona::Core::sleep(50ms);
      probes.push_back(co_await (co_await asking(port, "probe"))->read_reply());
      stalled->reset();
    }
    reader->hurry();
    const auto deadline = Pavona::Core::after(20s);
    while (!reader->done() && Pavona::Core::Clock::now() < deadline) co_await Pavona::Core::sleep(5ms);
  });
  ASSERT_EQ(probes.size(), static_cast<std::size_t>(kRounds));
  for (const Reply& reply : probes) EXPECT_EQ(reply.body, "page");
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->ending(), "end");
  EXPECT_GT(reader->received(), kLong);
}

// A UNIX socket's listening queue holds as many connections as the system allows a TCP one
// (somaxconn), not a fixed 128: the line over the cap is as long on both.
TEST_F(ConnectionCap, AUnixSocketQueuesAsManyAsTheSystemAllows) {
  constexpr int kWaiting = 300;
  const std::string path = socket_path("backlog");
  server_.settings().limits.max_connections = 1;
  server_.settings().socket_binding = Pavona::Http::SocketBinding{path};
  int somaxconn = 0;
  std::ifstream("/proc/sys/net/core/somaxconn") >> somaxconn;
  int queued = 0;
  Reply held;
  serve([&](int) -> Task<void> {
    auto busy = co_await Client::unix_socket(path);
    co_await busy->send(request("GET", "/held", "Connection: close\r\n"));
    const auto deadline = Pavona::Core::after(20s);
    while (served_.empty() && Pavona::Core::Clock::now() < deadline) co_await Pavona::Core::sleep(5ms);
    std::vector<int> waiting;
    for (int i = 0; i < kWaiting; ++i) {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
      const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      waiting.push_back(fd);
      if (!connected) break;
      ++queued;
    }
    for (const int fd : waiting) ::close(fd);
    release_.notify_all();
    held = co_await busy->read_reply();
  });
  EXPECT_EQ(held.body, "held");
  EXPECT_EQ(queued, std::min(kWaiting, somaxconn + 1));
}

// Lasting answers (event streams) hold at most half of the places: one over that share is
// refused while the rest answer pages, and a share freed by a stream that ended is taken again.
TEST_F(ConnectionCap, LastingAnswersHoldHalfThePlaces) {
  auto& limits = server_.settings().limits;
  limits.max_connections = 4;
  Pavona::Core::Event changed;
  int held = 0;
  bool open = true;
  server_.get("/events", [&](Context& ctx) -> Task<std::string> {
    if (!ctx.hold_lasting_answer()) {
      ctx.response().set_status(503);
      co_return "full";
    }
    ++held;
    changed.notify_all();
    while (open) co_await changed.wait(Pavona::Core::after(30s));
    co_return "end";
  });
  Reply refused, page, first, second, again;
  serve([&](int port) -> Task<void> {
    std::vector<std::unique_ptr<Client>> streams;
    for (int i = 0; i < 2; ++i) {
      streams.push_back(co_await Client::tcp(port));
      co_await streams.back()->send(request("GET", "/events", "Connection: close\r\n"));
    }
    const auto deadline = Pavona::Core::after(20s);
    while (held < 2 && Pavona::Core::Clock::now() < deadline) co_await changed.wait(deadline);
    refused = co_await HttpTest::fetch(port, "GET", "/events");
    page = co_await HttpTest::fetch(port, "GET", "/page");
    open = false;
    changed.notify_all();
    first = co_await streams[0]->read_reply();
    second = co_await streams[1]->read_reply();
    again = co_await HttpTest::fetch(port, "GET", "/events");
  });
  EXPECT_EQ(held, 3);
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(page.body, "page");
  EXPECT_EQ(first.body, "end");
  EXPECT_EQ(second.body, "end");
  EXPECT_EQ(again.body, "end");
}

// Requests held before their answers (Context::hold) cost no more places than answered ones: a
// held refusal is closed for room before any other connection, even a younger idle one, and is
// answered at once, its connection closed after the answer; a request held for its turn is closed
// only when no other connection can be, the one held longest first.
class HeldRequests : public ConnectionCap {
 protected:
  HeldRequests() {
    server_.get("/hold", [this](Context& ctx) -> Task<std::string> {
      const std::string who(ctx.request().query_string());
      const auto kind = who.starts_with("turn") ? Pavona::Http::HoldKind::Turn : Pavona::Http::HoldKind::Refusal;
      ++holding_;
      held_.notify_all();
      const Pavona::Http::HoldEnd end = co_await ctx.hold(Pavona::Core::after(3s), kind);
      co_return who + (end == Pavona::Http::HoldEnd::Closed ? " closed" : " due");
    });
  }

  // Waits until `count` requests are held.
  Task<void> until_holding(int count) {
    const auto deadline = Pavona::Core::after(20s);
    while (holding_ < count && Pavona::Core::Clock::now() < deadline) co_await held_.wait(deadline);
  }

  int holding_ = 0;
  Pavona::Core::Event held_;
};

TEST_F(HeldRequests, AHeldRefusalGivesUpItsPlaceBeforeAnIdleConnection) {
  Reply refusal, newcomer, idle_again;
  serve([&](int port) -> Task<void> {
    auto refused = co_await Client::tcp(port);
    co_await refused->send(request("GET", "/hold?refusal"));
    co_await until_holding(1);
    auto idle = co_await Client::tcp(port);
    co_await idle->send(request("GET", "/page?idle"));
    co_await idle->read_reply();
    newcomer = co_await (co_await asking(port, "newcomer"))->read_reply();
    refusal = co_await refused->read_reply();
    co_await idle->send(request("GET", "/page?again", "Connection: close\r\n"));
    idle_again = co_await idle->read_reply();
  });
  EXPECT_EQ(newcomer.body, "page");
  EXPECT_EQ(refusal.body, "refusal closed");
  EXPECT_EQ(refusal.header("Connection"), "close");
  EXPECT_EQ(idle_again.body, "page");
}

TEST_F(HeldRequests, ARequestHeldForItsTurnGivesUpItsPlaceLast) {
  Reply first, last, by_idle, by_turn;
  serve([&](int port) -> Task<void> {
    auto older = co_await Client::tcp(port);
    co_await older->send(request("GET", "/hold?turn-older"));
    co_await until_holding(1);
    auto idle = co_await Client::tcp(port);
    co_await idle->send(request("GET", "/page?idle"));
    co_await idle->read_reply();
    // The idle connection goes first, though younger.
    by_idle = co_await (co_await asking(port, "first"))->read_reply();
    const std::string idle_rest = co_await idle->read_to_end();
    EXPECT_EQ(idle_rest, "");
    auto younger = co_await Client::tcp(port);
    co_await younger->send(request("GET", "/hold?turn-younger"));
    co_await until_holding(2);
    // Then the turn held longest.
    by_turn = co_await (co_await asking(port, "second"))->read_reply();
    first = co_await older->read_reply();
    last = co_await younger->read_reply();
  });
  EXPECT_EQ(by_idle.body, "page");
  EXPECT_EQ(by_turn.body, "page");
  EXPECT_EQ(first.body, "turn-older closed");
  EXPECT_EQ(last.body, "turn-younger due");
}

enum class Transport { kTcp, kUnix, kTls };

struct TransportCase {
  std::string name;
  Transport transport;
};

void PrintTo(const TransportCase& c, std::ostream* os) { *os << c.name; }

class LineOverTransports : public ConnectionCap, public ::testing::WithParamInterface<TransportCase> {
 protected:
  LineOverTransports() {
    if (transport() == Transport::kUnix) {
      socket_path_ =
          (std::filesystem::temp_directory_path() / ("nimbrel-cap-" + std::to_string(::getpid()) + ".sock")).string();
      server_.settings().socket_binding = Pavona::Http::SocketBinding{socket_path_};
    } else if (transport() == Transport::kTls) {
      auto cert = TestSupport::TestCA::instance().issue({"localhost"});
      server_.settings().tls = std::make_shared<Pavona::Http::TlsContext>(cert.key_file, cert.cert_file);
    }
  }

  Transport transport() const { return GetParam().transport; }

  Task<std::unique_ptr<Client>> connect(int port) {
    switch (transport()) {
      case Transport::kUnix: co_return co_await Client::unix_socket(socket_path_);
      case Transport::kTls:
        co_return co_await Client::tls(port, TestSupport::TestCA::instance().ca_file(), "localhost");
      case Transport::kTcp: break;
    }
    co_return co_await Client::tcp(port);
  }

  std::string socket_path_;
};

// Over every kind of listener, connections that arrive while every place is held wait in line
// (over TLS, before their handshake) and are served in the order they arrived once places free.
// An answer that stalls holds the other place, and shields those younger than it: one that has
// just been let in is not closed for the next in line before its request has come.
TEST_P(LineOverTransports, WaitingConnectionsAreServedInArrivalOrder) {
  constexpr int kWaiting = 3;
  constexpr std::size_t kBig = std::size_t{32} * 1024 * 1024;
  auto& limits = server_.settings().limits;
  limits.max_connections = 2;
  limits.slow_write_after = 30s;  // longer than the test
  server_.get("/big", [this](Context&) -> Task<std::string> {
    served_.emplace_back("big");
    co_return std::string(kBig, 'x');
  });
  std::vector<Reply> replies(kWaiting);
  int connected = 0;
  int answered = 0;
  Pavona::Core::Event changed;
  // A waiting client: its connect returns once it is queued, but over TLS only once it has a
  // place, when its handshake is answered.
  auto newcomer = [&](int port, int i) -> Task<void> {
    try {
      auto client = co_await connect(port);
      ++connected;
      changed.notify_all();
      co_await client->send(request("GET", "/page?" + std::to_string(i), "Connection: close\r\n"));
      replies[i] = co_await client->read_reply();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "client " << i << ": " << e.what();
    }
    ++answered;
    changed.notify_all();
  };
  serve([&](int port) -> Task<void> {
    const auto deadline = Pavona::Core::after(20s);
    auto stalled = co_await connect(port);
    co_await stalled->send(request("GET", "/big", "Connection: close\r\n"));
    auto busy = co_await connect(port);
    co_await busy->send(request("GET", "/held", "Connection: close\r\n"));
    while (served_.size() < 2 && Pavona::Core::Clock::now() < deadline) co_await Pavona::Core::sleep(5ms);
    for (int i = 0; i < kWaiting; ++i) {
      Pavona::Core::spawn(newcomer(port, i), "waiting client");
      // In the listening queue before the next one comes.
      const auto queued = [&] {
        return transport() == Transport::kTls ? accept_queue(port) > static_cast<std::size_t>(i) : connected > i;
      };
      while (!queued() && Pavona::Core::Clock::now() < deadline) co_await Pavona::Core::sleep(5ms);
    }
    release_.notify_all();
    EXPECT_EQ((co_await busy->read_reply()).body, "held");
    // Gone at once: a TLS server would otherwise wait a while for the client's closing alert.
    busy->reset();
    while (answered < kWaiting && Pavona::Core::Clock::now() < deadline) co_await changed.wait(deadline);
    stalled->reset();
  });
  for (const Reply& reply : replies) EXPECT_EQ(reply.body, "page");
  EXPECT_EQ(served_, (std::vector<std::string>{"big", "held", "0", "1", "2"}));
}

INSTANTIATE_TEST_SUITE_P(Listeners, LineOverTransports,
                         ::testing::Values(TransportCase{"tcp", Transport::kTcp},
                                           TransportCase{"unix", Transport::kUnix},
                                           TransportCase{"tls", Transport::kTls}),
                         [](const ::testing::TestParamInfo<TransportCase>& info) { return info.param.name; });

struct SlowCase {
  std::string name;
  std::string sent;  // what each slow connection sends, and then nothing for a while
  std::string rest;  // what completes its request
  std::string body;  // the answer's body then
};

void PrintTo(const SlowCase& c, std::ostream* os) { *os << c.name; }

class SlowRequests : public ConnectionCap, public ::testing::WithParamInterface<SlowCase> {};

// With the cap full of connections that send their requests slowly, a new connection is
// answered: the one that began sending first is closed without an answer, the others go on.
TEST_P(SlowRequests, MakeRoomOldestFirst) {
  constexpr int kCap = 20;
  auto& limits = server_.settings().limits;
  limits.max_connections = kCap;
  limits.slow_request_after = Pavona::Http::Limits{}.slow_request_after;  // as the server ships
  const SlowCase& c = GetParam();
  Reply probe, second;
  std::string first_rest = "(open)";
  serve([&](int port) -> Task<void> {
    std::vector<std::unique_ptr<Client>> slow;
    for (int i = 0; i < kCap; ++i) {
      slow.push_back(co_await Client::tcp(port));
      co_await slow.back()->send(c.sent);
      // The first one is the oldest beyond doubt.
      if (i == 0) co_await Pavona::Core::sleep(20ms);
    }
    co_await Pavona::Core::sleep(300ms);
    auto newcomer = co_await Client::tcp(port);
    co_await newcomer->send(request("GET", "/page", "Connection: close\r\n"));
    probe = co_await newcomer->read_reply();
    first_rest = co_await slow.front()->read_to_end();
    co_await slow[1]->send(c.rest);
    second = co_await slow[1]->read_reply();
  });
  EXPECT_EQ(probe.body, "page");
  EXPECT_EQ(first_rest, "");
  EXPECT_EQ(second.body, c.body);
}

INSTANTIATE_TEST_SUITE_P(
    Phases, SlowRequests,
    ::testing::Values(
        SlowCase{"first_byte", "G", "ET /page HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n", "page"},
        SlowCase{"head", "GET /page HTTP/1.1\r\nHo", "st: localhost\r\nConnection: close\r\n\r\n", "page"},
        SlowCase{"body", "POST /form HTTP/1.1\r\nHost: localhost\r\nContent-Length: 4\r\nConnection: close\r\n\r\nab",
                 "cd", "abcd"}),
    [](const ::testing::TestParamInfo<SlowCase>& info) { return info.param.name; });

}  // namespace
