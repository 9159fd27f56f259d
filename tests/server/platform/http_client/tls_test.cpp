/*
 * Runs Client over TLS against a fake origin whose certificates come from a test CA. The tests
 * follow a connection through its life: the handshake and the thread pool it runs on, refusal of a
 * bad certificate, bodies that arrive whole or cut short, and reuse or replacement of the
 * connection afterwards. Two requests in turn on one client, compared with the number of
 * connections the origin counted, show whether it was kept.
 */
#include "server/platform/http_client/client.hpp"

#include "server/base/core/time.hpp"
#include "server/platform/http_client/errors.hpp"
#include "tests/server/platform/http_client/fake_origin.hpp"
#include "tests/support/held_pool.hpp"
#include "tests/support/patterned.hpp"
#include "tests/support/run.hpp"
#include "tests/support/test_ca.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

using namespace Pavona::HttpClient;
using HttpClientTest::answer;
using HttpClientTest::FakeOrigin;
using HttpClientTest::Recorded;
using HttpClientTest::Reply;
using Pavona::Core::Task;
using TestSupport::TestCA;
namespace Net = Pavona::Net;

namespace {

// Without the extra CA file the client would refuse the fake's certificate for its issuer, as the
// unknown_issuer case below does even with the file in place.
Net::HostOverrides to_loopback(std::uint16_t port) {
  return Net::HostOverrides({{"www.youtube.com", std::nullopt, {"127.0.0.1", port}}}, TestCA::instance().ca_file());
}

// Turns a client error into text, so that a test can compare outcomes with one string. Exceptions
// of other types pass through and fail the test.
Task<std::string> fetch_or_error(Client& client) {
  try {
    Request request;
    Response response = co_await client.exec(request);
    std::string body = co_await response.read_body(100);
    co_return body;
  } catch (const Error& e) {
    co_return std::string("error: ") + e.what();
  }
}

}  // namespace

TEST(ClientTls, VerifiesTheFakeThroughTheExtraCAAndKeepsTheConnection) {
  FakeOrigin origin([](const Recorded&) { return Reply{answer("secure")}; },
                    TestCA::instance().issue({"www.youtube.com"}));
  auto overrides = to_loopback(origin.port());
  // The final dot marks a fully qualified name. The override and the certificate, both without it,
  // still have to match, and the TLS server name is sent without it, while the Host header keeps
  // the name as given.
  Client client("www.youtube.com.", 443, true, overrides);
  auto bodies = TestSupport::run([&]() -> Task<std::vector<std::string>> {
    std::string first = co_await fetch_or_error(client);
    std::string second = co_await fetch_or_error(client);
    co_return std::vector<std::string>{first, second};
  });
  EXPECT_EQ(bodies, (std::vector<std::string>{"secure", "secure"}));
  EXPECT_EQ(origin.connections(), 1);
  EXPECT_EQ(origin.server_name(), "www.youtube.com");
  EXPECT_EQ(origin.requests().at(0).header("Host"), "www.youtube.com.");
}

// The handshake's steps are made on the blocking pool: with the pool held a new connection
// waits for it while the loop goes on, and once the pool is let go it carries the request.
TEST(ClientTls, MakesTheHandshakeOnTheBlockingPool) {
  FakeOrigin origin([](const Recorded&) { return Reply{answer("secure")}; },
                    TestCA::instance().issue({"www.youtube.com"}));
  auto overrides = to_loopback(origin.port());
  // A first connection loads the trusted certificates, also on the pool.
  Client first("www.youtube.com", 443, true, overrides);
  // This request must have ended before the pool is held, otherwise loading the certificates could
  // be what the second client waits for and the test would say nothing about the handshake.
  ASSERT_EQ(TestSupport::run([&]() { return fetch_or_error(first); }), "secure");
  // A separate client has no kept connection, so its request cannot avoid a new handshake.
  Client client("www.youtube.com", 443, true, overrides);
  const std::function<Task<std::string>()> fetch = [&] { return fetch_or_error(client); };
  const auto [run, body] = TestSupport::run_held(fetch);
  // Shows that the request did hand work to the pool. Without this, not having ended while held
  // could also mean that it had never got that far.
  EXPECT_TRUE(run.reached_pool);
  EXPECT_FALSE(run.ended_while_held) << "the handshake was made while the blocking pool was held";
  EXPECT_TRUE(run.ended);
  EXPECT_EQ(body, "secure");
  // One connection for the first client and one for the second; the held pool must not have caused
  // a further attempt.
  EXPECT_EQ(origin.connections(), 2);
}

TEST(ClientTls, OpensANewConnectionAfterTheOriginClosedTheKeptOne) {
  FakeOrigin origin(
      [](const Recorded&) {
        // The true closes the connection after the answer, although the client would otherwise
        // keep it for the second request.
        return Reply{answer("secure"), true};
      },
      TestCA::instance().issue({"www.youtube.com"}));
  auto overrides = to_loopback(origin.port());
  Client client("www.youtube.com", 443, true, overrides);
  auto bodies = TestSupport::run([&]() -> Task<std::vector<std::string>> {
    std::string first = co_await fetch_or_error(client);
    // The close reaches the client before its next request.
    co_await Pavona::Core::sleep(std::chrono::milliseconds(50));
    std::string second = co_await fetch_or_error(client);
    co_return std::vector<std::string>{first, second};
  });
  EXPECT_EQ(bodies, (std::vector<std::string>{"secure", "secure"}));
  EXPECT_EQ(origin.connections(), 2);
  EXPECT_EQ(origin.requests().size(), 2u);  // not sent into the closed connection first
}

