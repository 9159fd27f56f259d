/*
 * Drives an HTTP client against a scripted origin on loopback and checks how it reuses
 * connections, recovers from bad peers, frames bodies, enforces limits and decodes content. A test
 * builds the origin with a handler that turns a recorded request into a reply, points the client
 * at it, and runs a coroutine to its end before it compares results. The bodies or error texts
 * show what the caller sees. The origin's connection count and recorded requests show what
 * happened on the wire, so an unexpected reconnect or resend fails even when the body is right.
 */
#include "server/platform/http_client/client.hpp"

#include "server/platform/http_client/errors.hpp"
#include "tests/server/platform/http_client/coded_bodies.hpp"
#include "tests/server/platform/http_client/fake_origin.hpp"
#include "tests/support/held_pool.hpp"
#include "tests/support/run.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

using namespace Pavona::HttpClient;
using HttpClientTest::answer;
using HttpClientTest::FakeOrigin;
using HttpClientTest::Recorded;
using HttpClientTest::Reply;
using Pavona::Core::Task;
namespace Net = Pavona::Net;

namespace {

// Sends the platform's web host to `port` on loopback, as a test run does.
Net::HostOverrides to_loopback(std::uint16_t port) {
  // The clients ask for port 80 of this host yet reach the origin's own port, so the Host header
  // can be checked while the traffic stays on the machine.
  return Net::HostOverrides({{"www.youtube.com", std::nullopt, {"127.0.0.1", port}}});
}

// One request; the body of the answer, or the message of the error it raised.
Task<std::string> fetch(Client& client, std::string target = "/") {
  Request request;
  request.target = std::move(target);
  Response response = co_await client.exec(request);
  // Reading the body to its end is what lets the next request use the same connection. The limit
  // of 1 MiB (1,048,576 bytes) is far above what the tests fetch through here.
  std::string body = co_await response.read_body(1 << 20);
  co_return body;
}

// Turns a failure into text so that a test can compare both outcomes as strings; the prefix keeps
// an error from passing for a body. An exception not derived from Error still escapes and fails
// the test.
Task<std::string> fetch_or_error(Client& client) {
  try {
    std::string body = co_await fetch(client);
    co_return body;
  } catch (const Error& e) {
    co_return std::string("error: ") + e.what();
  }
}

}  // namespace

// Five requests run one after another, and each answer echoes its own target, so an answer matched
// to the wrong request would show in the list.
TEST(Client, KeepsOneConnectionForManyRequests) {
  FakeOrigin origin([](const Recorded& r) { return Reply{answer("hello " + r.target)}; });
  auto overrides = to_loopback(origin.port());
  Client client("www.youtube.com", 80, false, overrides);
  auto bodies = TestSupport::run([&]() -> Task<std::vector<std::string>> {
    std::vector<std::string> out;
    for (int i = 0; i < 5; ++i) {
      std::string body = co_await fetch(client, "/r" + std::to_string(i));
      out.push_back(body);
    }
    co_return out;
  });
  EXPECT_EQ(bodies, (std::vector<std::string>{"hello /r0", "hello /r1", "hello /r2", "hello /r3", "hello /r4"}));
  EXPECT_EQ(origin.connections(), 1);
  // The request set no headers itself, so the values checked here are the client's defaults. With
  // no recorded request, at(0) throws instead of reading past the end.
  const Recorded& first = origin.requests().at(0);
  EXPECT_EQ(first.header("Host"), "www.youtube.com");
  EXPECT_EQ(first.header("User-Agent"), std::string(kDefaultUserAgent));
  EXPECT_EQ(first.header("Accept-Encoding"), "gzip, deflate");
}

