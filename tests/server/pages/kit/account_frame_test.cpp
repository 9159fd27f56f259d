/*
 * Checks the helpers the account pages share: reading a request into an AccountRequest, choosing
 * between a page and a JSON reply, stopping visitors who are not signed in, making form tokens and
 * expiring cookies. Each test builds its own Request, and where a helper needs an AccountRequest
 * it first passes the context through read_account_request. The helpers leave status and headers
 * on the response, while a refused request's body travels in the thrown Halt, so the tests look at
 * both places.
 */
#include "server/pages/account_frame/account_frame.hpp"

#include "lib/json/parse.hpp"
#include "server/content/database/session_ids.hpp"
#include "server/content/users/request_state.hpp"
#include "server/content/users/tokens.hpp"
#include "server/web/http/halt.hpp"
#include "tests/server/pages/page_fixture.hpp"

#include <boost/json.hpp>

#include <ctime>
#include <stdexcept>
#include <vector>

namespace {

using PageTest::Request;
namespace Frontend = Pavona::Frontend;

class AccountFrame : public PageTest::PageFixture {};

// The address nests one back target in another. The outer referer decodes to
// "/a?referer=%2Fprivacy", and the referer inside that decodes to "/privacy", so the innermost
// target is the one expected. with_back_target then encodes it once for the next link.
TEST_F(AccountFrame, ReadsTheLocaleTheSessionAndTheBackTarget) {
  Request r("/change_password?referer=%2Fa%3Freferer%3D%252Fprivacy");
  r.preferences().locale = "de";
  r.sign_in("frame@example.com");
  const Frontend::AccountRequest request = Frontend::read_account_request(r.context, "/");
  EXPECT_EQ(request.locale, "de");
  ASSERT_TRUE(request.user);
  EXPECT_EQ(request.user->email, "frame@example.com");
  EXPECT_EQ(request.sid, "session-id");
  EXPECT_EQ(request.back, "/privacy");
  EXPECT_EQ(Frontend::with_back_target("/preferences", request), "/preferences?referer=%2Fprivacy");

  // With no referer in the address, the back target is the fallback given as the second argument.
  Request visitor("/change_password");
  const Frontend::AccountRequest anonymous = Frontend::read_account_request(visitor.context, "/feed/subscriptions");
  EXPECT_FALSE(anonymous.user);
  EXPECT_FALSE(anonymous.sid);
  EXPECT_EQ(anonymous.back, "/feed/subscriptions");
}

// A user without a session id contradicts itself and must throw rather than pass as signed in or
// as a visitor. The bare context fails differently, with std::out_of_range, because nothing here
// has put any request state into it.
TEST_F(AccountFrame, AnInconsistentContextIsAnInternalError) {
  Request without_session;
  Pavona::Users::state_of(without_session.context).user = Pavona::User{};
  EXPECT_THROW(Frontend::read_account_request(without_session.context, "/"), std::logic_error);
  Pavona::Http::Router router;
  Pavona::Http::Request request;
  Pavona::Http::Response response;
  Pavona::Http::Context bare(request, response, router);
  EXPECT_THROW(Frontend::read_account_request(bare, "/"), std::out_of_range);
}

// The query is appended to "/token_ajax", and absent is the mode the caller falls back to.
struct ModeCase {
  std::string query;
  Frontend::ReplyMode absent;
  Frontend::ReplyMode want;
};

class ReplyModes : public AccountFrame, public testing::WithParamInterface<ModeCase> {};

// The fallback counts only when the address has no redirect parameter at all. An empty one,
// "?redirect=", is present but not "true", so it gives Json even where the fallback is Page.
TEST_P(ReplyModes, OnlyExactlyTrueAsksForPages) {
  Request r("/token_ajax" + GetParam().query);
  EXPECT_EQ(Frontend::reply_mode(r.context, GetParam().absent), GetParam().want);
}

using Frontend::ReplyMode;
// Wherever redirect is given, the fallback is the opposite of the wanted mode, so a result taken
// from the fallback would fail the case.
INSTANTIATE_TEST_SUITE_P(Account, ReplyModes,
                         testing::Values(ModeCase{"", ReplyMode::Page, ReplyMode::Page},
                                         ModeCase{"", ReplyMode::Json, ReplyMode::Json},
                                         ModeCase{"?redirect=true", ReplyMode::Json, ReplyMode::Page},
                                         ModeCase{"?redirect=false", ReplyMode::Page, ReplyMode::Json},
                                         ModeCase{"?redirect=TRUE", ReplyMode::Page, ReplyMode::Json},
                                         ModeCase{"?redirect=1", ReplyMode::Page, ReplyMode::Json},
                                         ModeCase{"?redirect=", ReplyMode::Page, ReplyMode::Json}));

TEST_F(AccountFrame, AVisitorIsSentBackOrToldInJson) {
  Request r("/token_ajax?referer=%2Fprivacy");
  const Frontend::AccountRequest request = Frontend::read_account_request(r.context, "/");
  try {
    // No mode is passed, so this also fixes the default: a page reply, which redirects to the back
    // target. A normal return would reach ADD_FAILURE.
    Frontend::signed_in_user(r.context, request);
    ADD_FAILURE() << "no halt";
  } catch (const Pavona::Http::Halt& halt) {
    EXPECT_EQ(r.response.status(), 302);
    EXPECT_EQ(r.response.header("Location"), "/privacy");
    EXPECT_TRUE(halt.body.empty());
  }
  Request json("/token_ajax");
  try {
    Frontend::signed_in_user(json.context, Frontend::read_account_request(json.context, "/"), ReplyMode::Json);
    ADD_FAILURE() << "no halt";
  } catch (const Pavona::Http::Halt& halt) {
    EXPECT_EQ(json.response.status(), 403);
    EXPECT_EQ(json.response.header("Content-Type"), "application/json");
    EXPECT_EQ(halt.body, R"({"error":"No such user"})");
  }
}

// A form token covers its route alone, for any method, for six hours.
TEST_F(AccountFrame, AFormTokenCoversItsRouteForSixHours) {
  Request r;
  // The same key has to be given to sign_token below, or the signatures cannot agree.
  r.services.hmac_key = "frame-key";
  r.sign_in();
  const Frontend::AccountRequest request = Frontend::read_account_request(r.context, "/");
  const boost::json::object token = Json::parse_object(Frontend::form_token(r.context, request, "delete_account"));
  // Signed over the session's digest: the page that carries the token does not carry the session.
  EXPECT_EQ(token.at("session").as_string(), Pavona::Database::SessionIDs::digest("session-id"));
  // Nothing stands before the colon, where a method would be named.
  EXPECT_EQ(boost::json::serialize(token.at("scopes")), R"([":delete_account"])");
  // Six hours are 6 * 60 * 60 = 21600 seconds; the tolerance of 60 allows for time passing between
  // the two clock readings.
  EXPECT_NEAR(static_cast<double>(token.at("expire").as_int64()), static_cast<double>(std::time(nullptr) + 21600), 60);
  EXPECT_FALSE(token.contains("nonce"));
  EXPECT_EQ(std::string(token.at("signature").as_string()), Pavona::Users::sign_token("frame-key", token));
  // Without a session there is nothing to bind a token to, so the result is an empty string, not
  // an error.
  Request visitor;
  EXPECT_EQ(
      Frontend::form_token(visitor.context, Frontend::read_account_request(visitor.context, "/"), "delete_account"),
      "");
}

// Every cookie goes back with the expiry of 1990 and nothing else; what could not stand in a
// header goes without its value or not at all.
TEST_F(AccountFrame, ExpiringCookiesSendsEachBackWithThe1990Expiry) {
  Request r;
  // Four cookies go in and three come out. "bad name" has a space in its name and is dropped, Q
  // keeps its name but loses the value with a space in it, and "%7B%7D" goes back still encoded.
  r.request.headers().add("Cookie", "SID=abc; PREFS=%7B%7D; bad name=x; Q=\"a b\"");
  Frontend::expire_request_cookies(r.context);
  std::vector<std::string> sent;
  for (std::string_view value : r.response.headers().get_all("Set-Cookie")) sent.emplace_back(value);
  EXPECT_EQ(sent, (std::vector<std::string>{"SID=abc; Expires=Mon, 01 Jan 1990 00:00:00 GMT",
                                            "PREFS=%7B%7D; Expires=Mon, 01 Jan 1990 00:00:00 GMT",
                                            "Q=; Expires=Mon, 01 Jan 1990 00:00:00 GMT"}));
  // The single form expires the named cookie alone: SID arrives as well but gets no Set-Cookie.
  Request one;
  one.request.headers().add("Cookie", "SID=abc; PREFS=x");
  Frontend::expire_request_cookie(one.context, "PREFS");
  EXPECT_EQ(one.response.headers().get_all("Set-Cookie"),
            (std::vector<std::string_view>{"PREFS=x; Expires=Mon, 01 Jan 1990 00:00:00 GMT"}));
}

}  // namespace
