// The authentication of the signed-in API in the real server program against PostgreSQL:
// cookie sessions and API tokens, each refusal with its message, the single use of a nonce
// under two racing requests, and the refusal of cross-site unsafe requests made with a
// cookie. No route answers the paths asked here, so a request that passes authentication
// reaches the JSON 404 of an unknown API path; one that does not is refused with 403.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "lib/json/error.hpp"
#include "lib/json/parse.hpp"
#include "lib/percent/percent.hpp"
#include "server/base/pg/pool.hpp"
#include "server/base/records/time.hpp"
#include "server/base/text/clock.hpp"
#include "server/content/database/nonces.hpp"
#include "server/content/database/session_ids.hpp"
#include "server/content/users/tokens.hpp"
#include "server/content/users/user.hpp"
#include "server/content/users/users.hpp"
#include "tests/server/startup/server_process.hpp"
#include "tests/server/web/api/server_tables.hpp"
#include "tests/support/http_test_client.hpp"
#include "tests/support/run.hpp"

namespace {

using Pavona::Core::Task;

constexpr const char* kKey = "e2e-signing-key";  // the key of StartupTest::config_text
constexpr const char* kEmail = "auth@example.com";
constexpr const char* kCookieSession = "cookie-session-of-auth";
constexpr const char* kTokenSession = "v1:token-session-of-auth";
constexpr const char* kPassed = R"({"error":"Not Found"})";

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A signed token for `session` with `scopes`; `edit` changes it after signing.
template <class Edit>
std::string token_with(const std::string& session, const std::vector<std::string>& scopes, Edit edit,
                       const std::string& key = kKey) {
  boost::json::object token;
  token["session"] = session;
  token["expire"] = now_seconds() + 3600;
  boost::json::array list;
  for (const std::string& scope : scopes) list.emplace_back(scope);
  token["scopes"] = std::move(list);
  token["signature"] = Pavona::Users::sign_token(key, token);
  edit(token);
  return boost::json::serialize(token);
}

std::string token_for(const std::vector<std::string>& scopes) {
  return token_with(kTokenSession, scopes, [](boost::json::object&) {});
}

// A token whose members were changed before signing, so its signature holds.
template <class Change>
std::string signed_after(Change change) {
  boost::json::object token;
  token["session"] = kTokenSession;
  token["expire"] = now_seconds() + 3600;
  token["scopes"] = boost::json::array{":*"};
  change(token);
  token["signature"] = Pavona::Users::sign_token(kKey, token);
  return boost::json::serialize(token);
}

// The message of the JSON reader for `text`, which a header that is not JSON answers.
std::string parse_error_of(const std::string& text) {
  try {
    Json::parse_object(text);
  } catch (const Json::ParseError& e) {
    return e.what();
  }
  return "(parsed)";
}

std::string authorization(const std::string& token) { return "Authorization: " + Percent::form_encode(token) + "\r\n"; }

class Auth : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new StartupTest::ReadyServer();
    ApiTest::make_tables(*server);
    ApiTest::add_account(*server, kEmail, {kCookieSession, kTokenSession});
  }
  static void TearDownTestSuite() { delete server; }

  static Task<Pavona::Pg::Pool> pool() {
    Pavona::Pg::Pool pool = co_await Pavona::Pg::Pool::open(server->database().url());
    co_return pool;
  }

  static StartupTest::ReadyServer* server;
};

StartupTest::ReadyServer* Auth::server = nullptr;

struct AuthCase {
  std::string name;
  std::string method;
  std::string path;
  std::string headers;
  std::string want;  // the answer's "error", or kPassed's for a request let through
};

void PrintTo(const AuthCase& c, std::ostream* os) { *os << c.name; }

class Credentials : public Auth, public ::testing::WithParamInterface<AuthCase> {};