// An idle client closed by its pool gives back its connection and read buffer, and its next
// request opens a new connection and reads its answer whole.
TEST(Client, AnswersAgainAfterItsIdleConnectionWasClosed) {
  // The target comes after 40,000 filler bytes, so a body that is cut short or mixed with
  // leftovers of the previous answer fails the comparison.
  FakeOrigin origin([](const Recorded& r) { return Reply{answer(std::string(40000, 'x') + r.target)}; });
  auto overrides = to_loopback(origin.port());
  Client client("www.youtube.com", 80, false, overrides);
  auto bodies = TestSupport::run([&]() -> Task<std::vector<std::string>> {
    std::vector<std::string> out;
    for (int i = 0; i < 3; ++i) {
      std::string body = co_await fetch(client, "/r" + std::to_string(i));
      out.push_back(body);
      // The body has been read whole by now, so the connection is idle and may be closed. The
      // check that follows expects the close to have taken effect by the time the call returns.
      client.close_idle();
      // EXPECT is used inside the coroutines because a failing ASSERT expands to a plain return,
      // which a coroutine may not contain.
      EXPECT_FALSE(client.connected());
    }
    co_return out;
  });
  const std::string filler(40000, 'x');
  EXPECT_EQ(bodies, (std::vector<std::string>{filler + "/r0", filler + "/r1", filler + "/r2"}));
  EXPECT_EQ(origin.connections(), 3);
}

// An answer after which the origin closes the connection; the cases differ in how much the answer
// itself tells the client about that.
struct ClosingCase {
  const char* name;
  Reply reply;
};

// GoogleTest finds this by argument-dependent lookup and prints the case by its name instead of
// dumping the bytes of the struct.
void PrintTo(const ClosingCase& c, std::ostream* os) { *os << c.name; }

class ClientReconnects : public testing::TestWithParam<ClosingCase> {};

// Each of the three requests must succeed although the connection before it is gone, so three
// bodies go with three connections.
TEST_P(ClientReconnects, AfterThePeerEndsTheConnection) {
  FakeOrigin origin([](const Recorded&) { return GetParam().reply; });
  auto overrides = to_loopback(origin.port());
  Client client("www.youtube.com", 80, false, overrides);
  auto bodies = TestSupport::run([&]() -> Task<std::vector<std::string>> {
    std::vector<std::string> out;
    for (int i = 0; i < 3; ++i) {
      std::string body = co_await fetch_or_error(client);
      out.push_back(body);
    }
    co_return out;
  });
  EXPECT_EQ(bodies, (std::vector<std::string>{"ok", "ok", "ok"}));
  EXPECT_EQ(origin.connections(), 3);
}

