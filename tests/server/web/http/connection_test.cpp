/*
 * Checks what a client sees on the wire for one connection: framing, keep-alive, limits, timeouts
 * and a peer that goes away. The fixture's constructor registers small routes, and a test passes
 * serve() a client coroutine that is given the port. That coroutine stores replies or raw bytes in
 * locals of the test, and the expectations run after serve() returns. Tests use fetch() or
 * read_reply() for parsed answers, and read_to_end() where exact bytes or the closing of the
 * connection matter.
 */
#include "server/web/http/server.hpp"

#include "server/base/core/event.hpp"
#include "server/base/core/time.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/errors.hpp"
#include "tests/server/web/http/server_fixture.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

namespace {

using namespace std::chrono_literals;
using HttpTest::Client;
using HttpTest::fetch;
using HttpTest::Reply;
using HttpTest::request;
using HttpTest::ServerTest;
using Pavona::Core::Task;
using Pavona::Http::Context;

// A view of a string literal, whose characters live as long as the program, so they stay valid
// however late the body is sent.
constexpr std::string_view kLasting = "lasting";

class ConnectionTest : public ServerTest {
 protected:
  ConnectionTest() {
    server_.get("/page", [](Context&) -> Task<std::string> { co_return "hello world"; });
    server_.get("/empty", [](Context& ctx) -> Task<std::string> {
      ctx.response().set_status(204);
      co_return "";
    });
    // The first flush sends the header while the total length is still unknown, which is why this
    // answer has to be chunked. The empty return value adds nothing to the body.
    server_.get("/stream", [](Context& ctx) -> Task<std::string> {
      ctx.response().write("part1");
      co_await ctx.response().flush();
      ctx.response().write("part2");
      co_await ctx.response().flush();
      co_return "";
    });
    server_.get("/stream-with-length", [](Context& ctx) -> Task<std::string> {
      // Ten is the flushed "part1" plus the returned "part2", five bytes each. Changing either
      // text means changing this number too.
      ctx.response().set_header("Content-Length", "10");
      ctx.response().write("part1");
      co_await ctx.response().flush();
      co_return "part2";
    });
    // Texts sent from where they are, alone or with buffered writes before and after them.
    server_.get("/shared", [](Context& ctx) -> Task<std::string> {
      // The handler keeps no pointer of its own, so after it returns the text lives only through
      // the pointer given to the response.
      ctx.response().write_shared(std::make_shared<const std::string>("kept page"));
      co_return "";
    });
    server_.get("/mixed", [](Context& ctx) -> Task<std::string> {
      // The body crosses two flushes: "lasting|shared", then "|lasting", then "last" with the
      // returned "!" behind it. Buffered and unbuffered pieces alternate so that a piece sent out
      // of turn would show up in the joined text.
      ctx.response().write_lasting(kLasting);
      ctx.response().write("|");
      ctx.response().write_shared(std::make_shared<const std::string>("shared"));
      co_await ctx.response().flush();
      ctx.response().write("|");
      ctx.response().write_lasting(kLasting);
      co_await ctx.response().flush();
      ctx.response().write_shared(std::make_shared<const std::string>("last"));
      co_return "!";
    });
    server_.get("/peer", [](Context& ctx) -> Task<std::string> { co_return ctx.request().remote_address(); });
    // The 1000 byte cap on this route is what the two 413 cases of the limits table run into.
    server_.post(
        "/echo", [](Context& ctx) -> Task<std::string> { co_return "got " + ctx.request().body(); },
        Pavona::Http::RequestBody::up_to(1000));
  }
};

TEST_F(ConnectionTest, HeadAnswersWithTheGetLengthAndNoBody) {
  std::string head_raw, empty_raw;
  Reply get;
  serve([&](int port) -> Task<void> {
    get = co_await fetch(port, "GET", "/page");
    auto client = co_await Client::tcp(port);
    // The raw bytes are read up to the close, because a body wrongly sent after a HEAD header
    // could go unnoticed in a parsed reply. "Connection: close" is what lets read_to_end() finish.
    co_await client->send(request("HEAD", "/page", "Connection: close\r\n"));
    head_raw = co_await client->read_to_end();
    auto other = co_await Client::tcp(port);
    co_await other->send(request("HEAD", "/empty", "Connection: close\r\n"));
    empty_raw = co_await other->read_to_end();
  });
  EXPECT_EQ(get.header("Content-Length"), "11");
  EXPECT_TRUE(head_raw.starts_with("HTTP/1.1 200 OK\r\n")) << head_raw;
  EXPECT_NE(head_raw.find("\r\nContent-Length: 11\r\n"), std::string::npos) << head_raw;
  EXPECT_TRUE(head_raw.ends_with("\r\n\r\n")) << head_raw;
  EXPECT_TRUE(empty_raw.starts_with("HTTP/1.1 204 No Content\r\n")) << empty_raw;
  // A 204 answer has no body by definition, so it carries no length either, not even zero.
  EXPECT_EQ(empty_raw.find("Content-Length"), std::string::npos) << empty_raw;
  EXPECT_TRUE(empty_raw.ends_with("\r\n\r\n")) << empty_raw;
}

TEST_F(ConnectionTest, FlushedAnswersAreChunkedUnlessTheLengthIsKnown) {
  std::string raw;
  Reply parsed, with_length;
  serve([&](int port) -> Task<void> {
    auto client = co_await Client::tcp(port);
    co_await client->send(request("GET", "/stream", "Connection: close\r\n"));
    raw = co_await client->read_to_end();
    parsed = co_await fetch(port, "GET", "/stream");
    with_length = co_await fetch(port, "GET", "/stream-with-length");
  });
  EXPECT_NE(raw.find("\r\nTransfer-Encoding: chunked\r\n"), std::string::npos) << raw;
  // Each flush became one chunk: the size 5 in hex, then the text. The zero-sized chunk ends the
  // body, and the empty return value left no chunk of its own before it.
  EXPECT_TRUE(raw.ends_with("\r\n\r\n5\r\npart1\r\n5\r\npart2\r\n0\r\n\r\n")) << raw;
  EXPECT_TRUE(parsed.chunked);
  EXPECT_EQ(parsed.body, "part1part2");
  EXPECT_FALSE(with_length.chunked);
  EXPECT_EQ(with_length.body, "part1part2");
}

TEST_F(ConnectionTest, TextsSentFromWhereTheyAreKeepTheirPlaceInTheBody) {
  Reply shared, mixed, head;
  serve([&](int port) -> Task<void> {
    shared = co_await fetch(port, "GET", "/shared");
    mixed = co_await fetch(port, "GET", "/mixed");
    head = co_await fetch(port, "HEAD", "/shared");
  });
  EXPECT_EQ(shared.body, "kept page");
  // "kept page" is nine bytes. Nothing was flushed early, so the length is known and counts text
  // that was never copied in through write().
  EXPECT_EQ(shared.header("Content-Length"), "9");
  EXPECT_EQ(mixed.body, "lasting|shared|lastinglast!");
  EXPECT_TRUE(mixed.chunked);
  EXPECT_EQ(head.header("Content-Length"), "9");
  EXPECT_EQ(head.body, "");
}

TEST_F(ConnectionTest, KeepAliveServesSeveralRequestsOnOneConnection) {
  std::vector<Reply> replies;
  std::string after_close;
  serve([&](int port) -> Task<void> {
    auto client = co_await Client::tcp(port);
    for (int i = 0; i < 3; ++i) {
      // The answer holds the client's address and port, so equal bodies prove that the requests
      // shared one connection.
      co_await client->send(request("GET", "/peer"));
      replies.push_back(co_await client->read_reply());
    }
    // Two requests in one write, the second asking to close.
    co_await client->send(request("POST", "/echo", "Content-Length: 3\r\n") + "abc" +
                          request("GET", "/peer", "Connection: close\r\n"));
    replies.push_back(co_await client->read_reply());
    replies.push_back(co_await client->read_reply());
    after_close = co_await client->read_to_end();
  });
  // Stops here when replies are missing, since the lines below index up to 4.
  ASSERT_EQ(replies.size(), 5u);
  EXPECT_TRUE(replies[0].body.starts_with("127.0.0.1:"));
  // Index 3 is left out because it is the answer to the POST, which came before the last GET in
  // the same write.
  for (int i : {1, 2, 4}) EXPECT_EQ(replies[i].body, replies[0].body);
  EXPECT_EQ(replies[3].body, "got abc");
  EXPECT_EQ(replies[4].header("Connection"), "close");
  EXPECT_EQ(after_close, "");
}

TEST_F(ConnectionTest, Http10ClientsGetTheirConnectionClosedUnlessTheyAskForKeepAlive) {
  std::string raw;
  serve([&](int port) -> Task<void> {
    auto client = co_await Client::tcp(port);
    // No Connection header is sent, so the close comes from the 1.0 version alone. The answer
    // still names HTTP/1.1 in its status line.
    co_await client->send("GET /page HTTP/1.0\r\n\r\n");
    raw = co_await client->read_to_end();
  });
  EXPECT_TRUE(raw.starts_with("HTTP/1.1 200 OK\r\n")) << raw;
  EXPECT_NE(raw.find("\r\nConnection: close\r\n"), std::string::npos) << raw;
  EXPECT_TRUE(raw.ends_with("\r\n\r\nhello world")) << raw;
}

// One row of the table: a request that breaks a limit or the syntax, and the status it must get.
struct LimitCase {
  std::string name;
  std::string bytes;  // sent, then the client waits
  int status;
};

// GoogleTest finds this by argument lookup and prints the name instead of the long request bytes.
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class Limits : public ConnectionTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(Limits, AnswerWithTheirStatusAndClose) {
  Reply reply;
  std::string rest;
  serve([&](int port) -> Task<void> {
    auto client = co_await Client::tcp(port);
    co_await client->send(GetParam().bytes);
    reply = co_await client->read_reply();
    // Returns only once the server closes, so it checks both the close and that nothing follows
    // the error answer.
    rest = co_await client->read_to_end();
  });
  EXPECT_EQ(reply.status, GetParam().status);
  EXPECT_EQ(reply.header("Connection"), "close");
  EXPECT_EQ(rest, "");
}

// The declared 5000 bytes are never sent, so 413 must come from the header alone. The chunk size
// 7d0 is 2000 in hex, matching the bytes after it. The slow cases stop short: one header lacks its
// blank line, one body has 3 of 10 bytes. Names become part of the test names, so keep them unique
// and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Table, Limits,
    ::testing::Values(
        LimitCase{"HeaderTooLarge", request("GET", "/page", "X-Big: " + std::string(2000, 'a') + "\r\n"), 431},
        LimitCase{"DeclaredBodyTooLarge", request("POST", "/echo", "Content-Length: 5000\r\n"), 413},
        LimitCase{"ChunkedBodyTooLarge",
                  request("POST", "/echo", "Transfer-Encoding: chunked\r\n") + "7d0\r\n" + std::string(2000, 'b'), 413},
        LimitCase{"HeaderTooSlow", "GET /page HTTP/1.1\r\nHost: localhost\r\n", 408},
        LimitCase{"BodyTooSlow", request("POST", "/echo", "Content-Length: 10\r\n") + "abc", 408},
        LimitCase{"Malformed", "GET /page HTTP/9.9\r\n\r\n", 400}),
    [](const auto& info) { return info.param.name; });

