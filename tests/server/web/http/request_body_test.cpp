// How a connection delimits and reads request bodies: framing that could hide a second
// request is refused and the connection closed, a body is read only as far as its route asks,
// and only once the handlers before the route have let the request through; a body longer than
// the route takes, declared or sent, is refused there, with the route's text for the refusal.
#include "server/web/http/router.hpp"

#include "server/web/http/context.hpp"
#include "server/web/http/handler.hpp"
#include "tests/server/web/http/server_fixture.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

namespace {

using HttpTest::Client;
using HttpTest::Reply;
using HttpTest::request;
using HttpTest::ServerTest;
using Pavona::Core::Task;
using Pavona::Http::Context;
using Pavona::Http::RequestBody;

// Answered with "hidden" by the server that reads it as a request of its own.
const std::string kHidden = request("GET", "/hidden");

// Stands for an authentication handler: under "/private/" it refuses every request without
// "X-Key: yes" with 403, noting how much of the body it had been given.
class KeyCheck : public Pavona::Http::Handler {
 public:
  Task<void> call(Context& ctx) override {
    if (!ctx.request().path().starts_with("/private/") || ctx.request().headers().get("X-Key") == "yes") {
      co_await call_next(ctx);
      co_return;
    }
    ++refused;
    body_at_refusal += ctx.request().body().size();
    ctx.response().set_status(403);
    ctx.response().write("refused");
    co_await ctx.response().close();
  }

  int refused = 0;
  std::size_t body_at_refusal = 0;
};

class BodyTest : public ServerTest {
 protected:
  BodyTest() {
    server_.add_handler(key_check_);
    server_.post(
        "/private/upload",
        [this](Context& ctx) -> Task<std::string> {
          ++uploads_;
          co_return "read " + std::to_string(ctx.request().body().size());
        },
        RequestBody::up_to(std::uint64_t{16} * 1024 * 1024));
    // Tells the body's length and the room the request holds it in.
    server_.post(
        "/room",
        [](Context& ctx) -> Task<std::string> {
          const std::string& body = ctx.request().body();
          co_return std::to_string(body.size()) + " in " + std::to_string(body.capacity());
        },
        RequestBody::up_to(std::uint64_t{16} * 1024 * 1024));
    server_.get("/hidden", [](Context&) -> Task<std::string> { co_return "hidden"; });
    server_.post(
        "/echo", [](Context& ctx) -> Task<std::string> { co_return "got " + ctx.request().body(); },
        RequestBody::up_to(1000));
    server_.post("/default", [](Context& ctx) -> Task<std::string> {
      co_return "read " + std::to_string(ctx.request().body().size());
    });
    // Its 413 text is written from the request as the handlers before the route left it.
    server_.post(
        "/named", [](Context&) -> Task<std::string> { co_return "read"; }, RequestBody::up_to(10, [](Context& ctx) {
          return "too large for " + std::string(ctx.request().headers().get("X-Name").value_or("nobody"));
        }));
    server_.post(
        "/discard",
        [](Context& ctx) -> Task<std::string> { co_return "read " + std::to_string(ctx.request().body().size()); },
        RequestBody::none());
  }

  std::shared_ptr<KeyCheck> key_check_ = std::make_shared<KeyCheck>();
  int uploads_ = 0;

