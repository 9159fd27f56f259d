// Granting API tokens from the pages and revoking sessions in the token manager, in the real
// server program against PostgreSQL; a granted token is then used on the signed-in API.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lib/json/parse.hpp"
#include "lib/percent/percent.hpp"
#include "server/base/web/query_params.hpp"
#include "server/base/web/url.hpp"
#include "server/content/database/session_ids.hpp"
#include "server/content/users/tokens.hpp"
#include "tests/server/pages/account/account_site.hpp"

namespace {

using AccountTest::sid_cookie;
using AccountTest::Site;
using HttpTest::Reply;
namespace SessionIDs = Pavona::Database::SessionIDs;

// Boost.JSON iterates an object's members in the order they were inserted, which for parsed text
// is the order they were written. Comparing the result with a list therefore checks the order of
// the members as well as their names.
std::vector<std::string> keys_of(const boost::json::object& object) {
  std::vector<std::string> keys;
  for (const auto& member : object) keys.emplace_back(member.key());
  return keys;
}

// One server and two signed-in accounts serve a whole test suite, so stored sessions pile up from
// test to test. A test on the shared accounts therefore counts before and after, and a test that
// needs exact rows or ends its own session signs in with an address of its own. The suites derived
// from this class run the set-up again and assign the same three pointers, which hold only while
// one suite runs at a time.
class TokenPages : public testing::Test {
 protected:
  // The site has to exist before anyone can sign in. What sign_in returns is the session id
  // itself: the tests send it as the cookie and also pass it to SessionIDs::digest to find its
  // row.
  static void SetUpTestSuite() {
    site = new Site("captcha_enabled: false\n");
    sid = new std::string(site->sign_in("granter@example.com", "pw"));
    other = new std::string(site->sign_in("bystander@example.com", "pw"));
  }
  static void TearDownTestSuite() {
    delete site;
    delete sid;
    delete other;
  }

  // The sign-in sessions are rows of the same table, so the count for a signed-in account does not
  // start at zero. Callers compare it with an earlier count.
  static std::int64_t sessions_of(const std::string& email) {
    return site->count("SELECT count(*) FROM session_ids WHERE email = $1", email);
  }

  // POST /authorize_token with the grant page's own form token.
  static Reply grant(const std::string& fields) {
    // The page is fetched anew on each call because a grant form's token is good for one grant
    // only. The scope in this address merely gets the page drawn; what is granted comes from the
    // posted fields.
    const std::string token = site->form_token("/authorize_token?scopes=x", "/authorize_token", *sid);
    // Only the form token is encoded here. The fields are appended as they stand, so a caller has
    // to percent-encode its own values.
    return site->post("/authorize_token", "csrf_token=" + Percent::form_encode(token) + "&" + fields, sid_cookie(*sid));
  }

  static Site* site;
  static std::string* sid;
  static std::string* other;
};

Site* TokenPages::site = nullptr;
std::string* TokenPages::sid = nullptr;
std::string* TokenPages::other = nullptr;

// The whole address asked for, query included, travels as one encoded parameter. That is why its
// slash, question mark and equals sign appear as %2F, %3F and %3D.
TEST_F(TokenPages, AVisitorIsSentToSignInFirst) {
  const Reply reply = site->get("/authorize_token?scopes=a");
  EXPECT_EQ(reply.status, 302);
  EXPECT_EQ(reply.header("Location"), "/login?referer=%2Fauthorize_token%3Fscopes%3Da");
}

// The scopes are expected twice on the page, in the visible list and in the hidden fields. An
// empty expire means that the page must carry no expiry value, even if the query named one.
struct FormCase {
  std::string name;
  std::string query;
  std::vector<std::string> scopes;
  std::optional<std::string> expire;
  std::string legend;
};

// As a test suite of its own it starts its own server through the inherited set-up, and the cases
// share that server.
class GrantForms : public TokenPages, public testing::WithParamInterface<FormCase> {};

TEST_P(GrantForms, ListTheScopesAndCarryThemOn) {
  const FormCase& c = GetParam();
  const Reply reply = site->get("/authorize_token" + c.query, sid_cookie(*sid));
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.header("Cache-Control"), "no-store");
  const Xml::Document doc = AccountTest::page(reply);
  EXPECT_EQ(doc.xpath_string("//title"), "Token - Pavona");
  EXPECT_EQ(doc.xpath_string("normalize-space(//legend)"), c.legend);
  std::vector<std::string> listed, hidden;
  for (const Xml::Node& item : doc.xpath_nodes("//form[@action='/authorize_token']//li")) listed.push_back(item.text());
  // The hidden fields are numbered from 0 without a gap, so the first number not found ends the
  // list; a gap would cut it short and fail the comparison.
  for (std::size_t i = 0;; ++i) {
    const std::optional<Xml::Node> field = doc.xpath_first("//input[@name='scopes[" + std::to_string(i) + "]']");
    if (!field) break;
    // The question mark stands for a field without a value attribute, so that it cannot pass for
    // the empty scope, which is a legal value.
    hidden.push_back(field->attribute("value").value_or("?"));
  }
  EXPECT_EQ(listed, c.scopes);
  EXPECT_EQ(hidden, c.scopes);
  const std::optional<Xml::Node> expire = doc.xpath_first("//input[@name='expire']");
  // A missing field and a field without a value both compare as nullopt here.
  EXPECT_EQ(expire ? expire->attribute("value") : std::nullopt, c.expire);
  EXPECT_FALSE(doc.xpath_string("//input[@name='csrf_token']/@value").empty());
}

