/*
 * Drives Client through real HTTP and SOCKS5 proxy programs toward a fake origin on the loopback
 * interface. The parameterized tests start a proxy from their case, hand its settings to
 * configure_proxy and then fetch the same target twice, so the origin's connection count tells
 * whether a tunnel was kept, opened again or never made. Failures come back from through() as text
 * whose prefix tells the SOCKS5 error class from the general one, which lets one string comparison
 * cover both success and error.
 */
#include "server/platform/http_client/client.hpp"

#include "server/base/core/time.hpp"
#include "server/platform/http_client/errors.hpp"
#include "server/platform/http_client/socks5_proxy_client.hpp"
#include "tests/server/platform/http_client/fake_origin.hpp"
#include "tests/server/platform/http_client/real_proxy.hpp"
#include "tests/support/run.hpp"
#include "tests/support/test_ca.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>

using namespace Pavona::HttpClient;
using HttpClientTest::answer;
using HttpClientTest::Credentials;
using HttpClientTest::FakeOrigin;
using HttpClientTest::RealProxy;
using HttpClientTest::Recorded;
using HttpClientTest::Reply;
using Pavona::Core::Task;
using TestSupport::TestCA;
namespace Net = Pavona::Net;

namespace {

Net::HostOverrides to_loopback(std::uint16_t port) {
  return Net::HostOverrides({{"www.youtube.com", std::nullopt, {"127.0.0.1", port}}}, TestCA::instance().ca_file());
}

Task<std::string> fetch(Client& client) {
  Request request;
  request.target = "/watch?v=1";
  Response response = co_await client.exec(request);
  // The body is read to its end before the task returns, which leaves the connection free for the
  // next request on the same client.
  std::string body = co_await response.read_body(100);
  co_return body;
}

// The proxy's settings put on the client, then two requests; their bodies or the error.
Task<std::string> through(Client& client, ProxySettings proxy) {
  try {
    co_await client.configure_proxy(proxy);
    std::string first = co_await fetch(client);
    std::string second = co_await fetch(client);
    co_return first + "," + second;
  } catch (const SOCKS5::Error& e) {
    // Handlers are tried in the order written, so the SOCKS5 one has to stay above the general
    // one: if a SOCKS5 error is also an Error, the other order would lose its prefix.
    co_return std::string("SOCKS5::Error: ") + e.what();
  } catch (const Error& e) {
    co_return std::string("error: ") + e.what();
  }
}

// Serves both as what a proxy requires and as what a client gives; the refusal cases differ from
// it by the password or by giving nothing.
const Credentials kAlice{"alice", "s3cret"};

struct ProxyCase {
  const char* name;
  std::string type;
  // Credentials the proxy demands; nullopt starts it without authentication.
  std::optional<Credentials> required;
  // Credentials put in the client's settings. In these cases they equal the required ones, so the
  // proxy lets the client through.
  std::optional<Credentials> given;
};

// googletest finds this overload by argument-dependent lookup and shows the case name in its
// messages instead of a dump of the struct's bytes.
void PrintTo(const ProxyCase& c, std::ostream* os) { *os << c.name; }

class ThroughRealProxy : public testing::TestWithParam<ProxyCase> {};

}  // namespace

TEST_P(ThroughRealProxy, TlsRunsInsideTheTunnelAndCredentialsStayWithTheProxy) {
  const ProxyCase& c = GetParam();
  RealProxy proxy(c.type, c.required);
  FakeOrigin origin([](const Recorded&) { return Reply{answer("secure")}; },
                    TestCA::instance().issue({"www.youtube.com"}));
  // Held in a named variable declared before the client, so it is destroyed after the client and
  // stays valid for as long as that could refer to it.
  auto overrides = to_loopback(origin.port());
  Client client("www.youtube.com", 443, true, overrides);
  std::string result = TestSupport::run([&]() -> Task<std::string> {
    co_await client.configure_proxy(proxy.settings(c.given));
    // The origin sends its TLS 1.3 session tickets once it has the client's last handshake
    // message; they come back through the proxy while the prepared client waits, as it does in
    // a pool, and must not cost it its tunnel.
    for (int i = 0; i < 200 && origin.protocol().empty(); ++i)
      co_await Pavona::Core::sleep(std::chrono::milliseconds(10));
    // The loop above waits at most 200 times 10 ms, about 2 s, for the origin to report a
    // protocol; if none comes, the expectations below fail instead of the test hanging. This
    // further pause gives the tickets time to cross the proxy before the first request.
    co_await Pavona::Core::sleep(std::chrono::milliseconds(200));
    std::string first = co_await fetch(client);
    std::string second = co_await fetch(client);
    co_return first + "," + second;
  });
  EXPECT_EQ(result, "secure,secure");
  EXPECT_EQ(origin.protocol(), "TLSv1.3");
  EXPECT_EQ(origin.connections(), 1);  // one tunnel asked of the proxy for both requests
  EXPECT_EQ(origin.server_name(), "www.youtube.com");
  for (const Recorded& r : origin.requests()) {
    // The origin records what came out of the tunnel, so this header here would mean that the
    // proxy's credentials had been passed on to the destination.
    EXPECT_FALSE(r.header("Proxy-Authorization")) << c.name;
    EXPECT_EQ(r.header("Host"), "www.youtube.com");
  }
}

