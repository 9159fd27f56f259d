/*
 * Pins down the token functions that work without a database: signing, building a token, matching
 * scopes and deriving the scope a request needs. Results of sign_token are compared with fixed
 * digests first, and the test of generate_response then relies on sign_token for its expected
 * text. The scope rules are tables of cases run through parameterised tests. The last test feeds
 * the result of requested_scope into scopes_include_scope.
 */
#include "server/content/users/tokens.hpp"

#include "lib/json/error.hpp"
#include "lib/json/parse.hpp"
#include "server/base/text/clock.hpp"

#include <gtest/gtest.h>
#include <boost/json/value.hpp>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

using Pavona::Users::generate_response;
using Pavona::Users::requested_scope;
using Pavona::Users::scopes_include_scope;
using Pavona::Users::sign_token;

namespace {

// Expected digests made outside the server:
//   printf '<canonical text>' | openssl dgst -sha256 -hmac <key> -binary | base64 | tr '+/' '-_'
TEST(SignToken, SignsTheSortedMemberLinesButTheSignature) {
  const boost::json::object token =
      Json::parse_object(R"({"session":"s1","scopes":["GET:b",":a"],"expire":1700000000,"signature":"ignored"})");
  EXPECT_EQ(sign_token("secret", token), "Z-Db26Z-RAt3f683Isb0HW0vhXQ_sLeKrqZPZWBy_-8=");
  // Members and scopes come in another order and the signature is absent, yet the digest must be
  // the same: both levels are sorted before signing.
  const boost::json::object reordered =
      Json::parse_object(R"({"expire":1700000000,"scopes":[":a","GET:b"],"session":"s1"})");
  EXPECT_EQ(sign_token("secret", reordered), sign_token("secret", token));
}

TEST(SignToken, ATokenWithoutMembersSignsTheEmptyText) {
  // The signature is the only member and is left out, so the key signs an empty text.
  EXPECT_EQ(sign_token("secret", Json::parse_object(R"({"signature":"x"})")),
            "-eZuF5tnR65UEI-C-K3os8Jddv0wr95sOVgixTAZYWk=");
}

TEST(SignToken, OtherKindsOfValueContributeTheirJson) {
  const boost::json::object token =
      Json::parse_object(R"({"session":"","nonce":"00ff","flag":true,"n":1.5,"nested":{"b":[1]}})");
  EXPECT_EQ(sign_token("k", token), "KqP6vmEX5ElQDhyoyhW6z7MpQUDvC0y8ac1pnL5xoIA=");
}

TEST(SignToken, AListOfNonTextsIsATypeError) {
  // One number among the texts is enough to make the whole list fail.
  EXPECT_THROW(sign_token("k", Json::parse_object(R"({"scopes":["a",1]})")), Json::TypeError);
}

TEST(GenerateResponse, WritesSessionExpireScopesAndSignatureInOrder) {
  // With the clock fixed at 1000 and a lifetime of 60 seconds, expire must be 1060.
  Pavona::set_clock([] { return Pavona::from_unix_seconds(1000); });
  const std::vector<std::string> scopes = {":delete_playlist", "GET:feed"};
  const std::string token = generate_response("sid", scopes, "key", std::chrono::seconds(60));
  // The clock is shared beyond this test, so it is put back as soon as the token exists.
  Pavona::set_clock({});
  const boost::json::object parsed = Json::parse_object(token);
  // The parsed token still holds its signature, but signing skips that member, so this yields the
  // value the token should carry.
  const std::string signature = sign_token("key", parsed);
  EXPECT_EQ(token, R"({"session":"sid","expire":1060,"scopes":[":delete_playlist","GET:feed"],"signature":")" +
                       signature + R"("})");
  // HMAC-SHA256 gives 32 bytes, which base64 writes as 44 characters including one '='.
  EXPECT_EQ(signature.size(), 44u);
}

