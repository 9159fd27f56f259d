// The token endpoints of the signed-in API in the real server program against PostgreSQL:
// granting in JSON and form bodies with the asking token's scopes as the limit, the callback
// redirect, the confirmation page for a browser session, the session list and revocation.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "lib/json/parse.hpp"
#include "lib/percent/percent.hpp"
#include "server/base/pg/pool.hpp"
#include "server/base/web/query_params.hpp"
#include "server/base/web/url.hpp"
#include "server/content/database/session_ids.hpp"
#include "server/content/users/feed_view.hpp"
#include "server/content/users/tokens.hpp"
#include "server/content/users/user.hpp"
#include "server/content/users/users.hpp"
#include "tests/server/startup/server_process.hpp"
#include "tests/server/web/api/server_tables.hpp"
#include "tests/support/http_test_client.hpp"
#include "tests/support/run.hpp"

namespace {

using Pavona::Core::Task;
namespace SessionIDs = Pavona::Database::SessionIDs;

// Both sides must use the same value: the tests sign their own tokens with it, and they recompute
// with it the signatures of tokens the server hands out.
constexpr const char* kKey = "e2e-signing-key";  // the key of StartupTest::config_text
constexpr const char* kEmail = "tokens@example.com";
// The second account proves that one account's tokens cannot reach another's sessions, and it
// gives the list test a session list of known length.
constexpr const char* kOtherEmail = "other@example.com";

// A signed token for `session` granting `scopes`, as the Authorization header.
std::string authorization(const std::string& session, const std::vector<std::string>& scopes) {
  boost::json::object token;
  token["session"] = session;
  boost::json::array list;
  for (const std::string& scope : scopes) list.emplace_back(scope);
  token["scopes"] = std::move(list);
  // The signature is computed while the object holds just the session and the scopes, and is added
  // last. A member added after this step would not be covered by it.
  token["signature"] = Pavona::Users::sign_token(kKey, token);
  // The JSON is percent-encoded so that its quotes and brackets travel as one plain header value.
  // The line ends with CRLF so that callers can append further header lines directly.
  return "Authorization: Bearer " + Percent::form_encode(boost::json::serialize(token)) + "\r\n";
}

// Boost.JSON objects iterate in insertion order, so the result is the order in which the server
// wrote the keys, and comparing vectors checks that order as well as the set of names.
std::vector<std::string> keys_of(const boost::json::object& object) {
  std::vector<std::string> keys;
  for (const auto& member : object) keys.emplace_back(member.key());
  return keys;
}

// One server is shared by the tests of a suite, and rows stay in its database from test to test.
// Each test therefore stores sessions under ids of its own, and a check that nothing was stored
// compares the digests before and after instead of expecting an empty table. The two parameterized
// fixtures below inherit the suite setup, so each of their suites starts its own server and puts
// it in the same pointer.
class Tokens : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The server comes first because the tables and both accounts are made through it, and
    // session_of later needs the accounts' tables to exist.
    server = new StartupTest::ReadyServer();
    ApiTest::make_tables(*server);
    ApiTest::add_account(*server, kEmail);
    ApiTest::add_account(*server, kOtherEmail);
  }
  static void TearDownTestSuite() { delete server; }

  // Stores a session of `email`; returns its id.
  static std::string session_of(const std::string& email, const std::string& id) {
    // The lambda captures by reference, which relies on run finishing the task before it returns.
    // The session goes straight into the database, so a test can have a valid one without signing
    // in.
    TestSupport::run([&]() -> Task<void> {
      Pavona::Pg::Pool pool = co_await Pavona::Pg::Pool::open(server->database().url());
      co_await SessionIDs::insert(pool, id, email);
    });
    return id;
  }

  // The values are those the database gives back, which are digests and not the ids passed to
  // session_of. To look for a known id, hash it first with SessionIDs::digest.
  static std::vector<std::string> digests_of(const std::string& email) {
    std::vector<std::string> digests;
    TestSupport::run([&]() -> Task<void> {
      Pavona::Pg::Pool pool = co_await Pavona::Pg::Pool::open(server->database().url());
      std::vector<SessionIDs::Session> all = co_await SessionIDs::select_all(pool, email);
      for (const SessionIDs::Session& s : all) digests.push_back(s.session);
    });
    return digests;
  }

  static HttpTest::Reply post(const std::string& target, const std::string& headers, const std::string& body) {
    HttpTest::Reply reply;
    TestSupport::run([&]() -> Task<void> {
      // Each call opens a connection of its own and asks the server to close it, so no state is
      // carried between requests.
      auto client = co_await HttpTest::Client::tcp(server->port());
      // The caller's headers must each end with CRLF, or be empty, because Content-Length follows
      // them on the same stream. With a missing line end, the two headers would merge into one.
      co_await client->send("POST " + target + " HTTP/1.1\r\nHost: localhost\r\n" + headers +
                            "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
      reply = co_await client->read_reply();
    });
    return reply;
  }

  static StartupTest::ReadyServer* server;
};