TEST_P(Credentials, DecideTheAnswer) {
  const AuthCase& c = GetParam();
  const HttpTest::Reply reply = server->ask(c.method, c.path, c.headers);
  EXPECT_EQ(reply.header("Content-Type").value_or(""), "application/json");
  if (c.want == kPassed) {
    EXPECT_EQ(reply.status, 404) << reply.body;
    EXPECT_EQ(reply.body, kPassed);
  } else {
    EXPECT_EQ(reply.status, 403) << reply.body;
    EXPECT_EQ(reply.body, boost::json::serialize(boost::json::object{{"error", c.want}}));
  }
}

const std::string kCookie = std::string("Cookie: SID=") + kCookieSession + "\r\n";
const std::string kFullToken = token_for({":*"});

INSTANTIATE_TEST_SUITE_P(
    Auth, Credentials,
    ::testing::Values(
        AuthCase{"NoCredentials", "GET", "/api/v1/auth/feed-of-nobody", "", "Request must be authenticated"},
        AuthCase{"CookieSession", "DELETE", "/api/v1/auth/anything/at/all", kCookie, kPassed},
        AuthCase{"CookieAmongOthers", "GET", "/api/v1/auth/x",
                 std::string("Cookie: a=1; SID=") + kCookieSession + "; b=2\r\n", kPassed},
        AuthCase{"UnknownCookieSession", "GET", "/api/v1/auth/x", "Cookie: SID=nobody\r\n",
                 "Request must be authenticated"},
        AuthCase{"StoredDigestAsCookie", "GET", "/api/v1/auth/x",
                 "Cookie: SID=" + Pavona::Database::SessionIDs::digest(kCookieSession) + "\r\n",
                 "Request must be authenticated"},
        AuthCase{"TokenAsCookie", "GET", "/api/v1/auth/x", std::string("Cookie: SID=") + kTokenSession + "\r\n",
                 "Cannot use token as SID"},
        AuthCase{"Token", "PATCH", "/api/v1/auth/x/y", authorization(kFullToken), kPassed},
        AuthCase{"BearerToken", "GET", "/api/v1/auth/x",
                 "Authorization: Bearer " + Percent::form_encode(kFullToken) + "\r\n", kPassed},
        AuthCase{"UnencodedToken", "GET", "/api/v1/auth/x", "Authorization: " + kFullToken + "\r\n", kPassed},
        AuthCase{"TokenBeforeCookie", "GET", "/api/v1/auth/x", "Authorization: Bearer {}\r\n" + kCookie,
                 "Missing hash key: \"session\""},
        AuthCase{"PrefixIsCaseExact", "GET", "/api/v1/auth/x",
                 "Authorization: bearer " + Percent::form_encode(kFullToken) + "\r\n",
                 parse_error_of("bearer " + kFullToken)},
        AuthCase{"WildcardEndpoint", "GET", "/api/v1/auth/zz/abc", authorization(token_for({"GET:zz*"})), kPassed},
        AuthCase{"WildcardCoversItsStem", "GET", "/api/v1/auth/zz", authorization(token_for({"GET:zz*"})), kPassed},
        AuthCase{"MethodOutsideTheScope", "POST", "/api/v1/auth/zz/abc", authorization(token_for({"GET:zz*"})),
                 "Invalid scope"},
        AuthCase{"EveryMethodOnOneEndpoint", "DELETE", "/api/v1/auth/zhistory", authorization(token_for({":zhistory"})),
                 kPassed},
        AuthCase{"OneEndpointOnly", "DELETE", "/api/v1/auth/zhistory/abc", authorization(token_for({":zhistory"})),
                 "Invalid scope"},
        AuthCase{"EndpointsCompareWithoutCase", "get", "/api/v1/auth/ZZ/Q", authorization(token_for({"GET;post:zz/*"})),
                 kPassed},
        AuthCase{"ChangedSignature", "GET", "/api/v1/auth/x",
                 authorization(token_with(kTokenSession, {":*"},
                                          [](boost::json::object& t) {
                                            std::string s(t["signature"].as_string());
                                            s[3] = s[3] == 'A' ? 'B' : 'A';
                                            t["signature"] = s;
                                          })),
                 "Invalid signature"},
        AuthCase{"ScopeIsCheckedBeforeSignature", "GET", "/api/v1/auth/x",
                 authorization(token_with(kTokenSession, {"POST:x"},
                                          [](boost::json::object& t) { t["signature"] = "forged"; })),
                 "Invalid scope"},
        AuthCase{"OtherKey", "GET", "/api/v1/auth/x",
                 authorization(token_with(
                     kTokenSession, {":*"}, [](boost::json::object&) {}, "another-key")),
                 "Invalid signature"},
        AuthCase{"Expired", "GET", "/api/v1/auth/x",
                 authorization(signed_after([](boost::json::object& t) { t["expire"] = now_seconds() - 10; })),
                 "Token is expired, please try again"},
        AuthCase{"ExpiryBeyond32Bits", "GET", "/api/v1/auth/x",
                 authorization(signed_after([](boost::json::object& t) { t["expire"] = std::int64_t{1} << 31; })),
                 "Arithmetic overflow"},
        AuthCase{"NoExpiry", "GET", "/api/v1/auth/x",
                 authorization(signed_after([](boost::json::object& t) { t.erase("expire"); })), kPassed},
        AuthCase{"SessionChangedByDecoding", "GET", "/api/v1/auth/x",
                 authorization(signed_after([](boost::json::object& t) { t["session"] = "v1:token%2Dsession"; })),
                 "Erroneous token"},
        AuthCase{"UnknownTokenSession", "GET", "/api/v1/auth/x",
                 authorization(signed_after([](boost::json::object& t) { t["session"] = "v1:revoked"; })),
                 "Request must be authenticated"},
        AuthCase{"NoScopes", "GET", "/api/v1/auth/x",
                 authorization(signed_after([](boost::json::object& t) { t.erase("scopes"); })),
                 "Missing hash key: \"scopes\""},
        AuthCase{"NumberBeyondJson", "GET", "/api/v1/auth/x",
                 "Authorization: {\"session\":\"" + std::string(kTokenSession) +
                     "\",\"scopes\":[\":*\"],\"n\":1e400,\"signature\":\"s\"}\r\n",
                 "Infinity not allowed in JSON"},
        AuthCase{"UnknownNonce", "GET", "/api/v1/auth/x",
                 authorization(signed_after([](boost::json::object& t) { t["nonce"] = "00ff00ff"; })),
                 "Erroneous token"},
        AuthCase{"CrossSiteOrigin", "POST", "/api/v1/auth/x", kCookie + "Origin: http://elsewhere.example\r\n",
                 "Cross-site request refused"},
        AuthCase{"NullOrigin", "PUT", "/api/v1/auth/x", kCookie + "Origin: null\r\n", "Cross-site request refused"},
        AuthCase{"CrossSiteFetch", "DELETE", "/api/v1/auth/x",
                 kCookie + "Sec-Fetch-Site: cross-site\r\nOrigin: http://localhost\r\n", "Cross-site request refused"},
        AuthCase{"SameSiteIsAnotherSite", "PATCH", "/api/v1/auth/x", kCookie + "Sec-Fetch-Site: same-site\r\n",
                 "Cross-site request refused"},
        AuthCase{"CrossSiteRead", "GET", "/api/v1/auth/x",
                 kCookie + "Sec-Fetch-Site: cross-site\r\nOrigin: http://elsewhere.example\r\n", kPassed},
        AuthCase{"SameOrigin", "POST", "/api/v1/auth/x", kCookie + "Origin: http://localhost\r\n", kPassed},
        AuthCase{"SameOriginFetch", "POST", "/api/v1/auth/x", kCookie + "Sec-Fetch-Site: same-origin\r\n", kPassed},
        AuthCase{"ForwardedHost", "POST", "/api/v1/auth/x",
                 kCookie + "Origin: https://front.example\r\nX-Forwarded-Host: front.example\r\n", kPassed},
        AuthCase{"TokenFromAnotherSite", "POST", "/api/v1/auth/x",
                 authorization(kFullToken) + "Origin: http://elsewhere.example\r\n", kPassed}),
    [](const ::testing::TestParamInfo<AuthCase>& info) { return info.param.name; });