// The piece between the two commas in "a,,b" counts as an empty scope, giving three. The expiry
// %2042%20 decodes to 42 between spaces and is carried on as "42", while 4.2 and 2147483648, one
// above the largest signed 32-bit number, are dropped and the page still answers 200. The legend
// names only the scheme and host of the callback: port 8443 and the path do not show, and a
// callback with neither part leaves "://". The case names become test names, which googletest
// limits to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Account, GrantForms,
    testing::Values(FormCase{"EmptyPiecesCount", "?scopes=a,,b", {"a", "", "b"}, std::nullopt, "Authorize token?"},
                    FormCase{"NoScopes", "", {}, std::nullopt, "Authorize token?"},
                    FormCase{"Expiry", "?scopes=GET:feed&expire=%2042%20", {"GET:feed"}, "42", "Authorize token?"},
                    FormCase{"FractionalExpiry", "?scopes=x&expire=4.2", {"x"}, std::nullopt, "Authorize token?"},
                    FormCase{"HugeExpiry", "?scopes=x&expire=2147483648", {"x"}, std::nullopt, "Authorize token?"},
                    FormCase{"Markup",
                             "?scopes=%3Cscript%3Ealert(1)%3C%2Fscript%3E",
                             {"<script>alert(1)</script>"},
                             std::nullopt,
                             "Authorize token?"},
                    FormCase{"CallbackWithoutSchemeOrHost",
                             "?scopes=x&callback_url=done",
                             {"x"},
                             std::nullopt,
                             "Authorize token for ://?"},
                    FormCase{"Callback",
                             "?scopes=x&callback_url=https%3A%2F%2Fapp.example%3A8443%2Fcb%3Fa%3D%22%3E",
                             {"x"},
                             std::nullopt,
                             "Authorize token for https://app.example?"}),
    [](const testing::TestParamInfo<FormCase>& info) { return info.param.name; });

TEST_F(TokenPages, TheGrantPageEscapesTheCallback) {
  const Reply reply = site->get("/authorize_token?scopes=x&callback_url=" +
                                    Percent::form_encode("https://app.example/cb?q=\"><script>x</script>"),
                                sid_cookie(*sid));
  ASSERT_EQ(reply.status, 200);
  // The two kinds of check belong together. The raw body must not contain the markup, and the
  // parsed page must give back the exact callback, so the value was escaped and not stripped or
  // altered.
  EXPECT_EQ(reply.body.find("<script>x"), std::string::npos);
  const Xml::Document doc = AccountTest::page(reply);
  EXPECT_EQ(doc.xpath_string("//input[@name='callbackUrl']/@value"), "https://app.example/cb?q=\"><script>x</script>");
  EXPECT_EQ(doc.xpath_string("//a[normalize-space(.)='No']/@href"), "https://app.example/cb?q=\"><script>x</script>");
}

