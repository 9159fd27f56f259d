/*
 * Checks which request tokens validate_request accepts and which error a refused one raises. Each
 * test opens a pool with schema_pool, makes a token with generate_response or
 * generate_single_use_response, and hands it in with a session, a method and a path, often after
 * altering it through edited. The outcome helper turns a refusal into its message, so refusals
 * compare as plain text. The fixture installs a clock that reads now_, so a test moves time simply
 * by assigning to that member.
 */
#include "server/content/users/tokens.hpp"

#include "lib/json/error.hpp"
#include "lib/json/parse.hpp"
#include "lib/percent/percent.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/text/clock.hpp"
#include "server/content/database/nonces.hpp"
#include "tests/server/content/database/database_test.hpp"
#include "tests/support/run.hpp"

#include <gtest/gtest.h>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <functional>
#include <stdexcept>

using namespace DatabaseTests;
using Pavona::Users::AcceptedToken;
using Pavona::Users::generate_response;
using Pavona::Users::generate_single_use_response;
using Pavona::Users::validate_request;

namespace {

// Signing and checking have to use the same key, so the helpers and tests here all pass this one.
constexpr std::string_view kKey = "hmac key";
constexpr std::int64_t kNow = 1'700'000'000;

class TokenValidation : public DatabaseTest {
 protected:
  void SetUp() override {
    // The clock looks at now_ on each call, so a later assignment takes effect at once. The lambda
    // holds this, so it must not stay installed after the fixture is destroyed; TearDown replaces
    // it.
    Pavona::set_clock([this] { return Pavona::from_unix_seconds(now_); });
  }
  void TearDown() override { Pavona::set_clock({}); }

  // The method and the path of a request line.
  struct Asked {
    std::string method;
    std::string path;
  };
  // Drops the query: "/delete_playlist?list=x" gives the path "/delete_playlist". Without a '?',
  // find returns npos and substr keeps the whole target.
  static Asked request(std::string_view method, std::string_view target) {
    return {std::string(method), std::string(target.substr(0, target.find('?')))};
  }

  // The message of the error validate_request throws, or "accepted".
  Task<std::string> outcome(Pg::Pool& pool, std::optional<std::string> token, std::string session, const Asked& r) {
    // Only InfoException becomes text. Another exception, such as a JSON error, leaves this helper
    // and reaches the test.
    try {
      co_await validate_request(pool, std::move(token), std::move(session), r.method, r.path, std::string(kKey));
    } catch (const Pavona::InfoException& e) {
      co_return e.what();
    }
    co_return "accepted";
  }

  // A token for one scope with the default lifetime of generate_response.
  static std::string form_token(std::string_view session, std::string scope) {
    const std::vector<std::string> scopes = {std::move(scope)};
    return generate_response(session, scopes, kKey);
  }

  // `token` with one member changed, re-serialised as JSON.
  static std::string edited(const std::string& token, const std::function<void(boost::json::object&)>& edit) {
    // The signature stays as it was unless edit computes it again, so changing a signed member
    // leaves a token whose signature no longer fits.
    boost::json::object object = Json::parse_object(token);
    edit(object);
    return boost::json::serialize(object);
  }

  std::int64_t now_ = kNow;
};

TEST_F(TokenValidation, AFormTokenIsAcceptedForItsSessionAndAction) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    std::string result;
    const std::string token = form_token("sid", ":delete_playlist");
    const Asked post = request("POST", "/delete_playlist?list=x");
    // The token is form-encoded here but plain JSON in the outcome calls below, so both spellings
    // have to be accepted.
    AcceptedToken accepted =
        co_await validate_request(pool, Percent::form_encode(token), "sid", post.method, post.path, std::string(kKey));
    EXPECT_EQ(accepted.scopes, strings(":delete_playlist"));
    // The default lifetime is six hours: 1700000000 + 21600 = 1700021600.
    EXPECT_EQ(accepted.expire, kNow + std::int64_t{6} * 3600);
    EXPECT_EQ(accepted.signature, Json::parse_object(token).at("signature").as_string());

    result = co_await outcome(pool, token, "other sid", post);

    EXPECT_EQ(result, "Erroneous token");
    const Asked create = request("POST", "/create_playlist");
    // Session and signature are both good here, so the scope alone decides: ":delete_playlist"
    // does not cover "POST:create_playlist".
    result = co_await outcome(pool, token, "sid", create);
    EXPECT_EQ(result, "Invalid scope");
    result = co_await outcome(pool, std::nullopt, "sid", post);
    EXPECT_EQ(result, "Hidden field \"token\" is a required field");
  });
}