// Paths outside "/api/v1/auth/" are not checked.
TEST_F(Auth, OtherApiPathsAreNotChecked) {
  const HttpTest::Reply reply = server->ask("GET", "/api/v1/authx/whatever");
  EXPECT_EQ(reply.status, 404);
  EXPECT_EQ(reply.body, kPassed);
}

// A fresh nonce lets its token through once; the second use, and a nonce past its expiry,
// are erroneous.
TEST_F(Auth, ANonceIsUsedOnce) {
  const std::string fresh_nonce = "0123456789abcdef0123456789abcdef";
  const std::string stale_nonce = "fedcba9876543210fedcba9876543210";
  TestSupport::run([&]() -> Task<void> {
    Pavona::Pg::Pool db = co_await pool();
    co_await Pavona::Database::Nonces::insert(db, fresh_nonce, Pavona::from_unix_seconds(now_seconds() + 3600));
    co_await Pavona::Database::Nonces::insert(db, stale_nonce, Pavona::from_unix_seconds(now_seconds() - 1));
  });
  const std::string fresh = authorization(signed_after([&](boost::json::object& t) { t["nonce"] = fresh_nonce; }));
  const std::string stale = authorization(signed_after([&](boost::json::object& t) { t["nonce"] = stale_nonce; }));
  const HttpTest::Reply first = server->ask("GET", "/api/v1/auth/x", fresh);
  const HttpTest::Reply second = server->ask("GET", "/api/v1/auth/x", fresh);
  const HttpTest::Reply late = server->ask("GET", "/api/v1/auth/x", stale);
  EXPECT_EQ(first.body, kPassed);
  EXPECT_EQ(second.status, 403);
  EXPECT_EQ(second.body, R"({"error":"Erroneous token"})");
  EXPECT_EQ(late.body, R"({"error":"Erroneous token"})");
}