// The pointer is null until a suite's setup runs, so the helpers can be used only from inside
// tests, not while test parameters are being built.
StartupTest::ReadyServer* Tokens::server = nullptr;

// A token grants no more than the asking token may do; the new token works for what it got.
TEST_F(Tokens, AJsonGrantIsLimitedToTheAskingToken) {
  // Ids for bearer tokens start with "v1:" in these tests, like the ids the server makes up
  // itself, while the ids used as browser cookies have no such prefix.
  const std::string asker = session_of(kEmail, "v1:asker-limited");
  // The asker may use any GET scope but only one POST scope. Of the three requested scopes
  // POST:feed is dropped without an error. The explicit nulls count as absent: the answer is a 200
  // with the token instead of a redirect, and it has no "expire" key.
  const HttpTest::Reply reply =
      post("/api/v1/auth/tokens/register",
           authorization(asker, {"GET:*", "POST:tokens/register"}) + "Content-Type: application/json\r\n",
           R"({"scopes":["GET:tokens","POST:feed","GET:tokens"],"callbackUrl":null,"expire":null})");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.header("Content-Type").value_or(""), "application/json");
  const boost::json::object token = Json::parse_object(reply.body);
  EXPECT_EQ(keys_of(token), (std::vector<std::string>{"session", "scopes", "signature"}));
  // Filtering removes what the asker lacks but does not merge duplicates, so GET:tokens appears
  // twice, as requested.
  EXPECT_EQ(boost::json::serialize(token.at("scopes")), R"(["GET:tokens","GET:tokens"])");
  const std::string session(token.at("session").as_string());
  // The 47 characters are the 3 of the "v1:" prefix and 44 more.
  EXPECT_EQ(session.size(), 47u);
  EXPECT_TRUE(session.starts_with("v1:"));
  // The object passed here already holds its "signature" member, while authorization signs before
  // adding one. The two can agree with the server only if sign_token leaves that member out of
  // what it signs.
  EXPECT_EQ(std::string(token.at("signature").as_string()), Pavona::Users::sign_token(kKey, token));

  // The new token is sent without the word "Bearer", unlike in authorization, so the server has to
  // accept the bare encoded JSON as well.
  const std::string header = "Authorization: " + Percent::form_encode(reply.body) + "\r\n";
  const HttpTest::Reply listed = server->ask("GET", "/api/v1/auth/tokens", header);
  EXPECT_EQ(listed.status, 200) << listed.body;
  // The token is valid but holds only GET:tokens, so the feed is refused for its scope. The exact
  // message tells this 403 apart from an authentication failure.
  const HttpTest::Reply refused = server->ask("GET", "/api/v1/auth/feed", header);
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.body, R"({"error":"Invalid scope"})");
}