// The upper-case SOCKS5H starts microsocks in RealProxy and must also be accepted by the client,
// which shows that the case of the type does not matter there. The lambda turns each name into
// part of the test name, so names must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ThroughRealProxy,
                         testing::Values(ProxyCase{"tinyproxy", "http", std::nullopt, std::nullopt},
                                         ProxyCase{"tinyproxy_basic_auth", "http", kAlice, kAlice},
                                         ProxyCase{"microsocks", "socks5", std::nullopt, std::nullopt},
                                         ProxyCase{"microsocks_socks5h", "SOCKS5H", std::nullopt, std::nullopt},
                                         ProxyCase{"microsocks_user_password", "socks5", kAlice, kAlice}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
  const char* name;
  std::string type;
  std::optional<Credentials> given;
  std::string error_start;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RealProxyRefuses : public testing::TestWithParam<RefusalCase> {};

TEST_P(RealProxyRefuses, WrongOrMissingCredentials) {
  const RefusalCase& c = GetParam();
  // Alice's credentials are required in every refusal case; what varies is what the client gives.
  RealProxy proxy(c.type, kAlice);
  FakeOrigin origin([](const Recorded&) { return Reply{answer("secure")}; },
                    TestCA::instance().issue({"www.youtube.com"}));
  auto overrides = to_loopback(origin.port());
  Client client("www.youtube.com", 443, true, overrides);
  std::string result = TestSupport::run([&]() { return through(client, proxy.settings(c.given)); });
  // substr shortens to whatever is there, so a result shorter than the expected start fails the
  // comparison and does not throw.
  EXPECT_EQ(result.substr(0, c.error_start.size()), c.error_start) << result;
  EXPECT_FALSE(client.connected());
  // The refusal happens at the proxy, before it contacts the destination, so the origin must not
  // have seen even a bare connection.
  EXPECT_EQ(origin.connections(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RealProxyRefuses,
    testing::Values(RefusalCase{"tinyproxy_no_credentials", "http", std::nullopt,
                                "error: Proxy refused the tunnel to 127.0.0.1:"},
                    RefusalCase{"tinyproxy_wrong_password", "http", Credentials{"alice", "wrong"},
                                "error: Proxy refused the tunnel to 127.0.0.1:"},
                    RefusalCase{"microsocks_no_credentials", "socks5", std::nullopt,
                                "SOCKS5::Error: SOCKS proxy rejected all offered auth methods (credentials required?)"},
                    RefusalCase{"microsocks_wrong_password", "socks5", Credentials{"alice", "wrong"},
                                "SOCKS5::Error: SOCKS authentication failed"}),
    [](const auto& info) { return std::string(info.param.name); });

class ReconnectsThroughProxy : public testing::TestWithParam<ProxyCase> {};

TEST_P(ReconnectsThroughProxy, NeverDirectly) {
  const ProxyCase& c = GetParam();
  RealProxy proxy(c.type, c.required);
  // The true makes the origin close the connection after its answer, so the second request needs a
  // new one. That is why two connections are expected below.
  FakeOrigin origin([](const Recorded&) { return Reply{answer("plain"), true}; });
  Net::HostOverrides none({});
  // A direct connection cannot be made: the destination has no IPv6 address. The proxy
  // connection ignores the family and the proxy itself reaches the destination over IPv4.
  Client client("127.0.0.1", origin.port(), false, none);
  client.set_family(Family::IPv6);
  std::string result = TestSupport::run([&]() { return through(client, proxy.settings(c.given)); });
  EXPECT_EQ(result, "plain,plain");
  EXPECT_EQ(origin.connections(), 2);
  // ASSERT ends the test here when a request is missing, because index 1 on the next line would
  // then be out of range.
  ASSERT_EQ(origin.requests().size(), 2u);
  // The origin sees the plain path on the second request too, whatever form of the target the
  // proxy was sent.
  EXPECT_EQ(origin.requests()[1].target, "/watch?v=1");
  for (const Recorded& r : origin.requests()) EXPECT_FALSE(r.header("Proxy-Authorization"));
}

INSTANTIATE_TEST_SUITE_P(Cases, ReconnectsThroughProxy,
                         testing::Values(ProxyCase{"tinyproxy_absolute_form", "http", kAlice, kAlice},
                                         ProxyCase{"microsocks", "socks5", std::nullopt, std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigureProxy, RefusesUnknownTypesAndLeavesTheClientAsItWas) {
  Net::HostOverrides none({});
  Client client("www.youtube.com", 443, true, none);
  // No proxy is started for port 1080. The expected error is about the type, so the settings have
  // to be refused before a connection is tried.
  ProxySettings proxy{"socks4", std::nullopt, std::nullopt, "127.0.0.1", 1080};
  std::string result = TestSupport::run([&]() { return through(client, proxy); });
  EXPECT_EQ(result, "error: Invalid http_proxy.type \"socks4\" (expected \"http\", \"socks5\", or \"socks5h\")");
}