TEST_F(TokenValidation, ATokenIsRefusedOnceItsTimeHasPassed) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    std::string result;
    const std::string token = generate_response("sid", strings(":*"), kKey, std::chrono::seconds(10));
    const Asked get = request("GET", "/feed");
    // The last second counts as valid: a token made at kNow for 10 seconds passes at kNow + 10 and
    // is refused at kNow + 11.
    now_ = kNow + 10;
    result = co_await outcome(pool, token, "sid", get);
    EXPECT_EQ(result, "accepted");
    now_ = kNow + 11;
    result = co_await outcome(pool, token, "sid", get);
    EXPECT_EQ(result, "Token is expired, please try again");
    // Without "expire" a token never expires.
    const std::string lasting = edited(token, [](boost::json::object& t) {
      t.erase("expire");
      // Erasing a member changes the signed text, so a new signature is needed. The old one still
      // in t does no harm, because sign_token leaves that member out.
      t["signature"] = Pavona::Users::sign_token(kKey, t);
    });
    now_ = kNow + 1'000'000'000;
    result = co_await outcome(pool, lasting, "sid", get);
    EXPECT_EQ(result, "accepted");
  });
}

TEST_F(TokenValidation, AnyChangedMemberBreaksTheSignatureButOrderDoesNot) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    std::string result;
    const std::string token = form_token("sid", ":*");
    const Asked get = request("GET", "/feed");
    const std::string later =
        edited(token, [](boost::json::object& t) { t["expire"] = kNow + std::int64_t{7} * 3600; });
    // The added scope grants nothing that ":*" does not already cover, yet the token is refused
    // because the signed text differs.
    const std::string wider = edited(token, [](boost::json::object& t) {
      t["scopes"] = boost::json::array{":*", "GET:feed"};
    });
    const std::string forged = edited(token, [](boost::json::object& t) {
      std::string signature(t["signature"].as_string());
      // Picks a character that is sure to differ, 'A' turning into 'B' and anything else into 'A',
      // while the length stays the same.
      signature[0] = signature[0] == 'A' ? 'B' : 'A';
      t["signature"] = signature;
    });
    // Cuts the 44 characters to 43, which drops only the closing '=' of the base64 text. A
    // matching beginning is not enough.
    const std::string shortened = edited(
        token, [](boost::json::object& t) { t["signature"] = std::string(t["signature"].as_string()).substr(0, 43); });
    result = co_await outcome(pool, later, "sid", get);
    EXPECT_EQ(result, "Invalid signature");
    result = co_await outcome(pool, wider, "sid", get);
    EXPECT_EQ(result, "Invalid signature");
    result = co_await outcome(pool, forged, "sid", get);
    EXPECT_EQ(result, "Invalid signature");
    result = co_await outcome(pool, shortened, "sid", get);
    EXPECT_EQ(result, "Invalid signature");

    boost::json::object original = Json::parse_object(token);
    boost::json::object reversed;
    // Boost.JSON objects keep insertion order, so inserting from the back reverses the members.
    // The iterator starts at end() and must step back before it is read.
    for (auto it = original.end(); it != original.begin();) {
      --it;
      reversed[it->key()] = it->value();
    }
    result = co_await outcome(pool, boost::json::serialize(reversed), "sid", get);
    EXPECT_EQ(result, "accepted");
  });
}