  // Sends `bytes`, reads one reply and then everything until the server closes.
  void exchange(const std::string& bytes, Reply& reply, std::string& rest) {
    serve([&](int port) -> Task<void> {
      auto client = co_await Client::tcp(port);
      co_await client->send(bytes);
      reply = co_await client->read_reply();
      rest = co_await client->read_to_end();
    });
  }
};

struct FramingCase {
  std::string name;
  std::string bytes;  // a request whose body or tail holds kHidden
  int status;
};

void PrintTo(const FramingCase& c, std::ostream* os) { *os << c.name; }

class Framing : public BodyTest, public ::testing::WithParamInterface<FramingCase> {};

TEST_P(Framing, IsRefusedAndNothingAfterItIsAnswered) {
  Reply reply;
  std::string rest;
  exchange(GetParam().bytes, reply, rest);
  EXPECT_EQ(reply.status, GetParam().status);
  EXPECT_EQ(reply.header("Connection"), "close");
  EXPECT_EQ(rest, "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, Framing,
    ::testing::Values(
        FramingCase{"GzipOnly", request("POST", "/echo", "Transfer-Encoding: gzip\r\n") + kHidden, 400},
        FramingCase{"ChunkedThenGzip", request("POST", "/echo", "Transfer-Encoding: chunked, gzip\r\n") + kHidden, 400},
        FramingCase{"ChunkedTwice",
                    request("POST", "/echo", "Transfer-Encoding: chunked, chunked\r\n") + "0\r\n\r\n" + kHidden, 400},
        FramingCase{"IdentityWithLength",
                    request("POST", "/echo", "Transfer-Encoding: identity\r\nContent-Length: 0\r\n") + kHidden, 400},
        FramingCase{"GzipAfterLength",
                    request("POST", "/echo", "Content-Length: 0\r\nTransfer-Encoding: gzip\r\n") + kHidden, 400},
        FramingCase{
            "ChunkedWithLength",
            request("POST", "/echo", "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n") + "0\r\n\r\n" + kHidden,
            400},
        FramingCase{
            "LengthWithChunked",
            request("POST", "/echo", "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n") + "0\r\n\r\n" + kHidden,
            400},
        FramingCase{"ChunkedInHttp10",
                    request("POST", "/echo", "Transfer-Encoding: chunked\r\n", "HTTP/1.0") + "0\r\n\r\n" + kHidden,
                    400},
        FramingCase{"GzipThenChunked",
                    request("POST", "/echo", "Transfer-Encoding: gzip, chunked\r\n") + "0\r\n\r\n" + kHidden, 501},
        FramingCase{"GzipAndChunkedInTwoFields",
                    request("POST", "/echo", "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n") +
                        "0\r\n\r\n" + kHidden,
                    501}),
    [](const auto& info) { return info.param.name; });

TEST_F(BodyTest, AChunkedBodyIsReadAndTheConnectionGoesOn) {
  Reply first, second;
  serve([&](int port) -> Task<void> {
    auto client = co_await Client::tcp(port);
    co_await client->send(request("POST", "/echo", "Transfer-Encoding: Chunked\r\n") + "3\r\nabc\r\n0\r\n\r\n" +
                          kHidden);
    first = co_await client->read_reply();
    second = co_await client->read_reply();
  });
  EXPECT_EQ(first.body, "got abc");
  EXPECT_EQ(first.header("Connection"), std::nullopt);
  EXPECT_EQ(second.body, "hidden");
}

// An admitted body of some MiB is held in room of its declared length, not grown (and copied
// on the loop) as it arrives; the connection's next request does not keep that room.
TEST_F(BodyTest, ALargeBodyIsHeldInRoomOfItsLengthAndGivenBack) {
  const std::size_t length = 3 * 1024 * 1024 + 1;
  Reply large, small;
  serve([&](int port) -> Task<void> {
    auto client = co_await Client::tcp(port);
    co_await client->send(request("POST", "/room", "Content-Length: " + std::to_string(length) + "\r\n") +
                          std::string(length, 'x'));
    large = co_await client->read_reply();
    co_await client->send(request("POST", "/room", "Content-Length: 3\r\n") + "abc");
    small = co_await client->read_reply();
  });
  EXPECT_EQ(large.body, std::to_string(length) + " in " + std::to_string(length));
  ASSERT_TRUE(small.body.starts_with("3 in ")) << small.body;
  EXPECT_LE(std::stoul(small.body.substr(5)), 1024u * 1024u) << small.body;
}

// The head of an upload of 8 MiB and its first bytes: the client sends no more until it is
// answered.
TEST_F(BodyTest, ARequestRefusedBeforeItsRouteIsAnsweredWithoutItsBody) {
  Reply reply;
  std::string rest;
  exchange(request("POST", "/private/upload", "Content-Length: 8388608\r\n") + "{\"a\":", reply, rest);
  EXPECT_EQ(reply.status, 403);
  EXPECT_EQ(reply.body, "refused");
  EXPECT_EQ(reply.header("Connection"), "close");
  EXPECT_EQ(rest, "");
  EXPECT_EQ(key_check_->refused, 1);
  EXPECT_EQ(key_check_->body_at_refusal, 0u);
  EXPECT_EQ(uploads_, 0);
}

struct RouteBodyCase {
  std::string name;
  std::string bytes;  // the request; a large body is announced but not sent
  int status;
  std::string body;
  bool closes;
};

void PrintTo(const RouteBodyCase& c, std::ostream* os) { *os << c.name; }

class RouteBody : public BodyTest, public ::testing::WithParamInterface<RouteBodyCase> {};

TEST_P(RouteBody, IsReadOnlyAsFarAsTheRouteAsks) {
  Reply reply;
  std::string rest = "(open)";
  serve([&](int port) -> Task<void> {
    auto client = co_await Client::tcp(port);
    co_await client->send(GetParam().bytes);
    reply = co_await client->read_reply();
    if (GetParam().closes) rest = co_await client->read_to_end();
  });
  EXPECT_EQ(reply.status, GetParam().status);
  if (!GetParam().body.empty()) {
    EXPECT_EQ(reply.body, GetParam().body);
  }
  if (GetParam().closes) {
    EXPECT_EQ(reply.header("Connection"), "close");
    EXPECT_EQ(rest, "");
  } else {
    EXPECT_EQ(reply.header("Connection"), std::nullopt);
  }
}

const std::string k64KiB(std::size_t{64} * 1024, 'a');

INSTANTIATE_TEST_SUITE_P(
    Table, RouteBody,
    ::testing::Values(
        RouteBodyCase{"DefaultLimitReadsItsWhole", request("POST", "/default", "Content-Length: 65536\r\n") + k64KiB,
                      200, "read 65536", false},
        RouteBodyCase{"DefaultLimitRefusesOneByteMore", request("POST", "/default", "Content-Length: 65537\r\n"), 413,
                      "", true},
        RouteBodyCase{"RouteLimitRefusesTheDeclaredLength", request("POST", "/echo", "Content-Length: 1001\r\n"), 413,
                      "", true},
        RouteBodyCase{"RouteLimitRefusesALongerChunkedBody",
                      request("POST", "/echo", "Transfer-Encoding: chunked\r\n") + "7d0\r\n" + std::string(2000, 'b'),
                      413, "", true},
        RouteBodyCase{"ATooLargeTextReadsTheRequest",
                      request("POST", "/named", "X-Name: Ann\r\nContent-Length: 11\r\n"), 413, "too large for Ann\n",
                      true},
        RouteBodyCase{
            "ATooLargeTextAnswersALongerChunkedBody",
            request("POST", "/named", "X-Name: Ann\r\nTransfer-Encoding: chunked\r\n") + "b\r\n" + std::string(11, 'b'),
            413, "too large for Ann\n", true},
        // The handlers before the route see the request first: the length is refused only
        // when the route comes to read the body.
        RouteBodyCase{"ARefusedRequestPastTheLimitIsRefusedByItsHandler",
                      request("POST", "/private/upload", "Content-Length: 33554432\r\n"), 403, "refused", true},
        RouteBodyCase{"AnAdmittedRequestPastTheLimitIsRefusedUnread",
                      request("POST", "/private/upload", "X-Key: yes\r\nContent-Length: 33554432\r\n"), 413, "", true},
        RouteBodyCase{"ARouteThatReadsNoneAnswersAtOnce",
                      request("POST", "/discard", "Content-Length: 33554432\r\n") + "abc", 200, "read 0", true},
        RouteBodyCase{"ARouteThatReadsNoneIsNotAskedToContinue",
                      request("POST", "/discard", "Content-Length: 33554432\r\nExpect: 100-continue\r\n"), 200,
                      "read 0", true},
        RouteBodyCase{"ARouteThatReadsNoneKeepsTheConnectionWithoutABody",
                      request("POST", "/discard", "Content-Length: 0\r\n"), 200, "read 0", false},
        RouteBodyCase{"ARefusedRequestIsNotAskedToContinue",
                      request("POST", "/private/upload", "Content-Length: 8388608\r\nExpect: 100-continue\r\n"), 403,
                      "refused", true},
        RouteBodyCase{"AnAdmittedBodyIsRead",
                      request("POST", "/private/upload", "X-Key: yes\r\nContent-Length: 3\r\n") + "abc", 200, "read 3",
                      false},
        RouteBodyCase{"AnAdmittedChunkedBodyIsRead",
                      request("POST", "/private/upload", "X-Key: yes\r\nTransfer-Encoding: chunked\r\n") +
                          "3\r\nabc\r\n0\r\n\r\n",
                      200, "read 3", false},
        RouteBodyCase{"NoRouteReadsNoBody",
                      request("POST", "/nowhere", "Transfer-Encoding: chunked\r\n") + "2000000\r\n", 404, "", true}),
    [](const auto& info) { return info.param.name; });

}  // namespace
