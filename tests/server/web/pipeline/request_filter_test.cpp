/*
 * Runs the request filter in a listening server backed by a migrated, seeded test database, and
 * checks the response headers and the request state it leaves behind. A test first adjusts the
 * fixture's configuration, companion origins or account memory, because serve_with_filter hands
 * them to the filter when it installs it. Requests then pass through the filter to a catch-all
 * route that prints the state as text, which the test reads back into a map. The cases cover
 * security headers, preferences, sessions with their form tokens, the current page and the
 * forwarded host.
 */
#include "server/web/pipeline/request_filter.hpp"

#include "lib/json/parse.hpp"
#include "lib/percent/percent.hpp"
#include "server/base/config/config.hpp"
#include "server/base/i18n/locale_tables.hpp"
#include "server/base/pg/pool.hpp"
#include "server/base/text/clock.hpp"
#include "server/content/database/migrations.hpp"
#include "server/content/database/migrator.hpp"
#include "server/content/database/session_ids.hpp"
#include "server/content/users/request_state.hpp"
#include "server/content/users/signed_in_memory.hpp"
#include "server/content/users/tokens.hpp"
#include "server/content/users/user.hpp"
#include "server/content/users/users.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/tls_context.hpp"
#include "tests/server/web/http/server_fixture.hpp"
#include "tests/support/pg/test_database.hpp"
#include "tests/support/test_ca.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <chrono>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using HttpTest::fetch;
using HttpTest::Reply;
using Pavona::Core::Task;
using Pavona::Http::Context;
using Pavona::Users::Preferences;
namespace Pg = Pavona::Pg;

// Goes into the configuration and is also used by the session test to recompute a signature, so
// both sides must share this one value.
constexpr std::string_view kHmacKey = "filter-test-key";
constexpr std::string_view kEmail = "someone@example.com";
constexpr std::string_view kSid = "sid-of-someone-0123456789abcdefghijklmnopqrstu";

// Loaded on the first call and kept for the life of the process, so the reference given to the
// filter stays valid. The path is relative, so the tests need a working directory from which
// server/locales can be found.
const Pavona::LocaleTables& locales() {
  static const Pavona::LocaleTables tables = Pavona::LocaleTables::load("server/locales");
  return tables;
}

// The request state the filter left, one "key=value" line each, "-" for a missing value.
Task<std::string> dump_context(Context& ctx) {
  std::string out;
  // Nothing is escaped: a value with a line break in it would come back from lines_of as two
  // entries.
  auto line = [&](std::string_view key, std::string_view value) {
    out.append(key).append("=").append(value).append("\n");
  };
  if (const Preferences* prefs = Pavona::Users::found(Pavona::Users::state_of(ctx).preferences)) {
    line("locale", prefs->locale);
    line("dark_mode", prefs->dark_mode);
    line("thin_mode", prefs->thin_mode ? "true" : "false");
  } else {
    // No dark_mode or thin_mode line is written here, so a test that looks them up with operator[]
    // gets empty strings.
    line("locale", "-");
  }
  Pavona::Users::RequestState& state = Pavona::Users::state_of(ctx);
  line("sid", state.sid.value_or("-"));
  line("csrf_token", state.csrf_token.value_or("-"));
  line("current_page", state.current_page.value_or("-"));
  const Pavona::User* user = Pavona::Users::user_of(ctx);
  line("user", user ? user->email : "-");
  line("forwarded", state.forwarded_host.value_or("(none)"));
  co_return out;
}

// Turns the text of dump_context back into a map. Only the first '=' splits a line, so "a=b=c"
// gives key "a" and value "b=c". A line without '=' becomes both key and value, because npos + 1
// wraps round to 0. When a key repeats, the last line wins.
std::map<std::string, std::string> lines_of(const std::string& body) {
  std::map<std::string, std::string> out;
  std::size_t from = 0;
  while (from < body.size()) {
    const std::size_t end = body.find('\n', from);
    const std::string line = body.substr(from, end - from);
    const std::size_t eq = line.find('=');
    out[line.substr(0, eq)] = line.substr(eq + 1);
    // A last line without a line break leaves end at npos; moving to the body's size then ends the
    // loop instead of wrapping round to the start.
    from = end == std::string::npos ? body.size() : end + 1;
  }
  return out;
}