// Two requests sent together with the same single-use token: exactly one is let through,
// over many rounds, so a check and a use that are two statements would be caught.
TEST_F(Auth, RacingRequestsSpendANonceOnce) {
  constexpr int kRounds = 40;
  std::vector<std::string> nonces;
  nonces.reserve(kRounds);
  for (int round = 0; round < kRounds; ++round) nonces.push_back("race" + std::to_string(round));
  TestSupport::run([&]() -> Task<void> {
    Pavona::Pg::Pool db = co_await pool();
    for (const std::string& nonce : nonces)
      co_await Pavona::Database::Nonces::insert(db, nonce, Pavona::from_unix_seconds(now_seconds() + 3600));
  });
  int both_passed = 0;
  int none_passed = 0;
  for (const std::string& nonce : nonces) {
    const std::string header = authorization(signed_after([&](boost::json::object& t) { t["nonce"] = nonce; }));
    const std::string request =
        "GET /api/v1/auth/x HTTP/1.1\r\nHost: localhost\r\n" + header + "Connection: close\r\n\r\n";
    std::vector<HttpTest::Reply> replies(2);
    TestSupport::run([&]() -> Task<void> {
      auto one = co_await HttpTest::Client::tcp(server->port());
      auto two = co_await HttpTest::Client::tcp(server->port());
      co_await one->send(request);
      co_await two->send(request);
      replies[0] = co_await one->read_reply();
      replies[1] = co_await two->read_reply();
    });
    int passed = 0;
    for (const HttpTest::Reply& reply : replies) {
      if (reply.body == kPassed) {
        ++passed;
      } else {
        EXPECT_EQ(reply.body, R"({"error":"Erroneous token"})");
      }
    }
    if (passed == 2) ++both_passed;
    if (passed == 0) ++none_passed;
  }
  EXPECT_EQ(both_passed, 0);
  EXPECT_EQ(none_passed, 0);
}

}  // namespace