// "silently" gives no hint of the close, "saying_close" announces it in a header, "http10" implies
// it by its version, and "body_until_close" has neither a length nor chunks, so only the close
// ends its body. The last argument supplies the test names, which must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ClientReconnects,
                         testing::Values(ClosingCase{"silently", {answer("ok"), true}},
                                         ClosingCase{"saying_close", {answer("ok", "Connection: close\r\n"), true}},
                                         ClosingCase{"http10",
                                                     {"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", true}},
                                         ClosingCase{"body_until_close", {"HTTP/1.1 200 OK\r\n\r\nok", true}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Traces one resend: "/a" is answered on connection 1, "/b" is sent there and dropped, then "/b"
// goes out again on connection 2. That makes three recorded requests on two connections, while the
// caller sees two plain answers.
TEST(Client, ResendsARequestThatAKeptConnectionDroppedUnanswered) {
  int seen = 0;
  FakeOrigin origin([&](const Recorded&) {
    // The second request arrives on the kept connection, which then closes without an answer.
    return ++seen == 2 ? Reply{"", true} : Reply{answer("ok")};
  });
  auto overrides = to_loopback(origin.port());
  Client client("www.youtube.com", 80, false, overrides);
  auto bodies = TestSupport::run([&]() -> Task<std::vector<std::string>> {
    std::string first = co_await fetch(client, "/a");
    std::string second = co_await fetch(client, "/b");
    co_return std::vector<std::string>{first, second};
  });
  EXPECT_EQ(bodies, (std::vector<std::string>{"ok", "ok"}));
  EXPECT_EQ(origin.connections(), 2);
  // ASSERT ends the test here if a request is missing, since the lines below index the third one.
  ASSERT_EQ(origin.requests().size(), 3u);
  EXPECT_EQ(origin.requests()[2].target, "/b");
  // Connections are numbered from 1, so 2 is the one opened for the resend.
  EXPECT_EQ(origin.requests()[2].connection, 2);
}

// Raw bytes sent as the whole answer, and the message expected for them without the "error: "
// prefix, which the test adds.
struct BadAnswer {
  const char* name;
  std::string bytes;
  std::string error;
};

void PrintTo(const BadAnswer& c, std::ostream* os) { *os << c.name; }

class ClientRefusesAnswer : public testing::TestWithParam<BadAnswer> {};

TEST_P(ClientRefusesAnswer, WithItsMessage) {
  // Closing after the bytes matters for the cut answers: the client then meets the end of the
  // stream instead of waiting for the rest.
  FakeOrigin origin([](const Recorded&) { return Reply{GetParam().bytes, true}; });
  auto overrides = to_loopback(origin.port());
  Client client("www.youtube.com", 80, false, overrides);
  std::string result = TestSupport::run([&]() { return fetch_or_error(client); });
  EXPECT_EQ(result, "error: " + GetParam().error);
  EXPECT_EQ(origin.requests().size(), 1u);  // a new connection is never retried
}

// The cases go from the status line to the body. "cut_head" stops inside a header name, "cut_body"
// promises 10 bytes and sends 3, and "bad_chunk" has a size that is not hexadecimal. "two_lengths"
// gives 1 and then 2, and the message names the second value, the one that conflicts.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClientRefusesAnswer,
    testing::Values(BadAnswer{"nothing", "", "Unexpected end of http request"},
                    BadAnswer{"no_status", "nonsense\r\n\r\n", "Invalid HTTP response"},
                    BadAnswer{"version", "HTTP/2.0 200 OK\r\n\r\n", "Unsupported HTTP version: HTTP/2.0"},
                    BadAnswer{"low_status", "HTTP/1.1 42 Odd\r\n\r\n", "Invalid HTTP status code: 42"},
                    BadAnswer{"word_status", "HTTP/1.1 abc Odd\r\n\r\n", "Invalid HTTP status code: abc"},
                    BadAnswer{"cut_head", "HTTP/1.1 200 OK\r\nContent-", "Unexpected end of http response"},
                    BadAnswer{"cut_body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc",
                              "Unexpected end of http response body"},
                    BadAnswer{"bad_chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
                              "Invalid chunk size"},
                    BadAnswer{"two_lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
                              "Invalid Content-Length: 2"}),
    [](const auto& info) { return std::string(info.param.name); });

// The interim 100 answer is passed over. The chunks of 5 and 6 bytes join to "hello world",
// without the extension after the first size. The trailer line must be consumed too: the second
// request uses the same connection and would otherwise start by reading what was left.
TEST(Client, ReadsChunkedBodiesAndSkipsInterimAnswers) {
  FakeOrigin origin([](const Recorded&) {
    return Reply{
        "HTTP/1.1 100 Continue\r\n\r\n"
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
        "5;note=1\r\nhello\r\n6\r\n world\r\n0\r\nX-Checksum: 1\r\n\r\n"};
  });
  auto overrides = to_loopback(origin.port());
  Client client("www.youtube.com", 80, false, overrides);
  auto bodies = TestSupport::run([&]() -> Task<std::vector<std::string>> {
    std::string first = co_await fetch(client);
    std::string second = co_await fetch(client);
    co_return std::vector<std::string>{first, second};
  });
  EXPECT_EQ(bodies, (std::vector<std::string>{"hello world", "hello world"}));
  EXPECT_EQ(origin.connections(), 1);
}

TEST(Client, SendsBodiesWithTheirLength) {
  FakeOrigin origin([](const Recorded& r) { return Reply{answer(std::to_string(r.body.size()))}; });
  auto overrides = to_loopback(origin.port());
  Client client("www.youtube.com", 80, false, overrides);
  // An empty body, a short one of 7 bytes and one of 100,000 bytes. The empty one must still be
  // sent with a Content-Length of 0.
  const std::vector<std::string> bodies{"", "{\"a\":1}", std::string(100'000, 'b')};
  TestSupport::run([&]() -> Task<void> {
    for (const auto& body : bodies) {
      Request request;
      request.method = "POST";
      request.target = "/youtubei/v1/browse?prettyPrint=false";
      request.headers.set("Content-Length", "999");  // the client states the framing itself
      request.body = body;
      Response response = co_await client.exec(request);
      // The origin answers with the number of body bytes it received, at most six digits here, so
      // a limit of 100 is ample.
      std::string echoed = co_await response.read_body(100);
      EXPECT_EQ(echoed, std::to_string(body.size()));
    }
  });
  // The loop below indexes the recorded requests by position in bodies, so the counts have to
  // match first.
  ASSERT_EQ(origin.requests().size(), 3u);
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    EXPECT_EQ(origin.requests()[i].body, bodies[i]);
    // Fails if the caller's 999 reached the wire in place of the real length.
    EXPECT_EQ(origin.requests()[i].header("Content-Length"), std::to_string(bodies[i].size()));
  }
}

TEST(Client, StreamsABodyOnlyAsFastAsTheCallerReads) {
  // 64 MiB, chosen well above what socket buffers are expected to hold; with a small body the
  // origin could finish writing before the first read, and the last check would prove nothing.
  constexpr std::uint64_t kSize = 64ull << 20;
  FakeOrigin origin([](const Recorded&) {
    return Reply{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kSize) + "\r\n\r\n", false, false, kSize};
  });
  auto overrides = to_loopback(origin.port());
  Client client("www.youtube.com", 80, false, overrides);
  std::uint64_t written_after_first_piece = 0;
  std::uint64_t total = 0;
  std::uint64_t largest = 0;
  int pieces = 0;
  TestSupport::run([&]() -> Task<void> {
    Request request;
    Response response = co_await client.exec(request);
    while (true) {
      std::string_view piece = co_await response.read_some();
      // An empty piece marks the end of the body, not a pause.
      if (piece.empty()) break;
      // Sampled at the first piece only. Later on the origin would have written nearly all of the
      // body, however well the client held it back.
      if (++pieces == 1) written_after_first_piece = origin.streamed();
      total += piece.size();
      largest = std::max<std::uint64_t>(largest, piece.size());
    }
    EXPECT_TRUE(response.body_complete());
  });
  EXPECT_EQ(total, kSize);
  EXPECT_GT(pieces, 1);
  // No piece may exceed 64 KiB, so the 64 MiB body takes at least 1,024 of them.
  EXPECT_LE(largest, 64u * 1024);
  EXPECT_LT(written_after_first_piece, kSize);  // the origin waits for the reader
}

// The big body is 1,000 bytes and the limit 999, so it is refused for a single byte too many.
TEST(Client, CapsWholeBodiesAndRecoversOnANewConnection) {
  FakeOrigin origin(
      [](const Recorded& r) { return Reply{answer(r.target == "/big" ? std::string(1000, 'x') : "small")}; });
  auto overrides = to_loopback(origin.port());
  Client client("www.youtube.com", 80, false, overrides);
  std::string after = TestSupport::run([&]() -> Task<std::string> {
    Request request;
    request.target = "/big";
    Response response = co_await client.exec(request);
    // A co_await is not allowed inside a catch handler, so the handler only sets this flag and the
    // next request is made after the try block.
    bool refused = false;
    try {
      co_await response.read_body(999);
    } catch (const BodyTooLarge&) {
      refused = true;
    }
    EXPECT_TRUE(refused);
    std::string body = co_await fetch(client, "/small");
    co_return body;
  });
  EXPECT_EQ(after, "small");
  // The second connection shows that the one with the refused body was given up; its unread bytes
  // could otherwise be taken for the start of the next answer.
  EXPECT_EQ(origin.connections(), 2);
}

// The first wait ends before any byte of the head, the second after 3 of 10 body bytes. Replies
// are picked by the number of requests seen, so a resend after the first timeout would shift the
// sequence and change the results.
TEST(Client, TimesOutReadsAndRecoversOnANewConnection) {
  int seen = 0;
  FakeOrigin origin([&](const Recorded&) {
    ++seen;
    if (seen == 1) return Reply{"", false, true};  // no answer at all
    if (seen == 2) return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", false, true};
    return Reply{answer("ok")};
  });
  auto overrides = to_loopback(origin.port());
  Client client("www.youtube.com", 80, false, overrides);
  // Set before the first request. Two reads run into this limit, so the test takes at least about
  // 400 ms.
  client.timeouts().read = std::chrono::milliseconds(200);
  auto results = TestSupport::run([&]() -> Task<std::vector<std::string>> {
    std::vector<std::string> out;
    std::string head_wait = co_await fetch_or_error(client);
    out.push_back(head_wait);
    Request request;
    Response response = co_await client.exec(request);
    try {
      co_await response.read_body(100);
    } catch (const TimeoutError& e) {
      out.push_back(e.what());
    }
    std::string last = co_await fetch(client);
    out.push_back(last);
    co_return out;
  });
  EXPECT_EQ(results, (std::vector<std::string>{"error: Read timed out", "Read timed out", "ok"}));
  // Each timeout costs its connection, because a late answer on it could be mistaken for the reply
  // to a later request.
  EXPECT_EQ(origin.connections(), 3);
}

TEST(Client, UndoesTheContentCodingOnRequest) {
  // "hello" compressed with gzip.
  const std::string gzip_hello(
      "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xcb\x48\xcd\xc9\xc9\x07\x00"
      "\x86\xa6\x10\x36\x05\x00\x00\x00",
      25);
  FakeOrigin origin([&](const Recorded&) { return Reply{answer(gzip_hello, "Content-Encoding: gzip\r\n")}; });
  auto overrides = to_loopback(origin.port());
  Client client("www.youtube.com", 80, false, overrides);
  auto bodies = TestSupport::run([&]() -> Task<std::vector<std::string>> {
    Request request;
    // The same request is sent twice: read_body returns the bytes as they came, still compressed,
    // and read_decoded_body undoes the coding. The raw body is read to its end before the second
    // exchange starts.
    Response raw = co_await client.exec(request);
    std::string as_sent = co_await raw.read_body(100);
    Response decoded = co_await client.exec(request);
    std::string plain = co_await decoded.read_decoded_body(100);
    co_return std::vector<std::string>{as_sent, plain};
  });
  EXPECT_EQ(bodies, (std::vector<std::string>{gzip_hello, "hello"}));
}

TEST(Client, RunsBeforeRequestCallbacksAfterItsDefaults) {
  FakeOrigin origin([](const Recorded&) { return Reply{answer("ok")}; });
  auto overrides = to_loopback(origin.port());
  Client client("www.youtube.com", 80, false, overrides);
  // The callback finds the default User-Agent already in place. It has to remove it first, because
  // set_default fills in a header only when there is none; the comparison leaves a value chosen by
  // the caller alone.
  client.before_request([](Request& r) {
    if (r.headers.get("User-Agent") == kDefaultUserAgent) r.headers.remove("User-Agent");
    r.headers.set_default("User-Agent", "Browser/1.0");
  });
  // Callbacks add up: this one runs as well as the one above, and the recorded request carries the
  // effects of both.
  client.before_request([](Request& r) { r.headers.add("Cookie", "a=1"); });
  std::string body = TestSupport::run([&]() { return fetch(client); });
  EXPECT_EQ(body, "ok");
  const Recorded& sent = origin.requests().at(0);
  EXPECT_EQ(sent.header("User-Agent"), "Browser/1.0");
  EXPECT_EQ(sent.header("Cookie"), "a=1");
}

// The line break in the value would start a header line of its own. The client refuses it before
// it connects, so the origin counts no connection at all. The message shows the character as a
// backslash and an r.
TEST(Client, SendsNothingWhenACallbackSetsAnInvalidHeader) {
  FakeOrigin origin([](const Recorded&) { return Reply{answer("ok")}; });
  auto overrides = to_loopback(origin.port());
  Client client("www.youtube.com", 80, false, overrides);
  client.before_request([](Request& r) { r.headers.set("Cookie", "a=1\r\nX-Injected: 1"); });
  std::string result = TestSupport::run([&]() { return fetch_or_error(client); });
  EXPECT_EQ(result, "error: Header content contains invalid character '\\r'");
  EXPECT_EQ(origin.connections(), 0);
}

struct FamilyCase {
  const char* name;
  Family family;
  bool connects;
};

void PrintTo(const FamilyCase& c, std::ostream* os) { *os << c.name; }

class ClientFamily : public testing::TestWithParam<FamilyCase> {};

TEST_P(ClientFamily, LimitsWhatTheResolverReturns) {
  FakeOrigin origin([](const Recorded&) { return Reply{answer("ok")}; });
  // With no overrides the address goes through the resolver, which is where the family setting
  // applies, and the client uses the origin's port directly.
  Net::HostOverrides none({});
  Client client("127.0.0.1", origin.port(), false, none);
  client.set_family(GetParam().family);
  std::string result = TestSupport::run([&]() { return fetch_or_error(client); });
  if (GetParam().connects)
    EXPECT_EQ(result, "ok");
  else
    EXPECT_EQ(result.rfind("error: Hostname lookup for 127.0.0.1 failed: ", 0), 0u) << result;
}

INSTANTIATE_TEST_SUITE_P(Cases, ClientFamily,
                         testing::Values(FamilyCase{"unspecified", Family::Unspecified, true},
                                         FamilyCase{"ipv4", Family::IPv4, true},
                                         FamilyCase{"ipv6", Family::IPv6, false}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// A costly answer and the message that must stop it, again without the "error: " prefix. The reply
// is a plain function pointer, so the lambdas given for it cannot capture anything.
struct BoundCase {
  const char* name;
  Reply (*reply)();  // built when the case runs: some are large
  bool decoded;      // read with read_decoded_body, else read_body
  std::string error;
};

void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.name; }

class ClientBoundsAnswer : public testing::TestWithParam<BoundCase> {};

// Builds a chunked answer from text that already holds the chunk sizes and the last chunk.
// Whatever is passed as extra must be whole header lines, each with its own line end.
std::string chunked(std::string_view chunks_and_trailer, std::string_view extra = {}) {
  return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n" + std::string(extra) + "\r\n" +
         std::string(chunks_and_trailer);
}

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

}  // namespace

// A hostile answer costs the loop a bounded amount of work and time, and the next request
// is answered (on a new connection when the refused body was not read to its end).
TEST_P(ClientBoundsAnswer, RefusesAndDropsTheConnection) {
  const BoundCase& c = GetParam();
  // The hostile reply is built once, before the client starts, so the time spent compressing does
  // not count against the exchange limit set below.
  FakeOrigin origin(
      [hostile = c.reply()](const Recorded& r) { return r.target == "/next" ? Reply{answer("next")} : hostile; });
  auto overrides = to_loopback(origin.port());
  Client client("www.youtube.com", 80, false, overrides);
  // Bounds a whole exchange, unlike the read timeout, which a peer can keep resetting by sending a
  // little at a time. It applies to "/next" as well.
  client.timeouts().exchange = std::chrono::milliseconds(500);
  auto results = TestSupport::run([&]() -> Task<std::vector<std::string>> {
    std::string refused;
    try {
      // The response lives in the try block, so it is destroyed before the next request is sent.
      Request request;
      Response response = co_await client.exec(request);
      if (c.decoded)
        refused = co_await response.read_decoded_body(1 << 20);
      else
        refused = co_await response.read_body(1000);
    } catch (const Error& e) {
      refused = std::string("error: ") + e.what();
    }
    std::string next = co_await fetch(client, "/next");
    co_return std::vector<std::string>{refused, next};
  });
  EXPECT_EQ(results, (std::vector<std::string>{"error: " + c.error, "next"}));
}

// Sizes show what is bounded. The 2,000,000 stored blocks make about 10 MB that decode to nothing.
// Hexadecimal 30d40 is 200,000, that is 10,000 empty members of 20 bytes. The trailer runs to
// 109,000 bytes without a blank line. The extensions spend 1,011 wire bytes on each body byte,
// 101,100 for a body of 100 that would fit the limit of 1,000. The dripped body keeps moving, so
// the exchange limit ends it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClientBoundsAnswer,
    testing::Values(
        BoundCase{"gzip_600_times",
                  [] {
                    return Reply{answer(HttpClientTest::gzip_times(std::string(std::size_t{13} * 1024, 'p'), 600),
                                        "Content-Encoding: " + HttpClientTest::coding_list("gzip", 600) + "\r\n")};
                  },
                  true, "More than 4 content codings"},
        BoundCase{"empty_blocks_under_two_gzips",
                  [] {
                    return Reply{answer(HttpClientTest::gzip_times(HttpClientTest::empty_deflate_blocks(2'000'000), 2),
                                        "Content-Encoding: deflate, gzip, gzip\r\n")};
                  },
                  true, "deflate: far more input than output"},
        BoundCase{"empty_gzip_members",
                  [] {
                    return Reply{chunked("30d40\r\n" + HttpClientTest::empty_gzip_members(10'000) + "\r\n0\r\n\r\n",
                                         "Content-Encoding: gzip\r\n")};
                  },
                  true, "gzip: far more input than output"},
        BoundCase{"trailer_without_end",
                  [] {
                    return Reply{
                        chunked("2\r\nok\r\n0\r\n" + repeated("X-Pad: " + std::string(100, 'a') + "\r\n", 1000)), true};
                  },
                  false, "Invalid chunked body: trailer too large"},
        BoundCase{
            "chunk_extensions_around_single_bytes",
            [] { return Reply{chunked(repeated("1;pad=" + std::string(1000, 'e') + "\r\nx\r\n", 100) + "0\r\n\r\n")}; },
            false, "Body exceeds 66786 bytes on the wire"},
        BoundCase{"dripped_body",
                  [] {
                    return Reply{answer(std::string(60, 'd')), false, false, 0, std::chrono::milliseconds(20)};
                  },
                  false, "Exchange timed out"}),
    [](const auto& info) { return std::string(info.param.name); });

// Coded pieces of a few KB and more are decoded on the blocking pool: with the pool held the
// read waits for it while the loop goes on, and once the pool is let go it gives the body whole,
// in every coding.
namespace {

// Asks `origin` once and reads the decoded body into `body` (at most `max_size` bytes) with the
// blocking pool held: how the read went.
TestSupport::HeldRun decode_with_pool_held(FakeOrigin& origin, std::size_t max_size, std::string& body) {
  auto overrides = to_loopback(origin.port());
  Client client("www.youtube.com", 80, false, overrides);
  return TestSupport::run([&]() -> Task<TestSupport::HeldRun> {
    Request request;
    Response response = co_await client.exec(request);
    // The closure has a name in this frame because its coroutine uses the captures through it; it
    // and the response must outlive the read awaited below.
    auto read = [&]() -> Task<void> { body = co_await response.read_decoded_body(max_size); };
    TestSupport::HeldRun held = co_await TestSupport::run_with_pool_held(read);
    co_return held;
  });
}

}  // namespace

TEST(Client, DecodesLargeCodedPiecesOnTheBlockingPool) {
  // Text that compresses about as well as a platform answer: words drawn at random.
  std::string text;
  // A fixed start makes the text the same on every run. The 32-bit arithmetic wraps around by
  // design.
  std::uint32_t state = 12345;
  const char* const words[] = {"video", "\"title\":", "channel", "{\"runs\":[", "thumbnail", "1080p", "]}", ","};
  while (text.size() < (1u << 20)) {
    state = state * 1664525u + 1013904223u;
    // The top three bits give an index from 0 to 7, which matches the eight words; a shorter list
    // would be read past its end.
    text += words[state >> 29];
    text += std::to_string(state % 1000);
  }
  struct Coding {
    const char* name;
    HttpClientTest::Wrap wrap;
  };
  // "deflate" appears twice because the same header value is used for data with a zlib wrapper and
  // for raw deflate data, and both must decode.
  for (const Coding& coding :
       {Coding{"gzip", HttpClientTest::Wrap::Gzip}, Coding{"deflate", HttpClientTest::Wrap::Zlib},
        Coding{"deflate", HttpClientTest::Wrap::Raw}}) {
    SCOPED_TRACE(coding.name);
    const std::string coded = HttpClientTest::compress(text, coding.wrap);
    // Checks the premise: if the text compressed too well, its pieces might stay on the loop and
    // the test would no longer exercise the pool.
    ASSERT_GT(coded.size(), 8 * Response::kOffLoopDecodeFrom);
    FakeOrigin origin([&](const Recorded&) {
      return Reply{answer(coded, "Content-Encoding: " + std::string(coding.name) + "\r\n")};
    });
    std::string body;
    const TestSupport::HeldRun run = decode_with_pool_held(origin, 2u << 20, body);
    // Reaching the pool without ending while it is held shows that the decoding depends on it;
    // ending afterwards shows that the read resumes.
    EXPECT_TRUE(run.reached_pool);
    EXPECT_FALSE(run.ended_while_held) << "the body was decoded while the blocking pool was held";
    EXPECT_TRUE(run.ended);
    // Compared inside EXPECT_TRUE so that a mismatch prints two sizes and not a megabyte of text
    // twice.
    EXPECT_TRUE(body == text) << "decoded " << body.size() << " bytes of " << text.size();
  }
}

TEST(Client, GrowsALargeBodyDecodedOnTheLoopOnTheBlockingPool) {
  // A coded piece too small to leave the loop that expands to megabytes: the slices are decoded
  // on the loop, but each time the body needs a larger buffer it is copied there on the pool.
  constexpr std::size_t kSize = 3 << 20;
  const std::string coded = HttpClientTest::compress(std::string(kSize, '0'), HttpClientTest::Wrap::Gzip);
  // The opposite premise to the test above: the coded input must stay below the threshold, so that
  // only the growth of the body can bring the pool into play.
  ASSERT_LT(coded.size(), Response::kOffLoopDecodeFrom);
  FakeOrigin origin([&](const Recorded&) { return Reply{answer(coded, "Content-Encoding: gzip\r\n")}; });
  std::string body;
  // The limit equals the size of the body, 3,145,728 bytes, so a body that exactly reaches its
  // limit must be accepted.
  const TestSupport::HeldRun run = decode_with_pool_held(origin, kSize, body);
  EXPECT_TRUE(run.reached_pool);
  EXPECT_FALSE(run.ended_while_held) << "the body grew on the loop while the blocking pool was held";
  EXPECT_TRUE(run.ended);
  EXPECT_EQ(body.size(), kSize);
  EXPECT_EQ(body.find_first_not_of('0'), std::string::npos);
}

TEST(Client, LetsTheLoopRunWhileDecodingALargeBody) {
  constexpr std::size_t kSize = 8 << 20;
  FakeOrigin origin([](const Recorded&) {
    return Reply{answer(HttpClientTest::compress(std::string(kSize, '0'), HttpClientTest::Wrap::Gzip),
                        "Content-Encoding: gzip\r\n")};
  });
  auto overrides = to_loopback(origin.port());
  Client client("www.youtube.com", 80, false, overrides);
  int turns = 0;
  bool stop = false;
  std::size_t decoded = 0;
  TestSupport::run([&]() -> Task<void> {
    auto executor = co_await boost::asio::this_coro::executor;
    // Counts the turns the loop gives to other work while the body is decoded. It takes one more
    // turn after this frame ends, so it keeps what it reads in its own frame: the captures of a
    // lambda in this one would be gone by then.
    auto other_work = [](auto executor, const bool& stop, int& turns) -> Task<void> {
      // Posting to the executor puts this coroutine behind work already queued, so it advances
      // only when the decoder lets the loop go.
      while (!stop) {
        ++turns;
        co_await boost::asio::post(executor, boost::asio::use_awaitable);
      }
    };
    boost::asio::co_spawn(executor, other_work(executor, stop, turns), [](const std::exception_ptr&) {});
    Request request;
    Response response = co_await client.exec(request);
    // Taken once the head has arrived, so the turns spent connecting and waiting for the answer
    // are left out.
    const int before = turns;
    std::string body = co_await response.read_decoded_body(kSize);
    turns -= before;
    // Without this the counting coroutine would keep posting itself and the loop would never run
    // out of work.
    stop = true;
    decoded = body.size();
  });
  EXPECT_EQ(decoded, kSize);
  // The gzip body arrives in a few reads; the rest of the turns are the decoder's pauses.
  EXPECT_GE(turns, 16);
}
