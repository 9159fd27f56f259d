/*
 * Checks the bytes a client sends to a SOCKS5 proxy, and the error it reports for faulty answers,
 * against a scripted fake. A case supplies the fake's replies to the greeting, to the user and
 * password message and to the connect request, together with the expected error and, where wanted,
 * the messages the fake should have received. One test body runs them all through configure_proxy,
 * which by itself opens the tunnel, so no HTTP request is needed. The reply code texts are checked
 * on ProxyClient directly, without a connection.
 */
#include "server/platform/http_client/socks5_proxy_client.hpp"

#include "server/platform/http_client/client.hpp"
#include "tests/server/platform/http_client/fake_socks.hpp"
#include "tests/support/run.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

using namespace Pavona::HttpClient;
using HttpClientTest::FakeSocks;
using HttpClientTest::SocksScript;
using Pavona::Core::Task;
namespace Net = Pavona::Net;

namespace {

// Builds the string byte by byte, so zeros stay in it; a string made from a literal would end at
// its first zero. Values above 127, such as 0xff, are converted by the cast.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

SocksScript script(std::string method, std::string auth = bytes({1, 0}),
                   std::string connect = bytes({5, 0, 0, 1, 127, 0, 0, 1, 0, 80})) {
  return SocksScript{std::move(method), std::move(auth), std::move(connect)};
}

// The proxy's choice of method after the greeting: version 5, then 0 for no authentication or, in
// the next constant, 2 for user and password.
const std::string kNoAuth = bytes({5, 0});
const std::string kUserPass = bytes({5, 2});
const std::string kName = "www.youtube.com";
// Version 5, command 1 for connect, a reserved zero, address type 3 for a name and its length 15,
// then the name and the port with the high byte first: 0x01bb is 443. It has to stay below kName,
// since objects at namespace scope in one file are initialized in the order of their definitions.
const std::string kConnectName = bytes({5, 1, 0, 3, 15}) + kName + bytes({0x01, 0xbb});

struct SocksCase {
  const char* name;
  std::optional<std::string> user;
  std::optional<std::string> password;
  std::string host = kName;
  std::uint16_t port = 443;
  SocksScript script;
  std::string error;  // empty: the tunnel opens
  // In this field and the two after it, nullopt leaves the message unchecked, while an empty
  // string demands that the fake received nothing at that step. The user_of_256_bytes case uses
  // the latter to show that no authentication message went out.
  std::optional<std::string> greeting = std::nullopt;
  std::optional<std::string> auth = std::nullopt;
  std::optional<std::string> connect = std::nullopt;
};

void PrintTo(const SocksCase& c, std::ostream* os) { *os << c.name; }

// The scripted replies also show how much the client reads. A bound name is a length of 4, "abcd"
// and two port bytes; a bound IPv6 address is 18 bytes, 16 for the address and 2 for the port. The
// replies with codes 9 and 5 stop after four bytes, so the client has to judge the code before it
// waits for an address, or it would report the end of the stream instead.
class Socks5Handshake : public testing::TestWithParam<SocksCase> {};

}  // namespace