// The scopes are requested as b before a to show that they are kept in the requested order, not
// sorted. The expiry of 4000000000 is above 2147483647, the largest signed 32-bit number, so it
// also shows that the value is not narrowed on the way.
TEST_F(Tokens, AnExpiryIsKeptBeforeTheSignature) {
  const std::string asker = session_of(kEmail, "v1:asker-expiry");
  const HttpTest::Reply reply =
      post("/api/v1/auth/tokens/register", authorization(asker, {":*"}) + "Content-Type: application/json\r\n",
           R"({"scopes":["GET:b","GET:a"],"expire":4000000000})");
  ASSERT_EQ(reply.status, 200) << reply.body;
  const boost::json::object token = Json::parse_object(reply.body);
  EXPECT_EQ(keys_of(token), (std::vector<std::string>{"session", "scopes", "expire", "signature"}));
  EXPECT_EQ(boost::json::serialize(token.at("scopes")), R"(["GET:b","GET:a"])");
  EXPECT_EQ(token.at("expire").as_int64(), 4000000000);
}

struct ContentTypeCase {
  std::string name;
  std::string header;  // the Content-Type line, or nothing
};

class ContentTypes : public Tokens, public ::testing::WithParamInterface<ContentTypeCase> {};

// The body is acceptable JSON and the asker holds the scope ":*", so the header is the only thing
// left to refuse. The comparison is literal: a charset parameter or a different letter case is
// enough for a 400.
TEST_P(ContentTypes, OnlyTheTwoExactTypesAreRead) {
  // The cases share one database, so the case name goes into the id to keep the sessions apart.
  const std::string asker = session_of(kEmail, "v1:asker-type-" + GetParam().name);
  // The list is taken after the asker is stored, so the asker is part of both lists and any
  // difference would be a session made by the refused request.
  const std::vector<std::string> before = digests_of(kEmail);
  const HttpTest::Reply reply =
      post("/api/v1/auth/tokens/register", authorization(asker, {":*"}) + GetParam().header, R"({"scopes":[]})");
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.body, R"({"error":"Invalid or missing header 'Content-Type'"})");
  EXPECT_EQ(digests_of(kEmail), before);
}

// The last argument names each test after its case. GoogleTest needs such names to be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Tokens, ContentTypes,
                         ::testing::Values(ContentTypeCase{"WithCharset",
                                                           "Content-Type: application/json; charset=utf-8\r\n"},
                                           ContentTypeCase{"Missing", ""},
                                           ContentTypeCase{"UpperCase", "Content-Type: Application/JSON\r\n"},
                                           ContentTypeCase{"Plain", "Content-Type: text/plain\r\n"}),
                         [](const ::testing::TestParamInfo<ContentTypeCase>& info) { return info.param.name; });