TEST_F(TokenValidation, MalformedTokensRaiseInternalErrors) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    std::string result;
    const Asked get = request("GET", "/feed");
    const std::string token = form_token("sid", ":*");
    // Gives each kind of exception a short word, except MissingMember, whose message names the
    // key. InfoException is not caught, so an ordinary refusal would escape and fail the test.
    const auto fails = [&](std::string text) -> Task<std::string> {
      try {
        co_await validate_request(pool, std::move(text), "sid", get.method, get.path, std::string(kKey));
      } catch (const Json::ParseError&) {
        co_return "parse";
      } catch (const Json::MissingMember& e) {
        co_return e.what();
      } catch (const Json::TypeError&) {
        co_return "type";
      } catch (const std::overflow_error&) {
        co_return "overflow";
      }
      co_return "accepted";
    };
    result = co_await fails("{not json");
    EXPECT_EQ(result, "parse");
    // Valid JSON, but an array where an object is required.
    result = co_await fails("[]");
    EXPECT_EQ(result, "type");
    result = co_await fails(std::string(Pavona::Users::kMaxTokenSize + 1, ' '));
    EXPECT_EQ(result, "parse");
    // The edited tokens from here on are not signed again, yet each raises its own error and not
    // "Invalid signature", so these members are read before a mismatch is reported.
    result = co_await fails(edited(token, [](boost::json::object& t) { t["expire"] = "soon"; }));
    EXPECT_EQ(result, "type");
    // The value is 4294967296, one more than an unsigned 32-bit integer can hold.
    result = co_await fails(edited(token, [](boost::json::object& t) { t["expire"] = std::int64_t{1} << 32; }));
    EXPECT_EQ(result, "overflow");
    result = co_await fails(edited(token, [](boost::json::object& t) { t.erase("session"); }));
    EXPECT_EQ(result, "Missing hash key: \"session\"");
    result = co_await fails(edited(token, [](boost::json::object& t) { t.erase("scopes"); }));
    EXPECT_EQ(result, "Missing hash key: \"scopes\"");
    result = co_await fails(edited(token, [](boost::json::object& t) { t["scopes"] = boost::json::array{1}; }));
    EXPECT_EQ(result, "type");
    result = co_await fails(edited(token, [](boost::json::object& t) { t.erase("signature"); }));
    EXPECT_EQ(result, "Missing hash key: \"signature\"");
  });
}

TEST_F(TokenValidation, ASingleUseTokenIsAcceptedOnce) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    std::string result;
    const std::string token =
        co_await generate_single_use_response(pool, "answer digest", strings(":login"), std::string(kKey));
    const boost::json::object parsed = Json::parse_object(token);
    const std::string nonce(parsed.at("nonce").as_string());
    EXPECT_EQ(nonce.size(), 32u);
    EXPECT_EQ(nonce.find_first_not_of("0123456789abcdef"), std::string::npos);
    std::optional<Pavona::Database::Nonces::Nonce> row = co_await Pavona::Database::Nonces::select(pool, nonce);
    // The stored row carries the same expiry as the token. The extra parentheses keep the macro
    // from splitting the braces at their comma.
    EXPECT_EQ(row, (Pavona::Database::Nonces::Nonce{nonce, Pavona::from_unix_seconds(parsed.at("expire").as_int64())}));

    const Asked post = request("POST", "/login");
    // A wrong signature is refused before the nonce is spent.
    const std::string forged = edited(token, [](boost::json::object& t) { t["signature"] = "x"; });
    result = co_await outcome(pool, forged, "answer digest", post);
    EXPECT_EQ(result, "Invalid signature");
    // So is a forged one for another session, though its first refusal is the session's.
    result = co_await outcome(pool, forged, "other digest", post);
    EXPECT_EQ(result, "Erroneous token");
    // The two refusals above left the nonce unspent, so the first proper use still succeeds. That
    // use spends it, and the repeat is refused with the session's message.
    result = co_await outcome(pool, token, "answer digest", post);
    EXPECT_EQ(result, "accepted");
    result = co_await outcome(pool, token, "answer digest", post);
    EXPECT_EQ(result, "Erroneous token");
  });
}

TEST_F(TokenValidation, AParsedApiTokenIsCheckedAgainstTheAuthPath) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    const std::string token = generate_response("v1:abc", strings("POST:subscriptions/*", "GET:feed"), kKey);
    const Asked subscribe = request("POST", "/api/v1/auth/subscriptions/UCMixedCase");
    AcceptedToken accepted = co_await validate_request(pool, Json::parse_object(token), "v1:abc", subscribe.method,
                                                       subscribe.path, std::string(kKey));
    EXPECT_EQ(accepted.scopes, strings("POST:subscriptions/*", "GET:feed"));
    // The path "feed" is granted, but only for GET, so DELETE fails on its method.
    const Asked unsubscribe = request("DELETE", "/api/v1/auth/feed");
    bool refused = false;
    try {
      co_await validate_request(pool, Json::parse_object(token), "v1:abc", unsubscribe.method, unsubscribe.path,
                                std::string(kKey));
    } catch (const Pavona::InfoException& e) {
      // Another message leaves refused false, so the test passes only for the scope error.
      refused = std::string_view(e.what()) == "Invalid scope";
    }
    EXPECT_TRUE(refused);
  });
}

}  // namespace