// JSON quotes, braces and commas are encoded so that they survive as a cookie value. The result is
// a whole header line with its line ending, so another line such as kGerman can be appended
// directly.
std::string prefs_cookie(std::string_view json) { return "Cookie: PREFS=" + Percent::form_encode(json) + "\r\n"; }

const std::string kPolicyStart =
    "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; font-src 'self' data:; ";

class RequestFilterTest : public HttpTest::ServerTest {
 protected:
  // An empty dark_mode default lets the tests tell "nobody chose" from "light" or "dark". The
  // default locale isn't set here; the expectations rely on the configuration's own "en-US".
  RequestFilterTest() {
    config_.hmac_key = kHmacKey;
    config_.default_user_preferences.dark_mode = "";
  }

  // Opens the database, seeds it, installs the filter and a route that reports the context,
  // then runs `body` against the listening server.
  void serve_with_filter(const std::function<Task<void>(int port, Pg::Pool& pool)>& body) {
    // Has to come before the filter is built below, since that reads the configuration back
    // through CONFIG().
    Pavona::set_config(config_);
    TestSupport::run([&]() -> Task<void> {
      // The pool lives in this coroutine's frame, so it is still there while the body runs and
      // when the server is stopped.
      Pg::Pool pool = co_await schema_pool();
      co_await seed(pool);
      // Installed before listen(), so even the first request goes through the filter.
      server_.before_all("/*",
                         Pavona::Pipeline::CommonRequestFilter(
                             {Pavona::CONFIG(), pool, locales(), companion_origins_, server_.settings(), signed_in_}));
      server_.get("/*", dump_context);
      server_.listen();
      co_await body(server_.port(), pool);
      server_.stop();
    });
  }

  // The account's preferences differ from the defaults in all three values, so a test can tell
  // which source a value came from. The second session names an e-mail address that has no
  // account, which is what the "SessionWithoutAccount" case needs.
  Task<void> seed(Pg::Pool& pool) {
    Pavona::User user;
    user.email = kEmail;
    user.preferences = Preferences::from_json(R"({"locale":"ja","dark_mode":"light","thin_mode":true})");
    user.token = std::string(44, 't');
    co_await Pavona::Database::Users::insert(pool, user);
    co_await Pavona::Database::SessionIDs::insert(pool, kSid, kEmail);
    co_await Pavona::Database::SessionIDs::insert(pool, "sid-without-account", "gone@example.com");
  }

  Task<Pg::Pool> schema_pool() {
    Pg::Pool pool = co_await Pg::Pool::open(database_.url());
    // Takes the migrator's output, which would otherwise have to go to a stream that shows up
    // among the test results.
    std::ostringstream quiet;
    Pavona::Database::Migrator migrator(pool, Pavona::Database::MIGRATION_CLASSES(), quiet);
    co_await migrator.migrate();
    co_return pool;
  }

  Pavona::Config config_;
  // Origins separated by blanks, as they appear in the policy's source lists. Set it before
  // serve_with_filter.
  std::string companion_origins_;
  // Not owned: a test that sets it must keep the memory alive until serve_with_filter returns. It
  // stays null in the tests that don't keep accounts between requests.
  Pavona::Users::SignedInMemory* signed_in_ = nullptr;
  TestSupport::TestDatabase database_;
};

// --- Security headers --------------------------------------------------------------------

struct HeaderCase {
  const char* name;
  std::string target;
  std::string extra;             // header lines
  std::string want_policy_tail;  // the policy after kPolicyStart
};

void PrintTo(const HeaderCase& c, std::ostream* out) { *out << c.name; }

const std::string kWidened = "media-src https://*.googlevideo.com:443 https://*.youtube.com:443 'self' blob: ";