TEST_F(ConnectionTest, AnIdleKeptAliveConnectionIsClosedWithoutAnswer) {
  Reply first;
  std::string rest;
  serve([&](int port) -> Task<void> {
    auto client = co_await Client::tcp(port);
    co_await client->send(request("GET", "/page"));
    first = co_await client->read_reply();
    // The client sends nothing more. An empty rest means the idle connection got no 408, unlike a
    // request that was begun and left unfinished.
    rest = co_await client->read_to_end();
  });
  EXPECT_EQ(first.body, "hello world");
  EXPECT_EQ(rest, "");
}

TEST_F(ConnectionTest, ExpectContinueGetsAnInterimAnswer) {
  Reply interim, final_reply;
  serve([&](int port) -> Task<void> {
    auto client = co_await Client::tcp(port);
    co_await client->send(request("POST", "/echo", "Content-Length: 4\r\nExpect: 100-continue\r\n"));
    // The body is held back until the 100 arrives, so a server that waited for the body first
    // would not get it.
    interim = co_await client->read_reply();
    co_await client->send("body");
    final_reply = co_await client->read_reply();
  });
  EXPECT_EQ(interim.status, 100);
  EXPECT_EQ(final_reply.body, "got body");
}

TEST_F(ConnectionTest, AFailedFlushClosesTheOutputWithoutRaising) {
  // The handler below captures these locals by reference, so it has to finish before the test
  // returns.
  Pavona::Core::Event client_gone;
  bool flush_raised = false, closed_after_flush = false, close_raised = false;
  std::string write_error;
  server_.get("/slow", [&](Context& ctx) -> Task<std::string> {
    // The five seconds bound the wait in case the client never signals.
    co_await client_gone.wait(Pavona::Core::after(5s));
    auto& response = ctx.response();
    // 200 blocks of 64 KiB come to 12.5 MiB, meant to be more than the socket buffers take in.
    const std::string block(std::size_t{64} * 1024, 'x');
    try {
      // The first writes may still land in the socket buffers; the reset peer makes a later
      // one fail.
      for (int i = 0; i < 200 && !response.closed(); ++i) {
        response.write(block);
        co_await response.flush();
      }
    } catch (...) {
      flush_raised = true;
    }
    closed_after_flush = response.closed();
    try {
      response.write("more");
    } catch (const Pavona::Http::IoError& e) {
      write_error = e.what();
    }
    try {
      co_await response.close();
    } catch (...) {
      close_raised = true;
    }
    // Outside any try block, so this error leaves the handler and the return below is not reached.
    // It is the one that ends up in the log.
    response.write("raised to the exception handler");
    co_return "";
  });
  serve([&](int port) -> Task<void> {
    auto client = co_await Client::tcp(port);
    co_await client->send(request("GET", "/slow"));
    // Gives the request time to reach the handler before the connection is reset. The reset comes
    // before the signal, so the handler starts writing to a peer already gone.
    co_await Pavona::Core::sleep(20ms);
    client->reset();
    client_gone.notify_all();
    // Leaves the handler time to run through its writes before the client coroutine ends.
    co_await Pavona::Core::sleep(100ms);
  });
  EXPECT_FALSE(flush_raised);
  EXPECT_TRUE(closed_after_flush);
  EXPECT_EQ(write_error, "Closed stream");
  EXPECT_FALSE(close_raised);
  // Exactly one line: the failed flush and the caught write leave no trace in the log.
  EXPECT_EQ(log_.plain(), "Exception: Closed stream\n");
}

}  // namespace