// A callback that would run script or show content of its own is refused before anything is
// stored, on the page and in the grant.
TEST_F(TokenPages, ScriptDataAndFileCallbacksAreRefused) {
  // Taken before the loop, so one comparison at the end covers the attempts of all five callbacks.
  const std::int64_t before = sessions_of("granter@example.com");
  // %09 is a tab, which browsers remove from an address, so "java%09script:" would turn into a
  // script address again. The last entry has an ordinary scheme, but its port 99999 is above the
  // highest port, 65535.
  for (const std::string callback : {"javascript:alert(1)", "java%09script:alert(1)", "data:text/html,x",
                                     "file:///etc/passwd", "http://host:99999/"}) {
    const Reply page = site->get("/authorize_token?scopes=x&callback_url=" + callback, sid_cookie(*sid));
    EXPECT_EQ(page.status, 400) << callback;
    // The page reads callback_url and the grant reads callbackUrl, so the refusal is checked on
    // each of them. grant() fetches a fresh form token for each post, which keeps a used-up token
    // from being the cause of the 400.
    const Reply granted = grant("scopes[0]=x&callbackUrl=" + callback);
    EXPECT_EQ(granted.status, 400) << callback;
    EXPECT_FALSE(granted.header("Location")) << callback;
  }
  EXPECT_EQ(sessions_of("granter@example.com"), before);
}

// The grant redirects to the callback with the token encoded twice; the scopes keep the order
// they were posted in; the token then works on the signed-in API until it is revoked in the
// token manager.
TEST_F(TokenPages, AGrantedTokenWorksUntilItIsRevoked) {
  const std::int64_t before = sessions_of("granter@example.com");
  // Scope 1 is posted before scope 0, and the token must list them in that posted order, not by
  // number. The fields scopes[x] and scope[0] look alike but must add nothing. The callback
  // already has a token parameter, which the new token has to replace, and an x parameter, which
  // has to stay.
  const Reply reply =
      grant("scopes%5B1%5D=GET%3Atokens&scopes%5B0%5D=GET%3Afeed&scopes[x]=no&scope[0]=no&callbackUrl=" +
            Percent::form_encode("https://app.example/done?token=old&x=1") + "&expire=2000000000");
  ASSERT_EQ(reply.status, 302) << reply.body;
  EXPECT_EQ(reply.header("Cache-Control"), "no-store");
  EXPECT_EQ(sessions_of("granter@example.com"), before + 1);
  const Pavona::Web::Url url = Pavona::Web::Url::parse(reply.header("Location").value_or(""));
  EXPECT_EQ(url.host, "app.example");
  EXPECT_EQ(url.path, "/done");
  const Pavona::Web::QueryParams query = Pavona::Web::QueryParams::parse(url.query.value_or(""));
  // Three parameters mean that the callback's old token was replaced in its place and not kept
  // beside the new one: token, then x, then the added username.
  ASSERT_EQ(query.size(), 3u);
  std::vector<std::string> names;
  for (const auto& [name, value] : query) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"token", "x", "username"}));
  // One decoding has been done by the query parser, and one layer is left: the address itself held
  // %2540.
  EXPECT_EQ(*query.get("username"), "granter%40example.com");
  // A receiver that decodes the query once holds the form-encoded token.
  const std::string held(*query.get("token"));
  // The second decoding brings out the JSON text.
  const boost::json::object token = Json::parse_object(Percent::form_decode(held));
  // The expire member appears only because an expiry was posted; a grant without one has the other
  // three members.
  EXPECT_EQ(keys_of(token), (std::vector<std::string>{"session", "scopes", "expire", "signature"}));
  EXPECT_EQ(boost::json::serialize(token.at("scopes")), R"(["GET:tokens","GET:feed"])");
  EXPECT_EQ(token.at("expire").as_int64(), 2000000000);
  const std::string session(token.at("session").as_string());
  EXPECT_TRUE(session.starts_with("v1:"));
  // The 47 characters include the three of "v1:", so 44 follow the prefix.
  EXPECT_EQ(session.size(), 47u);
  // The token is signed again with its signature member still in it, so sign_token has to reach
  // the same value whether or not that member is present.
  EXPECT_EQ(std::string(token.at("signature").as_string()), Pavona::Users::sign_token(AccountTest::kKey, token));

  // The header carries the token still form-encoded, as the receiver holds it after decoding the
  // query once, and the API has to accept it in that form.
  const std::string authorization = "Authorization: Bearer " + held + "\r\n";
  const Reply listed = site->get("/api/v1/auth/tokens", authorization);
  ASSERT_EQ(listed.status, 200) << listed.body;
  EXPECT_NE(listed.body.find(SessionIDs::digest(session)), std::string::npos);

  // The manager lists the session by its digest, never by its id.
  const Reply manager = site->get("/token_manager", sid_cookie(*sid));
  ASSERT_EQ(manager.status, 200);
  EXPECT_EQ(manager.body.find(session), std::string::npos);
  // The session is named by its digest, both here and in the form on the page. The text serves as
  // the prefix by which the form is found, since the real action goes on with a referer.
  const std::string action = "/token_ajax?action=revoke_token&session=" + SessionIDs::digest(session);
  const Xml::Document doc = AccountTest::page(manager);
  for (const Xml::Node& code : doc.xpath_nodes("//code")) EXPECT_NE(code.text(), *sid);
  const std::string form_action = doc.xpath_string("//form[starts-with(@action, '" + action + "')]/@action");
  ASSERT_FALSE(form_action.empty()) << manager.body;
  // XPath returns the attribute with its entities resolved, so the separator compares as a plain
  // ampersand and the value can be posted to directly.
  EXPECT_EQ(form_action, action + "&referer=%2Ftoken_manager");
  const std::string csrf = AccountTest::form_field(manager, action, "csrf_token");
  // The browser's own cookie authorises the revocation of the granted session. The shared sign-in
  // itself stays valid, which the later tests rely on.
  const Reply revoked = site->post(form_action, "csrf_token=" + Percent::form_encode(csrf), sid_cookie(*sid));
  ASSERT_EQ(revoked.status, 302) << revoked.body;
  EXPECT_EQ(revoked.header("Location"), "/token_manager");

  // The header is the same as before, with its signature intact and its expiry far off. Only the
  // removal of the session can turn the answer into 403.
  const Reply refused = site->get("/api/v1/auth/tokens", authorization);
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.body, R"({"error":"Request must be authenticated"})");
}