class SecurityHeaders : public RequestFilterTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(SecurityHeaders, EveryAnswerCarriesThem) {
  const HeaderCase& c = GetParam();
  serve_with_filter([&](int port, Pg::Pool&) -> Task<void> {
    Reply reply = co_await fetch(port, "GET", c.target, c.extra);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("X-XSS-Protection"), "1; mode=block");
    EXPECT_EQ(reply.header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(reply.header("Referrer-Policy"), "same-origin");
    EXPECT_EQ(reply.header("Permissions-Policy"), "interest-cohort=()");
    EXPECT_EQ(reply.header("Content-Security-Policy"), kPolicyStart + c.want_policy_tail);
    // These cases use a plain listener and leave https_only alone, so the header has to be absent;
    // the Hsts cases cover the settings that bring it.
    EXPECT_EQ(reply.header("Strict-Transport-Security"), std::nullopt);
  });
}

// Without a "local" preference the media sources widen to the video hosts; with it they stay the
// server's own. "/embedded" gets the same frame-ancestors as a real embed page because the path is
// matched by its plain prefix, not by a whole segment. "/videoplayback" sends no preference
// either, yet isn't widened, since the filter stops early on such paths; the policy itself is
// still sent.
INSTANTIATE_TEST_SUITE_P(
    Cases, SecurityHeaders,
    ::testing::Values(HeaderCase{"PageWithoutLocalStreamsWidensMedia", "/search?q=x", "",
                                 "connect-src 'self' ; manifest-src 'self'; " + kWidened +
                                     "; child-src 'self' blob:; frame-src 'self'; frame-ancestors 'none'"},
                      HeaderCase{"LocalPreferenceKeepsMediaOwn", "/", prefs_cookie(R"({"local":true})"),
                                 "connect-src 'self' ; manifest-src 'self'; media-src 'self' blob: ; "
                                 "child-src 'self' blob:; frame-src 'self'; frame-ancestors 'none'"},
                      HeaderCase{"EmbedMayBeFramed", "/embed/abcdefghijk", prefs_cookie(R"({"local":true})"),
                                 "connect-src 'self' ; manifest-src 'self'; media-src 'self' blob: ; "
                                 "child-src 'self' blob:; frame-src 'self'; frame-ancestors 'self' file: http: https:"},
                      HeaderCase{"EmbedPrefixWithoutSlash", "/embedded", prefs_cookie(R"({"local":true})"),
                                 "connect-src 'self' ; manifest-src 'self'; media-src 'self' blob: ; "
                                 "child-src 'self' blob:; frame-src 'self'; frame-ancestors 'self' file: http: https:"},
                      HeaderCase{"SkippedPathsAreNeverWidened", "/videoplayback?id=1", "",
                                 "connect-src 'self' ; manifest-src 'self'; media-src 'self' blob: ; "
                                 "child-src 'self' blob:; frame-src 'self'; frame-ancestors 'none'"}),
    [](const auto& info) { return std::string(info.param.name); });

// Both directives get the whole list in the given order. The local cookie keeps the video hosts
// out of media-src, so the expected text shows the companion origins alone.
TEST_F(RequestFilterTest, CompanionOriginsJoinConnectAndMediaSources) {
  companion_origins_ = "https://c.example:8443 http://d.example";
  serve_with_filter([&](int port, Pg::Pool&) -> Task<void> {
    Reply reply = co_await fetch(port, "GET", "/", prefs_cookie(R"({"local":true})"));
    EXPECT_EQ(reply.header("Content-Security-Policy"),
              kPolicyStart +
                  "connect-src 'self' https://c.example:8443 http://d.example; manifest-src 'self'; "
                  "media-src 'self' blob: https://c.example:8443 http://d.example; "
                  "child-src 'self' blob:; frame-src 'self'; frame-ancestors 'none'");
  });
}

TEST_F(RequestFilterTest, DisabledLocalStreamingWidensMediaWhateverThePreference) {
  // With "local" among the disabled kinds, the visitor's local:true has no effect. The policy must
  // then hold the widened media sources although the cookie asks for the opposite.
  config_.disable_proxy = Pavona::DisableProxy(std::vector<std::string>{"downloads", "local"});
  serve_with_filter([&](int port, Pg::Pool&) -> Task<void> {
    Reply reply = co_await fetch(port, "GET", "/", prefs_cookie(R"({"local":true})"));
    EXPECT_NE(reply.header("Content-Security-Policy").value_or("").find(kWidened), std::string::npos);
  });
}