struct RefusedCert {
  const char* name;
  // A function instead of a ready certificate, so that it is issued when the test runs and not
  // while the cases are being registered. Lambdas without captures convert to this pointer type.
  TestSupport::IssuedCert (*make)();
  // Part of the verification error that has to appear somewhere after the fixed beginning of the
  // message.
  const char* reason;
};

void PrintTo(const RefusedCert& c, std::ostream* os) { *os << c.name; }

class ClientTlsRefuses : public testing::TestWithParam<RefusedCert> {};

TEST_P(ClientTlsRefuses, TheHandshake) {
  FakeOrigin origin([](const Recorded&) { return Reply{answer("secure")}; }, GetParam().make());
  auto overrides = to_loopback(origin.port());
  Client client("www.youtube.com", 443, true, overrides);
  std::string result = TestSupport::run([&]() { return fetch_or_error(client); });
  // rfind with position 0 can match only at the very start, which makes this a test for a prefix.
  EXPECT_EQ(result.rfind("error: TLS handshake with 'www.youtube.com' failed: ", 0), 0u) << result;
  EXPECT_NE(result.find(GetParam().reason), std::string::npos) << result;
  // The request must not be sent to a peer whose certificate was refused.
  EXPECT_TRUE(origin.requests().empty());
  EXPECT_FALSE(client.connected());
}

// Each case breaks one check and leaves the other fulfilled: the first certificate has the right
// name from an unknown issuer, the second the wrong name from the trusted one.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClientTlsRefuses,
    testing::Values(RefusedCert{"unknown_issuer", [] { return TestCA::issue_untrusted({"www.youtube.com"}); },
                                "self-signed certificate in certificate chain"},
                    RefusedCert{"other_name", [] { return TestCA::instance().issue({"www.example.org"}); },
                                "hostname mismatch"}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

struct TlsBodyCase {
  const char* name;
  std::string bytes;  // what the origin writes
  bool close;         // then closes the connection, without close_notify
  std::string want;   // the body, or "error: " and the failure
};

void PrintTo(const TlsBodyCase& c, std::ostream* os) { *os << c.name; }

class ClientTlsBody : public testing::TestWithParam<TlsBodyCase> {};

TEST_P(ClientTlsBody, ArrivesWholeOrFailsWhenCut) {
  const TlsBodyCase& c = GetParam();
  FakeOrigin origin(
      [&](const Recorded&) {
        // c is captured by reference; the parameter it refers to lives for the whole test, longer
        // than the origin that calls this lambda.
        return Reply{c.bytes, c.close};
      },
      TestCA::instance().issue({"www.youtube.com"}));
  auto overrides = to_loopback(origin.port());
  Client client("www.youtube.com", 443, true, overrides);
  auto results = TestSupport::run([&]() -> Task<std::vector<std::string>> {
    std::vector<std::string> out;
    // The try block is inside the loop, so a failure of the first request still lets the second
    // run. In the cut_short case both rounds must give the same error, each on a connection of its
    // own.
    for (int i = 0; i < 2; ++i) {
      try {
        Request request;
        Response response = co_await client.exec(request);
        // The limit lies above the largest body used here, 1,000,000 bytes, so it is not what ends
        // a read.
        out.push_back(co_await response.read_body(2'000'000));
      } catch (const Error& e) {
        out.push_back(std::string("error: ") + e.what());
      }
    }
    co_return out;
  });
  // The comparison is made inside EXPECT_TRUE because EXPECT_EQ would print both bodies, up to a
  // megabyte each; a failure shows the first 80 bytes and the size.
  for (const std::string& got : results)
    EXPECT_TRUE(got == c.want) << got.substr(0, 80) << " (" << got.size() << " bytes)";
  // A body read to its end leaves the connection for the next request.
  EXPECT_EQ(origin.connections(), c.close ? 2 : 1);
}

// A TLS record carries at most 16,384 bytes of data, so the body of 1,000,000 bytes needs at least
// 62 records. Without a Content-Length the close itself marks the end, and until_close must
// succeed even though close_notify is absent. In cut_short 300,000 bytes are announced and 200,000
// arrive, so the same kind of close has to be reported as an error.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClientTlsBody,
    testing::Values(TlsBodyCase{"many_records_with_length", answer(TestSupport::patterned(1'000'000)), false,
                                TestSupport::patterned(1'000'000)},
                    TlsBodyCase{"one_byte", answer("x"), false, "x"},
                    TlsBodyCase{"until_close", "HTTP/1.1 200 OK\r\n\r\n" + TestSupport::patterned(300'000), true,
                                TestSupport::patterned(300'000)},
                    TlsBodyCase{"cut_short",
                                "HTTP/1.1 200 OK\r\nContent-Length: 300000\r\n\r\n" + TestSupport::patterned(200'000),
                                true, "error: Unexpected end of http response body"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