// Where a browser ends up after `first`, following the redirects as a browser does: each with
// the cookies and the Referer of the request that started the chain. The addresses asked, the
// last one's answer first; the chain stops at an answer that is no redirect, at an address it
// asked already (a loop), or after 20 redirects.
std::pair<Reply, std::vector<std::string>> followed_chain(const Site& site, Reply first, const std::string& headers) {
  std::vector<std::string> asked;
  Reply reply = std::move(first);
  while (reply.status == 302 && asked.size() < 20) {
    const std::string location = reply.header("Location").value_or("");
    // The check comes before the address is added, so a repeated address still ends up in the
    // list. With /a leading to /b and /b back to /a, the list is /a, /b, /a and the reply returned
    // is still a 302.
    const bool again = std::find(asked.begin(), asked.end(), location) != asked.end();
    asked.push_back(location);
    if (again) break;
    reply = site.get(location, headers);
  }
  return {reply, asked};
}

// Revoking the session this browser is signed in with, from the token manager without its page
// script (the form posts), signs the browser out and leaves it on the sign-in page, which would
// bring it back to the manager: never on a page that sends it on.
TEST_F(TokenPages, RevokingThisBrowsersOwnSessionLandsOnTheSignInPage) {
  // This account is used by no other test. Revoking its session cannot sign out the shared
  // account, and the count of 0 below shows that its only session is gone.
  const std::string own = site->sign_in("revoker@example.com", "pw");
  const Reply manager = site->get("/token_manager", sid_cookie(own));
  ASSERT_EQ(manager.status, 200);
  const std::string action = "/token_ajax?action=revoke_token&session=" + SessionIDs::digest(own);
  const std::string form_action =
      AccountTest::page(manager).xpath_string("//form[starts-with(@action, '" + action + "')]/@action");
  ASSERT_FALSE(form_action.empty()) << manager.body;
  const std::string csrf = AccountTest::form_field(manager, action, "csrf_token");
  // The same headers go with the post and with each redirect followed, so the server meets the
  // cookie of the revoked session again and must treat its bearer as a visitor.
  const std::string browser = sid_cookie(own) + "Referer: http://localhost/token_manager\r\n";
  const Reply revoked = site->post(form_action, "csrf_token=" + Percent::form_encode(csrf), browser);
  ASSERT_EQ(revoked.status, 302) << revoked.body;
  EXPECT_EQ(sessions_of("revoker@example.com"), 0);

  const auto [landed, asked] = followed_chain(*site, revoked, browser);
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(landed.status, 200) << testing::PrintToString(asked);
  EXPECT_EQ(asked.back(), "/login?referer=%2Ftoken_manager") << testing::PrintToString(asked);
  // A single address means that the post's own answer already pointed to the sign-in page. A
  // detour through the manager would have put more addresses in the list.
  EXPECT_EQ(asked.size(), 1u) << testing::PrintToString(asked);
}