struct ScopeCase {
  std::vector<std::string> granted;
  std::string requested;
  bool want;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ScopeCase. It makes failure messages readable.
void PrintTo(const ScopeCase& c, std::ostream* os) {
  *os << testing::PrintToString(c.granted) << " for " << c.requested;
}

class ScopesIncludeScope : public testing::TestWithParam<ScopeCase> {};

TEST_P(ScopesIncludeScope, AnswersWhetherAGrantedScopeCoversTheRequest) {
  EXPECT_EQ(scopes_include_scope(GetParam().granted, GetParam().requested), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScopesIncludeScope,
    testing::Values(ScopeCase{{"GET;POST:feed"}, "GET:feed", true}, ScopeCase{{"GET;POST:feed"}, "POST:feed", true},
                    ScopeCase{{":feed"}, "DELETE:feed", true}, ScopeCase{{"GET:feed"}, "POST:feed", false},
                    ScopeCase{{":*"}, "PATCH:anything/at/all", true}, ScopeCase{{":*"}, "GET:", true},
                    ScopeCase{{}, "GET:feed", false}, ScopeCase{{"get:FEED"}, "GET:feed", true},
                    ScopeCase{{"GET:feed"}, "get:Feed", true}, ScopeCase{{"GET;:feed"}, "GET:feed", true},
                    ScopeCase{{"POST:subscriptions/*"}, "POST:subscriptions/ucabc", true},
                    ScopeCase{{"POST:subscriptions/*"}, "POST:subscription", false},
                    ScopeCase{{"POST:subscriptions"}, "POST:subscriptions/x", false},
                    ScopeCase{{"GET:feed:extra"}, "GET:feed", true},
                    ScopeCase{{":delete_playlist"}, "POST:create_playlist", false},
                    ScopeCase{{":delete_playlist", ":create_playlist"}, "POST:create_playlist", true},
                    ScopeCase{{"GET:feed", "POST:*"}, "POST:feed", true},
                    ScopeCase{{"GET;POST:feed"}, "GET;POST:feed", true},
                    // The default list's order is not sorted: DELETE;GET is not found in it.
                    ScopeCase{{":feed"}, "DELETE;GET:feed", false}));

TEST(ScopesIncludeScope, AScopeWithoutAColonIsMalformed) {
  const std::vector<std::string> well_formed = {"GET:feed"};
  const std::vector<std::string> malformed = {"feed"};
  // The colon is required on both sides: here the requested scope lacks it, in the next call the
  // granted one.
  EXPECT_THROW(scopes_include_scope(well_formed, "GET"), std::invalid_argument);
  EXPECT_THROW(scopes_include_scope(malformed, "GET:feed"), std::invalid_argument);
}

struct RequestedCase {
  std::string method;
  std::string path;
  std::string want;
};

void PrintTo(const RequestedCase& c, std::ostream* os) { *os << c.method << " " << c.path; }

class RequestedScope : public testing::TestWithParam<RequestedCase> {};

TEST_P(RequestedScope, IsTheMethodAndThePathWithoutItsPrefix) {
  EXPECT_EQ(requested_scope(GetParam().method, GetParam().path), GetParam().want);
}

// The prefix "/api/v1/auth/" is removed where the path starts with it, otherwise just one leading
// slash. So "//api/v1/auth/feed" keeps "api/v1/auth/feed", and "/" leaves nothing after the colon.
// The letter case of the path is kept.
INSTANTIATE_TEST_SUITE_P(Cases, RequestedScope,
                         testing::Values(RequestedCase{"POST", "/create_playlist", "POST:create_playlist"},
                                         RequestedCase{"GET", "/api/v1/auth/feed", "GET:feed"},
                                         RequestedCase{"POST", "/api/v1/auth/subscriptions/UCx",
                                                       "POST:subscriptions/UCx"},
                                         RequestedCase{"GET", "//api/v1/auth/feed", "GET:api/v1/auth/feed"},
                                         RequestedCase{"GET", "/", "GET:"}));

TEST(RequestedScope, AMixedCaseChannelIsCoveredByAWildcard) {
  const std::vector<std::string> granted = {"POST:subscriptions/*"};
  EXPECT_TRUE(scopes_include_scope(granted, requested_scope("POST", "/api/v1/auth/subscriptions/UCaBcD")));
}

}  // namespace