// A line break inside a header value would end that header and begin another, here X-Evil. The
// expected result is a 500 that doesn't carry the extra header, not an answer with a shortened
// policy.
TEST_F(RequestFilterTest, AControlCharacterInACompanionOriginFailsTheRequest) {
  companion_origins_ = "https://c.example\r\nX-Evil: 1";
  serve_with_filter([&](int port, Pg::Pool&) -> Task<void> {
    Reply reply = co_await fetch(port, "GET", "/");
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.header("X-Evil"), std::nullopt);
  });
}

struct HstsCase {
  const char* name;
  // An empty optional stands for a setting left out of the configuration, which the table keeps
  // apart from an explicit false.
  std::optional<bool> https_only;
  std::optional<bool> hsts;
  bool want;
};

void PrintTo(const HstsCase& c, std::ostream* out) { *out << c.name; }

class Hsts : public RequestFilterTest, public ::testing::WithParamInterface<HstsCase> {};

// Both conditions must hold. PlainListener asks for the header but isn't on HTTPS, and
// HttpsOnlyHstsUnset is on HTTPS but never asks, so neither gets it.
TEST_P(Hsts, OnlyWhenServedOverHttpsAndAskedFor) {
  const HstsCase& c = GetParam();
  config_.https_only = c.https_only;
  config_.hsts = c.hsts;
  serve_with_filter([&](int port, Pg::Pool&) -> Task<void> {
    Reply reply = co_await fetch(port, "GET", "/");
    if (c.want) {
      // 31536000 seconds are 365 days.
      EXPECT_EQ(reply.header("Strict-Transport-Security"), "max-age=31536000; includeSubDomains; preload");
    } else {
      EXPECT_EQ(reply.header("Strict-Transport-Security"), std::nullopt);
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Cases, Hsts,
                         ::testing::Values(HstsCase{"PlainListener", std::nullopt, true, false},
                                           HstsCase{"HttpsOnlyFalse", false, true, false},
                                           HstsCase{"HttpsOnly", true, true, true},
                                           HstsCase{"HttpsOnlyWithoutHsts", true, false, false},
                                           HstsCase{"HttpsOnlyHstsUnset", true, std::nullopt, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// https_only stays untouched, so the listener's certificate alone has to count as HTTPS. The test
// leaves hsts alone as well, and so relies on the default configuration asking for the header.
TEST_F(RequestFilterTest, ATlsListenerCountsAsHttps) {
  TestSupport::IssuedCert cert = TestSupport::TestCA::instance().issue({"localhost", "127.0.0.1"});
  // Must be set before serve_with_filter, which passes these settings to the filter and then
  // starts the listener.
  server_.settings().tls = std::make_shared<Pavona::Http::TlsContext>(cert.key_file, cert.cert_file);
  serve_with_filter([&](int port, Pg::Pool&) -> Task<void> {
    // The client is given the test authority's file and the name "localhost", which is among the
    // names the certificate was issued for.
    std::unique_ptr<HttpTest::Client> client =
        co_await HttpTest::Client::tls(port, TestSupport::TestCA::instance().ca_file(), "localhost");
    co_await client->send(HttpTest::request("GET", "/", "Connection: close\r\n"));
    Reply reply = co_await client->read_reply();
    EXPECT_EQ(reply.header("Strict-Transport-Security"), "max-age=31536000; includeSubDomains; preload");
  });
}

// --- Preferences -------------------------------------------------------------------------

struct PreferenceCase {
  const char* name;
  std::string target;
  std::string extra;
  std::string locale;
  std::string dark_mode;
  std::string thin_mode;
};

void PrintTo(const PreferenceCase& c, std::ostream* out) { *out << c.name; }

class PreferenceChoice : public RequestFilterTest, public ::testing::WithParamInterface<PreferenceCase> {};

TEST_P(PreferenceChoice, FollowsCookieLanguageAndQuery) {
  const PreferenceCase& c = GetParam();
  serve_with_filter([&](int port, Pg::Pool&) -> Task<void> {
    Reply reply = co_await fetch(port, "GET", c.target, c.extra);
    std::map<std::string, std::string> got = lines_of(reply.body);
    EXPECT_EQ(got["locale"], c.locale);
    EXPECT_EQ(got["dark_mode"], c.dark_mode);
    EXPECT_EQ(got["thin_mode"], c.thin_mode);
  });
}

// de-DE has the highest quality, 1 by default, and is expected to come down to the plain "de"
// locale.
const std::string kGerman = "Accept-Language: de-DE,de;q=0.9,en;q=0.5\r\n";

// The sources apply in layers: the configured defaults, then the PREFS cookie or, when there is
// none, the browser's language, and the query on top. With kGerman alone the locale is "de";
// adding hl=pt-BR makes it "pt-BR". An unreadable cookie still counts as present, so the language
// header is ignored and "en-US" remains. dark_mode=false means "light", whereas thin_mode=false
// doesn't switch off a thin mode the cookie turned on.
INSTANTIATE_TEST_SUITE_P(
    Cases, PreferenceChoice,
    ::testing::Values(PreferenceCase{"Defaults", "/", "", "en-US", "", "false"},
                      PreferenceCase{"BrowserLanguage", "/", kGerman, "de", "", "false"},
                      PreferenceCase{"BrowserLanguageLines", "/",
                                     "Accept-Language: xx\r\nAccept-Language: fr;q=0.5\r\n", "fr", "", "false"},
                      PreferenceCase{"HlOverBrowserLanguage", "/?hl=pt-BR", kGerman, "pt-BR", "", "false"},
                      PreferenceCase{"CookieOverBrowserLanguage", "/", prefs_cookie(R"({"locale":"es"})") + kGerman,
                                     "es", "", "false"},
                      PreferenceCase{"BrokenCookieGivesDefaultsAndIgnoresLanguage", "/",
                                     "Cookie: PREFS=%7Bnot+json\r\n" + kGerman, "en-US", "", "false"},
                      PreferenceCase{"EmptyHlIsIgnored", "/?hl=", kGerman, "de", "", "false"},
                      PreferenceCase{"UnknownHlIsIgnored", "/?hl=xx-YY", kGerman, "de", "", "false"},
                      PreferenceCase{"HostileHlIsIgnored", "/?hl=%22%3E%3Cscript%3Ealert(1)%3C%2Fscript%3E", "",
                                     "en-US", "", "false"},
                      PreferenceCase{"DarkModeTrue", "/?dark_mode=true", "", "en-US", "dark", "false"},
                      PreferenceCase{"DarkModeFalse", "/?dark_mode=false", prefs_cookie(R"({"dark_mode":"dark"})"),
                                     "en-US", "light", "false"},
                      PreferenceCase{"DarkModeWord", "/?dark_mode=light", "", "en-US", "light", "false"},
                      PreferenceCase{"EmptyDarkModeKeepsThePreference",
                                     "/?dark_mode=", prefs_cookie(R"({"dark_mode":"dark"})"), "en-US", "dark", "false"},
                      PreferenceCase{"OtherDarkModeIsIgnored", "/?dark_mode=%22%3E%3Cb%3E",
                                     prefs_cookie(R"({"dark_mode":"dark"})"), "en-US", "dark", "false"},
                      PreferenceCase{"ThinModeTrue", "/?thin_mode=true", "", "en-US", "", "true"},
                      PreferenceCase{"ThinModeFalseLeavesItOn", "/?thin_mode=false",
                                     prefs_cookie(R"({"thin_mode":true})"), "en-US", "", "true"},
                      PreferenceCase{"SkippedPathsTakeNoQueryOverrides", "/vi/abc/hq.jpg?hl=de&thin_mode=true", "",
                                     "en-US", "", "false"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every request starts from the configured defaults, whatever the requests before it changed.
TEST_F(RequestFilterTest, ChangesOfOneRequestDoNotReachTheNext) {
  // A plain request follows each one that changes something by query, language or cookie, so a
  // value leaking out of any of the three would show in the very next answer.
  serve_with_filter([&](int port, Pg::Pool&) -> Task<void> {
    const std::string changing = "/?hl=pt-BR&dark_mode=dark&thin_mode=true";
    const std::vector<std::pair<std::string, std::string>> requests = {
        {changing, ""}, {"/", ""}, {"/", kGerman}, {"/", ""}, {"/", prefs_cookie(R"({"locale":"es"})")}, {"/", ""}};
    for (const auto& [target, extra] : requests) {
      std::map<std::string, std::string> got = lines_of((co_await fetch(port, "GET", target, extra)).body);
      if (target == changing) {
        EXPECT_EQ(got["locale"] + got["dark_mode"] + got["thin_mode"], "pt-BRdarktrue");
      } else if (!extra.empty()) {
        // de and es both differ from the default, so it is enough to check that the request did
        // change something; the exact choice is covered by the PreferenceChoice cases.
        EXPECT_NE(got["locale"], "en-US") << extra;
      } else {
        // The bars keep an empty dark_mode visible: the untouched defaults read "en-US||false".
        EXPECT_EQ(got["locale"] + "|" + got["dark_mode"] + "|" + got["thin_mode"], "en-US||false");
      }
    }
  });
  // Looks at the shared configuration itself, which would have changed if a request had written
  // through to it instead of to its own copy.
  EXPECT_EQ(Pavona::CONFIG().default_user_preferences.locale, "en-US");
}

// --- Session -----------------------------------------------------------------------------

TEST_F(RequestFilterTest, ASessionBringsTheAccountItsPreferencesAndAFormToken) {
  serve_with_filter([&](int port, Pg::Pool& pool) -> Task<void> {
    // Four sources disagree here: the account says "ja", the cookie "es", and both the query and
    // the browser "de". The values "light" and "true" further down can come only from the account,
    // which shows that its preferences replace the cookie's.
    const std::string cookies =
        "Cookie: PREFS=" + Percent::form_encode(R"({"locale":"es"})") + "; SID=" + std::string(kSid) + "\r\n";
    Reply reply = co_await fetch(port, "GET", "/feed/subscriptions?hl=de", cookies + kGerman);
    std::map<std::string, std::string> got = lines_of(reply.body);
    EXPECT_EQ(got["user"], kEmail);
    EXPECT_EQ(got["sid"], kSid);
    // The account's preferences, with the query's override on top.
    EXPECT_EQ(got["locale"], "de");
    EXPECT_EQ(got["dark_mode"], "light");
    EXPECT_EQ(got["thin_mode"], "true");

    const std::string& token = got["csrf_token"];
    const boost::json::object parsed = Json::parse_object(token);
    std::vector<std::string> keys;
    // Boost.JSON walks an object in insertion order, so this checks the order of the members as
    // well as their names.
    for (const auto& member : parsed) keys.emplace_back(member.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"session", "expire", "scopes", "signature"}));
    EXPECT_EQ(boost::json::serialize(parsed.at("scopes")),
              R"([":authorize_token",":playlist_ajax",":signout",":subscription_ajax",":token_ajax",":watch_ajax"])");
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // The token lasts six hours, 21600 seconds. The current time is read after the reply has
    // arrived, hence the five seconds of tolerance.
    EXPECT_NEAR(static_cast<double>(parsed.at("expire").as_int64()), static_cast<double>(now + std::int64_t{6} * 3600),
                5.0);
    // The whole object is passed in, signature included, so the comparison can hold only if
    // sign_token leaves that member out of what it signs.
    EXPECT_EQ(parsed.at("signature").as_string(), Pavona::Users::sign_token(kHmacKey, parsed));
    // The page that carries the token does not carry the session.
    EXPECT_EQ(token.find(kSid), std::string::npos) << token;
    // The token names its session by digest, and validate_request below is given that same digest
    // rather than the SID.
    const std::string digest = Pavona::Database::SessionIDs::digest(kSid);
    EXPECT_EQ(parsed.at("session").as_string(), digest);

    // The token is accepted for the session's forms.
    Pavona::Users::AcceptedToken accepted = co_await Pavona::Users::validate_request(
        pool, Percent::form_encode(token), digest, "POST", "/playlist_ajax", std::string(kHmacKey));
    // The six scopes are those in the list compared above.
    EXPECT_EQ(accepted.scopes.size(), 6u);
  });
}

// With the accounts kept between requests: a session's form token is made once per second,
// and a session signed out is refused at once.
TEST_F(RequestFilterTest, AKeptSessionHasOneFormTokenASecondAndEndsWithItsSignOut) {
  Pavona::Users::SignedInMemory memory(std::chrono::hours(1));
  signed_in_ = &memory;
  constexpr std::int64_t kSecond = 1900000000;
  std::int64_t second = kSecond;
  // The clock reads the local variable by reference, so assigning to second moves the server's
  // time without any waiting.
  Pavona::set_clock([&] { return Pavona::from_unix_seconds(second); });
  serve_with_filter([&](int port, Pg::Pool& pool) -> Task<void> {
    const std::string cookie = "Cookie: SID=" + std::string(kSid) + "\r\n";
    std::vector<std::string> tokens;
    for (int i = 0; i < 3; ++i) {
      // Requests 0 and 1 share a second and must get the same token text. Request 2 comes one
      // second later, so its expiry moves from 1900021600 to 1900021601.
      if (i == 2) second = kSecond + 1;
      std::map<std::string, std::string> got = lines_of((co_await fetch(port, "GET", "/", cookie)).body);
      EXPECT_EQ(got["user"], kEmail);
      tokens.push_back(got["csrf_token"]);
    }
    EXPECT_EQ(tokens[0], tokens[1]);
    EXPECT_EQ(Json::parse_object(tokens[1]).at("expire").as_int64(), kSecond + std::int64_t{6} * 3600);
    EXPECT_EQ(Json::parse_object(tokens[2]).at("expire").as_int64(), kSecond + 1 + std::int64_t{6} * 3600);

    // The account is in memory by now and the clock no longer moves, so the next request can come
    // back signed out only if deleting the session also ends the remembered entry.
    co_await Pavona::Database::SessionIDs::delete_(pool, kSid);
    std::map<std::string, std::string> after = lines_of((co_await fetch(port, "GET", "/", cookie)).body);
    EXPECT_EQ(after["user"], "-");
  });
  // The clock function refers to a local of this test, so it has to be taken out before the test
  // returns; a later test would otherwise read a variable that is gone.
  Pavona::set_clock({});
}

// A SID without a session row is no error: the page answers 200, no SID or form token is left in
// the state, and the language header still picks the locale. A session row whose account is
// missing ends in a 500 instead, as the FailingSession cases show.
TEST_F(RequestFilterTest, AnUnknownSessionLeavesTheVisitorSignedOut) {
  serve_with_filter([&](int port, Pg::Pool&) -> Task<void> {
    Reply reply = co_await fetch(port, "GET", "/", "Cookie: SID=nobody-has-this\r\n" + kGerman);
    std::map<std::string, std::string> got = lines_of(reply.body);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(got["user"], "-");
    EXPECT_EQ(got["sid"], "-");
    EXPECT_EQ(got["csrf_token"], "-");
    EXPECT_EQ(got["locale"], "de");
  });
}

TEST_F(RequestFilterTest, HostileSessionCookiesReachTheDatabaseOnlyAsParameters) {
  serve_with_filter([&](int port, Pg::Pool& pool) -> Task<void> {
    Reply reply = co_await fetch(port, "GET", "/", "Cookie: SID=x'%3BDELETE+FROM+users%3B--\r\n");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(lines_of(reply.body)["user"], "-");
    // Reads the seeded account through the same pool, since a 200 alone wouldn't show that the
    // users table is intact.
    std::optional<Pavona::User> still = co_await Pavona::Database::Users::select(pool, kEmail);
    EXPECT_TRUE(still.has_value());
  });
}

struct FailingSessionCase {
  const char* name;
  std::string target;
  std::string sid;
  int want_status;
};

void PrintTo(const FailingSessionCase& c, std::ostream* out) { *out << c.name; }

class FailingSession : public RequestFilterTest, public ::testing::WithParamInterface<FailingSessionCase> {};

TEST_P(FailingSession, EndsInTheErrorHandling) {
  const FailingSessionCase& c = GetParam();
  // Registered before the server starts, and puts the exception's text into the body so that the
  // test can see which failure ended the request. The exception pointer may be null, which gives
  // "?".
  server_.error(500, [](Context&, const std::exception* e) -> Task<std::string> {
    co_return std::string("failed: ") + (e ? e->what() : "?");
  });
  serve_with_filter([&](int port, Pg::Pool&) -> Task<void> {
    Reply reply = co_await fetch(port, "GET", c.target, "Cookie: SID=" + c.sid + "\r\n");
    EXPECT_EQ(reply.status, c.want_status);
    if (c.want_status == 500) {
      // The message is pinned for the API token only; for the session without an account the
      // status is enough.
      if (c.sid.starts_with("v1:")) {
        EXPECT_EQ(reply.body, "failed: Cannot use token as SID");
      }
    } else {
      EXPECT_EQ(lines_of(reply.body)["user"], "-");
    }
  });
}

// The same "v1:" value that fails on "/" passes on "/videoplayback", because the filter leaves
// that path before it looks at the session. Moving the session lookup ahead of the path check
// would turn this 200 into a 500.
INSTANTIATE_TEST_SUITE_P(Cases, FailingSession,
                         ::testing::Values(FailingSessionCase{"ApiTokenAsSid", "/", "v1:abcdef", 500},
                                           FailingSessionCase{"SessionWithoutAccount", "/", "sid-without-account", 500},
                                           FailingSessionCase{"SkippedPathNeverReadsTheSession", "/videoplayback?x=1",
                                                              "v1:abcdef", 200}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Current page and forwarded host ----------------------------------------------------

struct PageCase {
  const char* name;
  std::string target;
  std::string want;
};

void PrintTo(const PageCase& c, std::ostream* out) { *out << c.name; }

class CurrentPage : public RequestFilterTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(CurrentPage, IsTheFormEncodedPathAndQuery) {
  const PageCase& c = GetParam();
  serve_with_filter([&](int port, Pg::Pool&) -> Task<void> {
    Reply reply = co_await fetch(port, "GET", c.target);
    EXPECT_EQ(lines_of(reply.body)["current_page"], c.want);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CurrentPage,
    ::testing::Values(
        PageCase{"Root", "/", "%2F"}, PageCase{"SearchWithPlus", "/search?q=a+b", "%2Fsearch%3Fq%3Da%2Bb"},
        PageCase{"QueryIsReencoded", "/search?q=%3Cx%3E&page=2", "%2Fsearch%3Fq%3D%253Cx%253E%26page%3D2"},
        PageCase{"RefererIsMadeLocal", "/login?referer=https%3A%2F%2Fevil.example%2Fwatch%3Fv%3Dabc%23x&type=past",
                 "%2Flogin%3Freferer%3D%252Fwatch%253Fv%253Dabc%26type%3Dpast"},
        PageCase{"EmptyQueryKeepsItsMark", "/feed/popular?", "%2Ffeed%2Fpopular%3F"},
        PageCase{"SkippedPathHasNone", "/ggpht/abc", "-"}),
    [](const auto& info) { return std::string(info.param.name); });

// Repeated header lines are joined in the order sent, with a comma and no blank. Without the
// header the value stays unset, which dump_context prints as "(none)", so it can't be mistaken for
// an empty host.
TEST_F(RequestFilterTest, ForwardedHostLinesAreJoinedAndItsAbsenceIsRecorded) {
  serve_with_filter([&](int port, Pg::Pool&) -> Task<void> {
    Reply with = co_await fetch(port, "GET", "/", "X-Forwarded-Host: a.example\r\nX-Forwarded-Host: b.example\r\n");
    EXPECT_EQ(lines_of(with.body)["forwarded"], "a.example,b.example");
    Reply without = co_await fetch(port, "GET", "/");
    EXPECT_EQ(lines_of(without.body)["forwarded"], "(none)");
  });
}

}  // namespace