// The grant page's form grants one token: the same form posted again, one after the other or
// many at once, grants nothing more.
TEST_F(TokenPages, AGrantFormGrantsOnce) {
  const std::int64_t before = sessions_of("granter@example.com");
  const std::string token = site->form_token("/authorize_token?scopes=:*", "/authorize_token", *sid);
  const std::string body = "csrf_token=" + Percent::form_encode(token) + "&scopes[0]=%3A*";
  // Without a callback a successful grant answers 200 with the token on a page, so 200 against 400
  // tells a grant from a refusal.
  EXPECT_EQ(site->post("/authorize_token", body, sid_cookie(*sid)).status, 200);
  EXPECT_EQ(site->post("/authorize_token", body, sid_cookie(*sid)).status, 400);
  EXPECT_EQ(sessions_of("granter@example.com"), before + 1);

  const std::string again = site->form_token("/authorize_token?scopes=:*", "/authorize_token", *sid);
  const std::string together = "csrf_token=" + Percent::form_encode(again) + "&scopes[0]=%3A*";
  std::vector<std::thread> posts;
  posts.reserve(20);
  // The threads raise this count together, hence the atomic.
  std::atomic<int> granted = 0;
  for (int i = 0; i < 20; ++i)
    posts.emplace_back([&] {
      if (site->post("/authorize_token", together, sid_cookie(*sid)).status == 200) ++granted;
    });
  // The threads use the locals of this test by reference, so they have to end before the count is
  // read and before the test returns. Destroying a thread that was not joined would also end the
  // program.
  for (std::thread& post : posts) post.join();
  EXPECT_EQ(granted.load(), 1);
  // Two forms were used since the first count, one posted twice and one posted twenty times, and
  // each has added one session.
  EXPECT_EQ(sessions_of("granter@example.com"), before + 2);
}

// The token every page carries for its own forms (the layout's, in the sign-out form) covers the
// grant too, but only the grant page's own form grants: posted to the grant, the page's token is
// refused and grants nothing, however often it is sent.
TEST_F(TokenPages, OnlyTheGrantFormsOwnTokenGrants) {
  const std::int64_t before = sessions_of("granter@example.com");
  const std::string page_token =
      AccountTest::form_field(site->get("/privacy", sid_cookie(*sid)), "/signout", "csrf_token");
  ASSERT_FALSE(page_token.empty());
  // Repeating the post shows that a refusal leaves nothing behind that would let the same token
  // through the next time.
  for (int i = 0; i < 3; ++i) {
    const Reply refused = site->post(
        "/authorize_token", "csrf_token=" + Percent::form_encode(page_token) + "&scopes[0]=%3A*", sid_cookie(*sid));
    EXPECT_EQ(refused.status, 400) << refused.body.substr(0, 2000);
    // The message is checked as well as the status, because a 400 could also come from another
    // part of the request.
    EXPECT_NE(refused.body.find("security token is not valid"), std::string::npos) << refused.body.substr(0, 2000);
  }
  EXPECT_EQ(sessions_of("granter@example.com"), before);
  // The same page's token still does what it is for.
  EXPECT_EQ(site->post("/token_ajax?action=revoke_token&session=none&redirect=false",
                       "csrf_token=" + Percent::form_encode(page_token), sid_cookie(*sid))
                .status,
            200);
}

TEST_F(TokenPages, WithoutACallbackTheTokenIsShown) {
  const Reply reply = grant("scopes[0]=GET%3A%3Cfeed%3E");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.header("Cache-Control"), "no-store");
  const Xml::Document doc = AccountTest::page(reply);
  // XPath gives the text of the first code element with its entities resolved, so it parses as
  // JSON although the scope contains angle brackets.
  const boost::json::object token = Json::parse_object(doc.xpath_string("//code"));
  EXPECT_EQ(keys_of(token), (std::vector<std::string>{"session", "scopes", "signature"}));
  EXPECT_EQ(boost::json::serialize(token.at("scopes")), R"(["GET:<feed>"])");
  // The scope was just read back intact, so its absence from the raw body shows that the angle
  // brackets were written escaped.
  EXPECT_EQ(reply.body.find("GET:<feed>"), std::string::npos);
  EXPECT_EQ(doc.xpath_string("//h3/a[@href='/token_manager']"), "Token manager");
  EXPECT_EQ(doc.xpath_string("//h3/a[@href='/preferences']"), "Preferences");
}

