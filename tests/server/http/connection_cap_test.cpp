// The cap on open connections: a connection over it makes room by closing the one that has gone
// longest without progress (waited for a request, been sending one, or had an answer that does
// not drain), or is closed itself when there is none. A connection being answered whose output
// drains is never closed for room; lasting answers hold half the places.
#include "server/web/http/server.hpp"

#include "server/base/core/event.hpp"
#include "server/base/core/time.hpp"
#include "server/web/http/context.hpp"
#include "tests/server/http/server_fixture.hpp"

#include <gtest/gtest.h>

#include <exception>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using HttpTest::Client;
using HttpTest::Reply;
using HttpTest::request;
using HttpTest::ServerTest;
using Pavona::Core::Task;
using Pavona::Http::Context;

// What a new connection that sends a request gets before the server closes it.
Task<std::string> refused_answer(int port) {
  auto refused = co_await Client::tcp(port);
  try {
    co_await refused->send(request("GET", "/page"));
  } catch (const std::exception&) {
    // The server may already have closed it.
  }
  co_return co_await refused->read_to_end();
}

// The states of /proc/net/tcp.
constexpr const char* kEstablished = "01";
constexpr const char* kFinWait1 = "04";  // closed, with what it still has to send before the end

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

// A new connection that asks for /page again each time it is closed unanswered, until it is
// answered or `deadline` has passed.
Task<Reply> page_once_admitted(int port, Pavona::Core::Deadline deadline) {
  Reply reply;
  while (reply.body != "page" && Pavona::Core::Clock::now() < deadline) {
    auto newcomer = co_await Client::tcp(port);
    bool closed = false;
    try {
      co_await newcomer->send(request("GET", "/page", "Connection: close\r\n"));
      reply = co_await newcomer->read_reply();
    } catch (const std::exception&) {
      closed = true;
    }
    if (closed) co_await Pavona::Core::sleep(50ms);
  }
  co_return reply;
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
    server_.get("/page", [](Context&) -> Task<std::string> { co_return "page"; });
    server_.post("/form", [](Context& ctx) -> Task<std::string> { co_return ctx.request().body(); });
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
    refused_rest = co_await refused_answer(port);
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

// Held only while a handler answers: it keeps its connection busy until released.
TEST_F(ConnectionCap, AConnectionBeingAnsweredIsNeverClosedForRoom) {
  auto& limits = server_.settings().limits;
  limits.max_connections = 1;
  limits.slow_request_after = 50ms;
  Pavona::Core::Event release;
  server_.get("/held", [&](Context&) -> Task<std::string> {
    co_await release.wait(Pavona::Core::after(30s));
    co_return "held";
  });
  Reply held;
  std::string refused_rest = "(open)";
  serve([&](int port) -> Task<void> {
    auto busy = co_await Client::tcp(port);
    co_await busy->send(request("GET", "/held", "Connection: close\r\n"));
    co_await Pavona::Core::sleep(200ms);
    refused_rest = co_await refused_answer(port);
    release.notify_all();
    held = co_await busy->read_reply();
  });
  EXPECT_EQ(refused_rest, "");
  EXPECT_EQ(held.body, "held");
}

// A client that asks and never reads: once its answer has not drained for slow_write_after, it
// is closed to make room, and a new connection is answered. It is reset: the rest of its answer
// is not left in the kernel behind the end of the connection, for as long as it does not read.
TEST_F(ConnectionCap, AConnectionWhoseAnswerDoesNotDrainMakesRoom) {
  constexpr std::size_t kBig = 32 * 1024 * 1024;  // more than the loopback's buffers hold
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
    // Refused while the answer still moves; answered once it has stalled long enough.
    probe = co_await page_once_admitted(port, Pavona::Core::after(20s));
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

// Clients that ask and never read hold every place: a new client is answered about a second after
// their answers stalled (slow_write_after as the server ships), not several seconds later.
TEST_F(ConnectionCap, UnderClientsThatDoNotReadANewClientIsAnsweredSoon) {
  constexpr std::size_t kBig = 32 * 1024 * 1024;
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
    probe = co_await page_once_admitted(port, asked + 20s);
    waited = Pavona::Core::Clock::now() - asked;
    for (auto& client : stalled) client->reset();
  });
  EXPECT_EQ(probe.body, "page");
  EXPECT_LT(waited, 3s);
}

// An answer that stalled is closed for room before the connections that made progress after it,
// and until it has stalled for slow_write_after they are not closed either: the new connection is
// refused. Clients that stall and connect again at once then never take the place of one that
// has just been answered or has just connected.
TEST_F(ConnectionCap, AStalledAnswerGoesBeforeYoungerConnections) {
  constexpr std::size_t kBig = 32 * 1024 * 1024;
  auto& limits = server_.settings().limits;
  limits.max_connections = 2;
  limits.slow_write_after = 30s;  // longer than the test
  server_.get("/big", [](Context&) -> Task<std::string> { co_return std::string(kBig, 'x'); });
  Reply first, again;
  std::size_t queued = 0;
  std::string refused_rest = "(open)";
  serve([&](int port) -> Task<void> {
    auto stalled = co_await Client::tcp(port);
    co_await stalled->send(request("GET", "/big", "Connection: close\r\n"));
    queued = co_await stalled_send_queue(port);
    auto kept = co_await Client::tcp(port);
    co_await kept->send(request("GET", "/page"));
    first = co_await kept->read_reply();  // then waits for its next request
    refused_rest = co_await refused_answer(port);
    co_await kept->send(request("GET", "/page", "Connection: close\r\n"));
    again = co_await kept->read_reply();
    stalled->reset();
  });
  EXPECT_GT(queued, 0u);
  EXPECT_EQ(first.body, "page");
  EXPECT_EQ(refused_rest, "");
  EXPECT_EQ(again.body, "page");
}

// A client that asks and never reads holds no more of its answer in the server's kernel than the
// bounded send buffer, not the megabytes the system's own sizing grows to on the loop's time.
TEST_F(ConnectionCap, AClientThatDoesNotReadHoldsABoundedSendQueue) {
  constexpr std::size_t kBig = 32 * 1024 * 1024;
  server_.get("/big", [](Context&) -> Task<std::string> { co_return std::string(kBig, 'x'); });
  std::size_t queued = 0;
  serve([&](int port) -> Task<void> {
    auto stalled = co_await Client::tcp(port);
    co_await stalled->send(request("GET", "/big", "Connection: close\r\n"));
    queued = co_await stalled_send_queue(port);
    stalled->reset();
  });
  EXPECT_GT(queued, 0u);
  EXPECT_LE(queued, 2 * Pavona::Http::Limits{}.send_buffer + 64 * 1024);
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