// A form grant with a callback: the token replaces the callback's own "token" at its place,
// the other parameters stay, and the query holds the token encoded twice.
TEST_F(Tokens, AFormGrantRedirectsToTheCallback) {
  const std::string asker = session_of(kEmail, "v1:asker-form");
  // The first key is scopes[1] with encoded brackets, the second scopes[0] with plain ones. Both
  // are read, and the granted order follows their place in the body, not their index. The key
  // "scopesx" only begins like a scope and is ignored.
  const std::string body =
      "scopes%5B1%5D=GET%3Afeed&scopes[0]=POST%3Aplaylists%2F*&scopesx=GET:nope&"
      "callbackUrl=" +
      Percent::form_encode("https://app.example/done?token=old&x=1") + "&expire=+4000000000x";
  const HttpTest::Reply reply =
      post("/api/v1/auth/tokens/register",
           authorization(asker, {":*"}) + "Content-Type: application/x-www-form-urlencoded\r\n", body);
  // The redirect is asserted because everything after it takes the Location header apart.
  ASSERT_EQ(reply.status, 302) << reply.body;
  const std::string location = reply.header("Location").value_or("");
  const Pavona::Web::Url url = Pavona::Web::Url::parse(location);
  EXPECT_EQ(url.host, "app.example");
  EXPECT_EQ(url.path, "/done");
  // Parsing the query removes one layer of encoding, so the value of "token" is still
  // percent-encoded JSON and needs form_decode before it can be parsed. Two parameters in the
  // order token, x show that "old" was replaced in place, not kept beside a second token.
  const Pavona::Web::QueryParams query = Pavona::Web::QueryParams::parse(url.query.value_or(""));
  ASSERT_EQ(query.size(), 2u) << location;
  EXPECT_EQ(query.begin()->first, "token");
  EXPECT_EQ((query.begin() + 1)->first, "x");
  EXPECT_EQ((query.begin() + 1)->second, "1");
  const std::string once_decoded = query.begin()->second;
  const boost::json::object token = Json::parse_object(Percent::form_decode(once_decoded));
  EXPECT_EQ(boost::json::serialize(token.at("scopes")), R"(["GET:feed","POST:playlists/*"])");
  EXPECT_FALSE(token.contains("expire"));  // "+4000000000x" is no number

  // The once-decoded form is what a client holds; the server takes it as it is. The feed
  // reads the account's feed view, made here as the feed refresh job makes it.
  TestSupport::run([&]() -> Pavona::Core::Task<void> {
    Pavona::Pg::Pool pool = co_await Pavona::Pg::Pool::open(server->database().url());
    // With IF NOT EXISTS the step does nothing when the account already has its view.
    co_await pool.execute_script("CREATE MATERIALIZED VIEW IF NOT EXISTS " + Pavona::feed_view_name(kEmail) + " AS " +
                                 Pavona::feed_view_query(kEmail));
  });
  const HttpTest::Reply used = server->ask("GET", "/api/v1/auth/feed", "Authorization: " + once_decoded + "\r\n");
  EXPECT_EQ(used.status, 200) << used.body;
  EXPECT_EQ(used.body, R"({"notifications":[],"videos":[]})");
}

struct CallbackCase {
  std::string name;
  std::string callback;
  bool accepted;
};

class Callbacks : public Tokens, public ::testing::WithParamInterface<CallbackCase> {};

// A refused callback must fail before a session is made, otherwise a token nobody receives would
// stay in the account. An accepted one is judged by its status and by "token=" in the Location;
// the target itself is not contacted.
TEST_P(Callbacks, OnlyRelativeOrWebCallbacksAreFollowed) {
  const CallbackCase& c = GetParam();
  const std::string asker = session_of(kEmail, "v1:asker-callback-" + c.name);
  boost::json::object body;
  body["scopes"] = boost::json::array{"GET:feed"};
  // Serializing the body as JSON escapes the tab of the HiddenJavascript case, and the server gets
  // the real tab back when it parses the text.
  body["callbackUrl"] = c.callback;
  const std::vector<std::string> before = digests_of(kEmail);
  const HttpTest::Reply reply =
      post("/api/v1/auth/tokens/register", authorization(asker, {":*"}) + "Content-Type: application/json\r\n",
           boost::json::serialize(body));
  if (c.accepted) {
    EXPECT_EQ(reply.status, 302) << reply.body;
    EXPECT_TRUE(reply.header("Location").value_or("").find("token=") != std::string::npos);
  } else {
    EXPECT_EQ(reply.status, 400) << reply.body;
    EXPECT_EQ(reply.body, R"({"error":"Invalid callbackUrl"})");
    EXPECT_EQ(digests_of(kEmail), before);
  }
}

// Web addresses and server-relative paths pass, while other schemes are refused. HiddenJavascript
// hides its scheme behind a tab, which browsers strip from addresses, so it would otherwise run as
// a script. BadPort has a web scheme but asks for port 99999, above the highest possible 65535.
INSTANTIATE_TEST_SUITE_P(Tokens, Callbacks,
                         ::testing::Values(CallbackCase{"Https", "https://app.example/cb", true},
                                           CallbackCase{"Http", "http://127.0.0.1:9/cb?a=b", true},
                                           CallbackCase{"Relative", "/preferences?x=1", true},
                                           CallbackCase{"Javascript", "javascript:alert(1)", false},
                                           CallbackCase{"HiddenJavascript", "java\tscript:alert(1)", false},
                                           CallbackCase{"Data", "data:text/html,<b>x</b>", false},
                                           CallbackCase{"CustomScheme", "myapp://callback", false},
                                           CallbackCase{"BadPort", "http://host:99999/", false}),
                         [](const ::testing::TestParamInfo<CallbackCase>& info) { return info.param.name; });

// A browser signed in with its cookie gets the page that asks to confirm; nothing is stored.
TEST_F(Tokens, ABrowserSessionIsAskedToConfirm) {
  // The session is presented as the SID cookie, not as a signed token, and this makes the server
  // answer with a form instead of granting at once.
  const std::string cookie = session_of(kEmail, "browser-session-confirm");
  const std::vector<std::string> before = digests_of(kEmail);
  // The scope and the callback both carry markup characters. They must come back escaped in the
  // page, so the scope is looked for as GET:&lt;feed&gt;, and the raw quote followed by a tag must
  // not occur anywhere.
  const HttpTest::Reply reply =
      post("/api/v1/auth/tokens/register",
           "Cookie: SID=" + cookie + "\r\nContent-Type: application/x-www-form-urlencoded\r\n",
           "scopes[0]=GET%3A%3Cfeed%3E&callbackUrl=" + Percent::form_encode("https://app.example/a?\"<x>"));
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.header("Content-Type").value_or(""), "text/html");
  EXPECT_NE(reply.body.find("<title>Token - Pavona</title>"), std::string::npos);
  EXPECT_NE(reply.body.find(R"(action="/authorize_token")"), std::string::npos);
  EXPECT_NE(reply.body.find(R"(name="scopes[0]" value="GET:&lt;feed&gt;")"), std::string::npos);
  // One scope was sent, so a second numbered field would mean the page made one up.
  EXPECT_EQ(reply.body.find("scopes[1]"), std::string::npos);
  EXPECT_NE(reply.body.find(R"(name="csrf_token" value=")"), std::string::npos);
  EXPECT_NE(reply.body.find("app.example"), std::string::npos);
  EXPECT_EQ(reply.body.find("\"<x>"), std::string::npos);
  EXPECT_EQ(digests_of(kEmail), before);
}

// The list shows digests, newest first, with whole seconds; no listed entry opens a session.
TEST_F(Tokens, TheListShowsDigestsNewestFirst) {
  // The list below must hold exactly two entries, so tests that store sessions for this account
  // and leave them there have to come after this one.
  const std::string asker = session_of(kOtherEmail, "v1:other-lister");
  session_of(kOtherEmail, "other-browser");
  const HttpTest::Reply reply = server->ask("GET", "/api/v1/auth/tokens", authorization(asker, {"GET:tokens"}));
  ASSERT_EQ(reply.status, 200) << reply.body;
  const boost::json::array list = Json::parse(reply.body).as_array();
  ASSERT_EQ(list.size(), 2u);
  std::vector<std::string> listed;
  for (const boost::json::value& item : list) {
    EXPECT_EQ(keys_of(item.as_object()), (std::vector<std::string>{"session", "issued"}));
    EXPECT_TRUE(item.at("issued").is_int64());
    listed.emplace_back(item.at("session").as_string());
  }
  // The browser session was stored second, so it is expected first. Neither value is an id that
  // was passed in; both are digests.
  EXPECT_EQ(listed, (std::vector<std::string>{SessionIDs::digest("other-browser"), SessionIDs::digest(asker)}));
  // The times are whole seconds, so two sessions stored in quick succession can show the same
  // number. For that reason equality is allowed here.
  EXPECT_GE(list[0].at("issued").as_int64(), list[1].at("issued").as_int64());
  // A listed value used as a cookie is refused, so whoever sees the list cannot sign in with what
  // it shows.
  const HttpTest::Reply by_digest = server->ask("GET", "/api/v1/auth/tokens", "Cookie: SID=" + listed[0] + "\r\n");
  EXPECT_EQ(by_digest.status, 403);
}

// An empty object names no session, so the one that made the request is revoked. The token also
// holds GET:x so that the second request cannot fail for its scope: the error has to come from the
// missing session, although the signature is still correct.
TEST_F(Tokens, UnregisterRevokesTheOwnSessionByDefault) {
  const std::string own = session_of(kEmail, "v1:revoke-own");
  const std::string header = authorization(own, {"POST:tokens/unregister", "GET:x"});
  const HttpTest::Reply reply =
      post("/api/v1/auth/tokens/unregister", header + "Content-Type: application/json\r\n", "{}");
  EXPECT_EQ(reply.status, 204) << reply.body;
  EXPECT_TRUE(reply.body.empty());
  const HttpTest::Reply after = server->ask("GET", "/api/v1/auth/x", header);
  EXPECT_EQ(after.body, R"({"error":"Request must be authenticated"})");
}

TEST_F(Tokens, OtherSessionsNeedTheTokenListScope) {
  const std::string narrow = session_of(kEmail, "v1:revoke-narrow");
  const std::string wide = session_of(kEmail, "v1:revoke-wide");
  const std::string target = session_of(kEmail, "v1:revoke-target");
  const std::string by_digest = session_of(kEmail, "v1:revoke-digest");
  const std::string foreign = session_of(kOtherEmail, "v1:revoke-foreign");
  const std::string json = "Content-Type: application/json\r\n";

  // Without GET:tokens the asker may not name another session, even one of its own account. The
  // error repeats the id as it was sent.
  HttpTest::Reply reply =
      post("/api/v1/auth/tokens/unregister", authorization(narrow, {"POST:tokens/unregister"}) + json,
           R"({"session":")" + target + "\"}");
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.body, "{\"error\":\"Cannot revoke session " + target + "\"}");

  const std::string wide_header = authorization(wide, {"POST:tokens/unregister", "GET:tokens"}) + json;
  reply = post("/api/v1/auth/tokens/unregister", wide_header, R"({"session":")" + target + "\"}");
  EXPECT_EQ(reply.status, 204);
  // A session can be named by its digest as well as by its id, so a client can revoke an entry
  // taken from the list.
  reply =
      post("/api/v1/auth/tokens/unregister", wide_header, R"({"session":")" + SessionIDs::digest(by_digest) + "\"}");
  EXPECT_EQ(reply.status, 204);
  // Another account's session also answers 204, so the status does not reveal that nothing was
  // removed. Only the check of the other account's digests at the end shows that the session
  // survived.
  reply = post("/api/v1/auth/tokens/unregister", wide_header, R"({"session":")" + foreign + "\"}");
  EXPECT_EQ(reply.status, 204);

  const std::vector<std::string> mine = digests_of(kEmail);
  const auto has = [](const std::vector<std::string>& list, const std::string& id) {
    return std::find(list.begin(), list.end(), SessionIDs::digest(id)) != list.end();
  };
  EXPECT_FALSE(has(mine, target));
  EXPECT_FALSE(has(mine, by_digest));
  EXPECT_TRUE(has(mine, narrow));
  EXPECT_TRUE(has(mine, wide));
  EXPECT_TRUE(has(digests_of(kOtherEmail), foreign)) << "another account's session was revoked";
}

// A failure inside an endpoint behind the authentication answers 403 with its message.
TEST_F(Tokens, AFailureBehindTheAuthenticationIs403) {
  // The "scopes" value is a string where an array is needed, so reading it fails inside the
  // endpoint, after the token has been accepted. The test requires just a non-empty message and
  // leaves its wording open.
  const std::string asker = session_of(kEmail, "v1:asker-failing");
  const HttpTest::Reply reply =
      post("/api/v1/auth/tokens/register", authorization(asker, {":*"}) + "Content-Type: application/json\r\n",
           R"({"scopes":"GET:feed"})");
  EXPECT_EQ(reply.status, 403);
  EXPECT_EQ(reply.header("Content-Type").value_or(""), "application/json");
  const boost::json::object error = Json::parse_object(reply.body);
  EXPECT_FALSE(std::string(error.at("error").as_string()).empty());
}

}  // namespace