TEST_P(Socks5Handshake, SendsTheProtocolBytesAndReportsFailures) {
  const SocksCase& c = GetParam();
  FakeSocks socks(c.script);
  Net::HostOverrides none({});
  // A plain-http destination: the client starts no TLS after the tunnel opens.
  Client client(c.host, c.port, false, none);
  ProxySettings proxy{"socks5", c.user, c.password, "127.0.0.1", socks.port()};
  std::string error = TestSupport::run([&]() -> Task<std::string> {
    try {
      // The whole handshake takes place in this call; an empty string is returned below only if it
      // ended without an error.
      co_await client.configure_proxy(proxy);
    } catch (const SOCKS5::Error& e) {
      co_return std::string("SOCKS5::Error: ") + e.what();
    } catch (const Error& e) {
      // Errors of the connection itself are returned without a prefix, as in
      // closed_after_greeting, where an empty method reply gives "End of file reached".
      co_return e.what();
    }
    co_return std::string();
  });
  EXPECT_EQ(error, c.error);
  // A tunnel that failed at any step must not leave the client connected, and one that opened
  // must.
  EXPECT_EQ(client.connected(), c.error.empty());
  if (c.greeting) {
    EXPECT_EQ(socks.greeting(), *c.greeting);
  }
  if (c.auth) {
    EXPECT_EQ(socks.auth(), *c.auth);
  }
  if (c.connect) {
    EXPECT_EQ(socks.connect(), *c.connect);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Socks5Handshake,
    testing::Values(
        SocksCase{"no_user", {}, {}, kName, 443, script(kNoAuth), "", bytes({5, 1, 0}), "", kConnectName},
        SocksCase{"blank_user", "  \t", "secret", kName, 443, script(kNoAuth), "", bytes({5, 1, 0})},
        SocksCase{"user_of_255_bytes", std::string(255, 'u'), "pw", kName, 443, script(kUserPass), "",
                  bytes({5, 2, 0, 2}), bytes({1, 255}) + std::string(255, 'u') + bytes({2}) + "pw"},
        SocksCase{"user_without_password",
                  "u",
                  {},
                  kName,
                  443,
                  script(kUserPass),
                  "",
                  std::nullopt,
                  bytes({1, 1}) + "u" + bytes({0})},
        SocksCase{"ipv4_literal",
                  {},
                  {},
                  "192.0.2.10",
                  80,
                  script(kNoAuth),
                  "",
                  std::nullopt,
                  std::nullopt,
                  bytes({5, 1, 0, 1, 192, 0, 2, 10, 0, 80})},
        SocksCase{"ipv6_literal",
                  {},
                  {},
                  "2001:db8::1",
                  80,
                  script(kNoAuth),
                  "",
                  std::nullopt,
                  std::nullopt,
                  bytes({5, 1, 0, 4, 0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 80})},
        SocksCase{"bound_name",
                  {},
                  {},
                  kName,
                  443,
                  script(kNoAuth, "", bytes({5, 0, 0, 3, 4}) + "abcd" + bytes({0, 80})),
                  ""},
        SocksCase{
            "bound_ipv6", {}, {}, kName, 443, script(kNoAuth, "", bytes({5, 0, 0, 4}) + std::string(18, '\0')), ""},
        SocksCase{"method_version",
                  {},
                  {},
                  kName,
                  443,
                  script(bytes({4, 0})),
                  "SOCKS5::Error: Unexpected SOCKS version in method reply"},
        SocksCase{"method_ff",
                  {},
                  {},
                  kName,
                  443,
                  script(bytes({5, 0xff})),
                  "SOCKS5::Error: SOCKS proxy rejected all offered auth methods (credentials required?)"},
        SocksCase{"method_03",
                  {},
                  {},
                  kName,
                  443,
                  script(bytes({5, 3})),
                  "SOCKS5::Error: SOCKS proxy selected unsupported auth method 0x3"},
        SocksCase{"auth_unasked",
                  {},
                  {},
                  kName,
                  443,
                  script(kUserPass),
                  "SOCKS5::Error: SOCKS proxy requested username/password auth but none is configured"},
        SocksCase{"user_of_256_bytes", std::string(256, 'u'), "pw", kName, 443, script(kUserPass),
                  "SOCKS5::Error: SOCKS username exceeds 255 bytes", std::nullopt, ""},
        SocksCase{"password_of_256_bytes", "u", std::string(256, 'p'), kName, 443, script(kUserPass),
                  "SOCKS5::Error: SOCKS password exceeds 255 bytes", std::nullopt, ""},
        SocksCase{"auth_version", "u", "p", kName, 443, script(kUserPass, bytes({2, 0})),
                  "SOCKS5::Error: Unexpected auth sub-negotiation version 0x2"},
        SocksCase{"auth_refused", "u", "p", kName, 443, script(kUserPass, bytes({1, 1})),
                  "SOCKS5::Error: SOCKS authentication failed"},
        SocksCase{"connect_version",
                  {},
                  {},
                  kName,
                  443,
                  script(kNoAuth, "", bytes({4, 0, 0, 1, 0, 0, 0, 0, 0, 0})),
                  "SOCKS5::Error: Unexpected SOCKS version in connect reply"},
        SocksCase{"reply_09",
                  {},
                  {},
                  kName,
                  443,
                  script(kNoAuth, "", bytes({5, 9, 0, 1})),
                  "SOCKS5::Error: SOCKS connect failed: unknown error 0x9"},
        SocksCase{"reply_05",
                  {},
                  {},
                  kName,
                  443,
                  script(kNoAuth, "", bytes({5, 5, 0, 1})),
                  "SOCKS5::Error: SOCKS connect failed: connection refused"},
        SocksCase{"bound_type_07",
                  {},
                  {},
                  kName,
                  443,
                  script(kNoAuth, "", bytes({5, 0, 0, 7})),
                  "SOCKS5::Error: Unknown address type 0x7 in SOCKS reply"},
        SocksCase{"closed_after_greeting", {}, {}, kName, 443, script(""), "End of file reached"},
        SocksCase{"name_of_256_bytes",
                  {},
                  {},
                  std::string(256, 'h'),
                  443,
                  script(kNoAuth),
                  "SOCKS5::Error: Hostname exceeds 255 bytes: " + std::string(256, 'h')},
        SocksCase{"zone_outside_link_local",
                  {},
                  {},
                  "2001:db8::1%1",
                  80,
                  script(kNoAuth),
                  "SOCKS5::Error: Invalid IPv6 address: 2001:db8::1%1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Socks5ProxyClient, DescribesReplyCodes) {
  SOCKS5::ProxyClient client(std::nullopt, std::nullopt);
  // Codes 1 to 8 have texts of their own. 9 is the first without one, and 0xab has its top bit
  // set, so it would show a byte printed as a negative number.
  const std::pair<int, const char*> cases[] = {
      {1, "general SOCKS server failure"},
      {2, "connection not allowed by ruleset"},
      {3, "network unreachable"},
      {4, "host unreachable"},
      {5, "connection refused"},
      {6, "TTL expired"},
      {7, "command not supported"},
      {8, "address type not supported"},
      {9, "unknown error 0x9"},
      {0xab, "unknown error 0xab"},
  };
  for (const auto& [code, description] : cases)
    EXPECT_EQ(client.reply_message(static_cast<std::uint8_t>(code)),
              std::string("SOCKS connect failed: ") + description);
}