// A callback field that is present but empty still counts as a callback: the answer is a redirect
// and not the page with the token. The location is then only a query. The address is encoded twice
// in it: @ becomes %40, and its percent sign then becomes %25, giving %2540.
TEST_F(TokenPages, AnEmptyCallbackLeavesTheQueryAlone) {
  const Reply reply = grant("callbackUrl=");
  ASSERT_EQ(reply.status, 302) << reply.body;
  const std::string location = reply.header("Location").value_or("");
  EXPECT_TRUE(location.starts_with("?token=")) << location;
  EXPECT_TRUE(location.ends_with("&username=granter%2540example.com")) << location;
}

// The manager marks the browser's own session, lists newest first with a rule between rows.
TEST_F(TokenPages, TheManagerListsTheAccountsSessionsNewestFirst) {
  // A separate account keeps the list at exactly two rows, whatever the other tests have granted
  // to the shared one.
  const std::string email = "manager@example.com";
  const std::string own = site->sign_in(email, "pw");
  site->with_database([&](Pavona::Pg::Pool& pool) -> Pavona::Core::Task<void> {
    // The row is found again by the digest of the id passed to insert, so the table holds the
    // digest and not the id. Moving its issue time back three days fixes the order of the rows and
    // gives the page an age to print.
    co_await SessionIDs::insert(pool, "v1:older-token", email);
    co_await pool.exec("UPDATE session_ids SET issued = now() - interval '3 days' WHERE id = $1",
                       SessionIDs::digest("v1:older-token"));
  });
  const Reply reply = site->get("/token_manager", sid_cookie(own));
  ASSERT_EQ(reply.status, 200) << reply.body;
  const Xml::Document doc = AccountTest::page(reply);
  EXPECT_EQ(doc.xpath_string("//title"), "Token manager - Pavona");
  EXPECT_EQ(doc.xpath_string("normalize-space(//h3[span[@id='count']])"), "2 tokens");
  std::vector<std::string> rows;
  for (const Xml::Node& code : doc.xpath_nodes("//code")) rows.push_back(code.text());
  EXPECT_EQ(rows, (std::vector<std::string>{SessionIDs::digest(own), SessionIDs::digest("v1:older-token")}));
  // The spaces added around the class attribute make "deleted" match as a whole class name and not
  // as part of a longer one. Exactly one row carries it, that of the browser's own session.
  EXPECT_EQ(doc.xpath_nodes("//div[contains(concat(' ', @class, ' '), ' deleted ')]//code").size(), 1u);
  EXPECT_EQ(doc.xpath_string("//div[contains(concat(' ', @class, ' '), ' deleted ')]//code"), SessionIDs::digest(own));
  EXPECT_EQ(doc.xpath_nodes("//hr").size(), 1u);
  EXPECT_NE(reply.body.find("3 days ago"), std::string::npos);

  // A visitor is sent to the referer named in the query, and to the subscription manager if none
  // is named.
  const Reply visitor = site->get("/token_manager?referer=%2Fprivacy");
  EXPECT_EQ(visitor.status, 302);
  EXPECT_EQ(visitor.header("Location"), "/privacy");
  const Reply fallback = site->get("/token_manager");
  EXPECT_EQ(fallback.header("Location"), "/subscription_manager");
}

// One post to /token_ajax and its expected answer. The session cookie and the form token are
// switched separately, so that each can be missing on its own.
struct AjaxCase {
  std::string name;
  std::string target;
  bool signed_in;
  bool with_token;
  int status;
  std::string body;  // "" for a page or a redirect
};

class TokenAjax : public TokenPages, public testing::WithParamInterface<AjaxCase> {};

TEST_P(TokenAjax, AnswersInTheModeAsked) {
  const AjaxCase& c = GetParam();
  // The token is taken from a revoke form on the manager page, found by the start of its action.
  // The shared account's own session provides at least one such form.
  const std::string csrf =
      c.with_token ? AccountTest::form_field(site->get("/token_manager", sid_cookie(*sid)), "/token_ajax", "csrf_token")
                   : std::string();
  const std::string body = c.with_token ? "csrf_token=" + Percent::form_encode(csrf) : std::string();
  const Reply reply = site->post(c.target, body, c.signed_in ? sid_cookie(*sid) : std::string());
  EXPECT_EQ(reply.status, c.status) << reply.body;
  // For a case with an empty body only the status is compared; otherwise the exact JSON and its
  // content type are.
  if (!c.body.empty()) {
    EXPECT_EQ(reply.body, c.body);
    EXPECT_EQ(reply.header("Content-Type"), "application/json");
  }
}

// The user is checked before the form token: the two cases without a user send no token, yet get
// 403 or a redirect and not the token error. Only the exact value "true" is shown to redirect
// here, since "TRUE" answers with JSON. An unsupported action is answered in JSON even if no
// redirect mode was given. Revoking an unknown session succeeds with an empty object, whereas
// naming none is a 400.
INSTANTIATE_TEST_SUITE_P(
    Account, TokenAjax,
    testing::Values(
        AjaxCase{"NoUserJson", "/token_ajax?redirect=false&action=revoke_token&session=x", false, false, 403,
                 R"({"error":"No such user"})"},
        AjaxCase{"NoUserRedirect", "/token_ajax?redirect=true&action=revoke_token&session=x&referer=%2Fprivacy", false,
                 false, 302, ""},
        AjaxCase{"NoAction", "/token_ajax?redirect=false", true, true, 400, R"({"error":"Unsupported action "})"},
        AjaxCase{"OtherActionInPageMode", "/token_ajax?action=drop", true, true, 400,
                 R"({"error":"Unsupported action drop"})"},
        AjaxCase{"MissingToken", "/token_ajax?redirect=1&action=revoke_token&session=x", true, false, 400,
                 R"({"error":"Hidden field \"token\" is a required field"})"},
        AjaxCase{"UnknownSession", "/token_ajax?redirect=TRUE&action=revoke_token&session=nothing", true, true, 200,
                 "{}"},
        AjaxCase{"NoSession", "/token_ajax?redirect=false&action=revoke_token", true, true, 400,
                 R"({"error":"No session was given to revoke."})"}),
    [](const testing::TestParamInfo<AjaxCase>& info) { return info.param.name; });

// Another account's session is not the signed-in user's to revoke: nothing is deleted, and
// the answer is the same as for a session of one's own.
TEST_F(TokenPages, RevokingAnotherAccountsSessionDeletesNothing) {
  const std::string csrf =
      AccountTest::form_field(site->get("/token_manager", sid_cookie(*sid)), "/token_ajax", "csrf_token");
  const std::int64_t before = sessions_of("bystander@example.com");
  // The other session is named once by its digest, as the manager's forms do, and once by its
  // plain id, and neither may reach it. The same form token serves both posts, so for this action
  // it is not used up by the first.
  for (const std::string& named : {SessionIDs::digest(*other), *other}) {
    const Reply reply =
        site->post("/token_ajax?redirect=false&action=revoke_token&session=" + Percent::form_encode(named),
                   "csrf_token=" + Percent::form_encode(csrf), sid_cookie(*sid));
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.body, "{}");
  }
  EXPECT_EQ(sessions_of("bystander@example.com"), before);
  // The equal count could hide one row removed and another added, so the very row is looked up as
  // well.
  EXPECT_EQ(site->count("SELECT count(*) FROM session_ids WHERE id = $1", SessionIDs::digest(*other)), 1);
}

// The action and the session in the body are not read.
TEST_F(TokenPages, TheActionIsReadFromTheQueryOnly) {
  const std::string csrf =
      AccountTest::form_field(site->get("/token_manager", sid_cookie(*sid)), "/token_ajax", "csrf_token");
  // The body names an existing session, so a handler that read it would have something to act on.
  // The error ends in an empty action name, which shows that the action was looked for in the
  // query alone.
  const Reply reply = site->post(
      "/token_ajax?redirect=false",
      "csrf_token=" + Percent::form_encode(csrf) + "&action=revoke_token&session=" + SessionIDs::digest(*other),
      sid_cookie(*sid));
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.body, R"({"error":"Unsupported action "})");
}

}  // namespace
