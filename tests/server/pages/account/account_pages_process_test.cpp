// The sign-in page, registration with and without the captcha, sign-in, sign-out and the
// account maintenance pages of the real server program, asked by HTTP, against PostgreSQL.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lib/json/parse.hpp"
#include "lib/percent/percent.hpp"
#include "lib/quillon/base64.hpp"
#include "server/base/core/time.hpp"
#include "server/base/pg/pool.hpp"
#include "server/content/database/session_ids.hpp"
#include "server/content/users/captcha.hpp"
#include "server/content/users/feed_view.hpp"
#include "server/content/users/password.hpp"
#include "server/content/users/sign_in_throttle.hpp"
#include "server/content/users/user.hpp"
#include "server/content/users/users.hpp"
#include "tests/server/pages/account/account_site.hpp"
#include "tests/support/pg/test_database.hpp"
#include "tests/support/run.hpp"

namespace {

using AccountTest::sid_cookie;
using AccountTest::Site;
using HttpTest::Reply;
namespace SessionIDs = Pavona::Database::SessionIDs;

constexpr const char* kOpenConfig =
    "captcha_enabled: false\ndomain: \"example.org\"\nalternative_domains: [\"alt.example\"]\n";

std::string field(std::string_view name, std::string_view value) {
  return std::string(name) + "=" + Percent::form_encode(value);
}

// The text of the error page's message.
std::string message(const Reply& reply) {
  return AccountTest::page(reply).xpath_string("normalize-space(//div[@id='contents']/div[@class='h-box'][last()])");
}

// The message of an error page that shows no sign-in or captcha form again; "" for a page that
// does.
std::string refusal_message(const Reply& reply) {
  if (!AccountTest::page(reply).xpath_nodes("//form//input[@name='password']").empty()) return "";
  return message(reply);
}

std::string stored_password(const Site& site, const std::string& email) {
  return site.text("SELECT password FROM users WHERE email = $1", email).value_or("");
}

bool session_of(const Site& site, const std::string& sid, const std::string& email) {
  return site.text("SELECT email FROM session_ids WHERE id = $1", SessionIDs::digest(sid)) == email;
}

bool view_exists(const Site& site, const std::string& email) {
  return site.count("SELECT count(*) FROM pg_matviews WHERE matviewname = $1", Pavona::feed_view_name(email)) == 1;
}

// Whether the layout shows the signed-in user menu.
bool signed_in_page(const Site& site, const std::string& sid) {
  const Reply home = site.get("/privacy", sid_cookie(sid));
  return home.body.find("action=\"/signout?referer=") != std::string::npos;
}

class OpenSite : public testing::Test {
 protected:
  static void SetUpTestSuite() { shared_site = new Site(kOpenConfig); }
  static void TearDownTestSuite() { delete shared_site; }
  static Site* shared_site;
};

Site* OpenSite::shared_site = nullptr;

struct FormCase {
  std::string name;
  std::string target;
  std::string headers;
  std::string action;
};

class SignInForm : public OpenSite, public testing::WithParamInterface<FormCase> {};

TEST_P(SignInForm, CarriesTheBackTargetAndAsksForIdAndPassword) {
  const Reply reply = shared_site->get(GetParam().target, GetParam().headers);
  ASSERT_EQ(reply.status, 200) << reply.body;
  const Xml::Document doc = AccountTest::page(reply);
  EXPECT_EQ(doc.xpath_string("//title"), "Log in - Pavona");
  EXPECT_EQ(doc.xpath_string("//form[@method='post' and contains(@class, 'pure-form-stacked')]/@action"),
            GetParam().action);
  EXPECT_EQ(doc.xpath_string("//input[@name='email']/@type"), "text");
  EXPECT_EQ(doc.xpath_string("//input[@name='password']/@type"), "password");
  EXPECT_EQ(doc.xpath_string("normalize-space(//button[@value='signin'])"), "Sign In/Register");
  EXPECT_TRUE(doc.xpath_nodes("//input[@name='csrf_token' or @name='answer']").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Account, SignInForm,
    testing::Values(FormCase{"Referer", "/login?referer=/preferences", "", "/login?referer=%2Fpreferences&type=pavona"},
                    FormCase{"Nothing", "/login", "", "/login?referer=%2Ffeed%2Fsubscriptions&type=pavona"},
                    FormCase{"NestedReferer", "/login?referer=%2Fa%3Freferer%3D%252Fwatch%253Fv%253Dx", "",
                             "/login?referer=%2Fwatch%3Fv%3Dx&type=pavona"},
                    FormCase{"RefererHeaderOfItself", "/login", "Referer: http://127.0.0.1/login\r\n",
                             "/login?referer=%2Ffeed%2Fsubscriptions&type=pavona"},
                    FormCase{"ForeignRefererHeader", "/login", "Referer: https://evil.example/x?y=1\r\n",
                             "/login?referer=%2Fx%3Fy%3D1&type=pavona"}),
    [](const testing::TestParamInfo<FormCase>& info) { return info.param.name; });

TEST_F(OpenSite, ASignedInVisitorIsSentOnFromTheSignInPage) {
  const std::string sid = shared_site->sign_in("onward@example.com", "pw");
  const Reply reply = shared_site->get("/login?referer=%2Fprivacy", sid_cookie(sid));
  EXPECT_EQ(reply.status, 302);
  EXPECT_EQ(reply.header("Location"), "/privacy");
}

// Registration stores a bcrypt text, a session and the feed view, and answers with the
// session cookie and the back target; the id is stored in lower case and the browser's
// language becomes the account's.
TEST_F(OpenSite, RegistrationStoresTheAccountAndSetsTheSessionCookie) {
  const Reply reply = shared_site->post(
      "/login?referer=%2Fprivacy&type=pavona",
      field("email", "New.User@Example.COM") + "&" + field("password", "s3cret pass") + "&action=signin",
      "Accept-Language: de-AT,de;q=0.9,en;q=0.5\r\n");
  ASSERT_EQ(reply.status, 302) << reply.body;
  EXPECT_EQ(reply.header("Location"), "/privacy");
  EXPECT_TRUE(reply.body.empty());
  const std::optional<AccountTest::SetCookie> sid = AccountTest::set_cookie(reply, "SID");
  ASSERT_TRUE(sid);
  EXPECT_EQ(sid->value.size(), 44u);
  EXPECT_EQ(sid->attributes.count("httponly"), 1u);
  EXPECT_EQ(sid->attribute("samesite"), "Lax");
  EXPECT_EQ(sid->attribute("domain"), "example.org");
  EXPECT_EQ(sid->attributes.count("path"), 0u);
  EXPECT_EQ(sid->attributes.count("secure"), 0u);
  // Two calendar years on, to the second or a little after.
  const std::string expires = sid->attribute("expires");
  const std::time_t now = std::time(nullptr);
  std::tm in_two_years{};
  gmtime_r(&now, &in_two_years);
  EXPECT_NE(expires.find(" " + std::to_string(in_two_years.tm_year + 1900 + 2) + " "), std::string::npos) << expires;
  EXPECT_TRUE(expires.ends_with(" GMT")) << expires;

  const std::string email = "new.user@example.com";
  const std::string hash = stored_password(*shared_site, email);
  EXPECT_TRUE(hash.starts_with("$2a$10$")) << hash;
  EXPECT_EQ(hash.size(), 60u);
  EXPECT_TRUE(Pavona::Users::password_matches("s3cret pass", hash));
  EXPECT_TRUE(session_of(*shared_site, sid->value, email));
  EXPECT_TRUE(view_exists(*shared_site, email));
  const std::string preferences =
      shared_site->text("SELECT preferences FROM users WHERE email = $1", email).value_or("");
  EXPECT_EQ(Json::parse_object(preferences).at("locale").as_string(), "de");
  EXPECT_TRUE(signed_in_page(*shared_site, sid->value));
}

// Letter case names no other account: the same id in other letters signs in to the one
// account; a wrong password is refused.
TEST_F(OpenSite, MixedCaseIdsSignInToOneAccount) {
  shared_site->sign_in("Case.Folded@Example.com", "pw-one");
  const std::string again = shared_site->sign_in("CASE.FOLDED@EXAMPLE.COM", "pw-one");
  EXPECT_TRUE(session_of(*shared_site, again, "case.folded@example.com"));
  EXPECT_EQ(shared_site->count("SELECT count(*) FROM users WHERE lower(email) = $1", "case.folded@example.com"), 1);

  const Reply wrong = shared_site->post("/login?type=pavona", "email=case.folded%40example.com&password=pw-two");
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(refusal_message(wrong), "Wrong username or password");
  EXPECT_FALSE(AccountTest::set_cookie(wrong, "SID"));
}

TEST_F(OpenSite, OnlyTheFirst55BytesOfAPasswordCount) {
  const std::string fifty_five(55, 'x');
  const Reply too_long =
      shared_site->post("/login?type=pavona", "email=long%40example.com&password=" + fifty_five + "y");
  EXPECT_EQ(too_long.status, 400);
  EXPECT_EQ(message(too_long), "Password cannot be longer than 55 characters");
  EXPECT_EQ(shared_site->count("SELECT count(*) FROM users WHERE email = $1", "long@example.com"), 0);

  shared_site->sign_in("long@example.com", fifty_five);
  const std::string sixty = shared_site->sign_in("long@example.com", fifty_five + "12345");
  EXPECT_TRUE(session_of(*shared_site, sixty, "long@example.com"));
}

struct RefusalCase {
  std::string name;
  std::string query;
  std::string body;
  int status;
  std::string message;
};

class LoginRefusals : public OpenSite, public testing::WithParamInterface<RefusalCase> {};

TEST_P(LoginRefusals, WriteNothing) {
  const RefusalCase& c = GetParam();
  const std::int64_t accounts = shared_site->count("SELECT count(*) FROM users WHERE $1 = $1", "");
  const std::int64_t sessions = shared_site->count("SELECT count(*) FROM session_ids WHERE $1 = $1", "");
  const Reply reply = shared_site->post("/login" + c.query, c.body);
  EXPECT_EQ(reply.status, c.status) << reply.body;
  if (!c.message.empty()) {
    EXPECT_EQ(message(reply), c.message);
  }
  EXPECT_TRUE(AccountTest::set_cookies(reply).empty());
  EXPECT_EQ(shared_site->count("SELECT count(*) FROM users WHERE $1 = $1", ""), accounts);
  EXPECT_EQ(shared_site->count("SELECT count(*) FROM session_ids WHERE $1 = $1", ""), sessions);
}

INSTANTIATE_TEST_SUITE_P(
    Account, LoginRefusals,
    testing::Values(RefusalCase{"OtherType", "?type=other&referer=%2Fprivacy", "email=a%40b&password=p", 302, ""},
                    RefusalCase{"NoUserId", "", "password=p", 401, "User ID is a required field"},
                    RefusalCase{"EmptyUserId", "", "email=&password=p", 401, "User ID is a required field"},
                    RefusalCase{"NoPassword", "", "email=a%40b", 401, "Password is a required field"},
                    RefusalCase{"NulInUserId", "", "email=a%00b&password=p", 400,
                                "The user ID or password contains a character that cannot be used."},
                    RefusalCase{"NulInPassword", "", "email=nul%40example.com&password=p%00q", 400,
                                "The user ID or password contains a character that cannot be used."},
                    RefusalCase{"BrokenUtf8UserId", "", "email=a%C3&password=p", 400,
                                "The user ID or password contains a character that cannot be used."}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// An account without a stored password is no account anybody can sign in to.
TEST_F(OpenSite, AnAccountWithoutPasswordRefusesEveryPassword) {
  shared_site->with_database([](Pavona::Pg::Pool& pool) -> Pavona::Core::Task<void> {
    Pavona::User none;
    none.email = "nopass@example.com";
    none.token = std::string(44, 'n');
    co_await Pavona::Database::Users::insert(pool, none);
    Pavona::User empty = none;
    empty.email = "emptypass@example.com";
    empty.password = "";
    co_await Pavona::Database::Users::insert(pool, empty);
  });
  for (const std::string email : {"nopass@example.com", "emptypass@example.com"}) {
    const Reply reply = shared_site->post("/login?type=pavona", field("email", email) + "&password=anything");
    EXPECT_EQ(reply.status, 401) << email;
    EXPECT_EQ(refusal_message(reply), "Wrong username or password");
  }
}

TEST_F(OpenSite, ACrossSiteSignInIsRefused) {
  for (const std::string headers : {"Sec-Fetch-Site: cross-site\r\n", "Origin: https://evil.example\r\n"}) {
    const Reply reply = shared_site->post("/login?type=pavona", "email=cross%40example.com&password=p", headers);
    EXPECT_EQ(reply.status, 403) << headers;
    EXPECT_EQ(message(reply), "This form was sent from another site and has been refused.");
  }
  EXPECT_EQ(shared_site->count("SELECT count(*) FROM users WHERE email = $1", "cross@example.com"), 0);
  const Reply own = shared_site->post("/login?type=pavona&referer=%2F", "email=cross%40example.com&password=p",
                                      "Origin: http://localhost\r\nSec-Fetch-Site: same-origin\r\n");
  EXPECT_EQ(own.status, 302) << own.body;
}

// The visitor's preferences move into a new account, and the cookie that held them goes; an
// existing account keeps its own.
TEST_F(OpenSite, AVisitorsPreferencesMoveIntoANewAccount) {
  const std::string prefs = Percent::form_encode(R"({"dark_mode":"dark","locale":"ja","max_results":7})");
  const std::string cookie = "Cookie: PREFS=" + prefs + "\r\n";
  const Reply registered = shared_site->post("/login?type=pavona", "email=visitor%40example.com&password=p", cookie);
  ASSERT_EQ(registered.status, 302) << registered.body;
  const std::optional<AccountTest::SetCookie> expired = AccountTest::set_cookie(registered, "PREFS");
  ASSERT_TRUE(expired);
  EXPECT_EQ(expired->attribute("expires"), "Mon, 01 Jan 1990 00:00:00 GMT");
  const boost::json::object stored = Json::parse_object(
      shared_site->text("SELECT preferences FROM users WHERE email = $1", "visitor@example.com").value_or("{}"));
  EXPECT_EQ(stored.at("dark_mode").as_string(), "dark");
  EXPECT_EQ(stored.at("locale").as_string(), "ja");
  EXPECT_EQ(stored.at("max_results").as_int64(), 7);

  const std::string other = Percent::form_encode(R"({"dark_mode":"light","locale":"es"})");
  const Reply signed_in = shared_site->post("/login?type=pavona", "email=visitor%40example.com&password=p",
                                            "Cookie: PREFS=" + other + "\r\n");
  ASSERT_EQ(signed_in.status, 302);
  EXPECT_TRUE(AccountTest::set_cookie(signed_in, "PREFS"));
  EXPECT_EQ(
      Json::parse_object(
          shared_site->text("SELECT preferences FROM users WHERE email = $1", "visitor@example.com").value_or("{}"))
          .at("locale")
          .as_string(),
      "ja");
}

struct DomainCase {
  std::string name;
  std::string headers;
  std::string domain;
};

class CookieDomains : public OpenSite, public testing::WithParamInterface<DomainCase> {};

TEST_P(CookieDomains, FollowTheForwardedHostOnlyAmongTheAlternatives) {
  const Reply reply =
      shared_site->post("/login?type=pavona", "email=domains%40example.com&password=p", GetParam().headers);
  ASSERT_EQ(reply.status, 302);
  EXPECT_EQ(AccountTest::set_cookie(reply, "SID")->attribute("domain"), GetParam().domain);
}

INSTANTIATE_TEST_SUITE_P(Account, CookieDomains,
                         testing::Values(DomainCase{"Alternative", "X-Forwarded-Host: alt.example\r\n", "alt.example"},
                                         DomainCase{"Other", "X-Forwarded-Host: evil.example\r\n", "example.org"},
                                         DomainCase{"None", "", "example.org"}),
                         [](const testing::TestParamInfo<DomainCase>& info) { return info.param.name; });

// Signing out ends the one session and expires every cookie sent, without Domain or Path.
TEST_F(OpenSite, SignOutDeletesOnlyItsOwnSession) {
  const std::string first = shared_site->sign_in("leaver@example.com", "pw");
  const std::string second = shared_site->sign_in("leaver@example.com", "pw");
  const std::string token = shared_site->form_token("/privacy", "/signout", first);
  ASSERT_FALSE(token.empty());

  const std::string cookies = "Cookie: SID=" + first + "; PREFS=%7B%7D\r\n";
  const Reply missing = shared_site->post("/signout?referer=%2Fprivacy", "", cookies);
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(message(missing), "The form's security token is missing. Please reload the page and try again.");
  const Reply crossed = shared_site->post("/signout?referer=%2Fprivacy", field("csrf_token", token),
                                          cookies + "Sec-Fetch-Site: cross-site\r\n");
  EXPECT_EQ(crossed.status, 403);
  EXPECT_TRUE(session_of(*shared_site, first, "leaver@example.com"));

  const Reply reply = shared_site->post("/signout?referer=%2Fprivacy", field("csrf_token", token), cookies);
  ASSERT_EQ(reply.status, 302) << reply.body;
  EXPECT_EQ(reply.header("Location"), "/privacy");
  const std::vector<AccountTest::SetCookie> expired = AccountTest::set_cookies(reply);
  ASSERT_EQ(expired.size(), 2u);
  for (const AccountTest::SetCookie& cookie : expired) {
    EXPECT_EQ(cookie.attributes.size(), 1u) << cookie.name;
    EXPECT_EQ(cookie.attributes.at("expires"), "Mon, 01 Jan 1990 00:00:00 GMT");
  }
  EXPECT_FALSE(session_of(*shared_site, first, "leaver@example.com"));
  EXPECT_FALSE(signed_in_page(*shared_site, first));
  EXPECT_TRUE(signed_in_page(*shared_site, second));

  const Reply anonymous = shared_site->post("/signout?referer=%2Fprivacy", "csrf_token=x");
  EXPECT_EQ(anonymous.status, 302);
  EXPECT_TRUE(AccountTest::set_cookies(anonymous).empty());
}

struct LadderCase {
  std::string name;
  std::string body;  // after the form token
  int status;
  std::string message;
};

class PasswordLadder : public OpenSite, public testing::WithParamInterface<LadderCase> {};

// Each step of the change-password checks refuses alone and changes nothing.
TEST_P(PasswordLadder, RefusesEachStepAndChangesNothing) {
  const std::string email = "ladder-" + GetParam().name + "@example.com";
  const std::string sid = shared_site->sign_in(email, "old-password");
  const std::string before = stored_password(*shared_site, email);
  const std::string token = shared_site->form_token("/change_password", "/change_password", sid);
  const Reply reply = shared_site->post("/change_password?referer=%2Fprivacy",
                                        field("csrf_token", token) + GetParam().body, sid_cookie(sid));
  EXPECT_EQ(reply.status, GetParam().status) << reply.body;
  // The refusal, then the way back to the form.
  const auto page = AccountTest::page(reply);
  EXPECT_EQ(page.xpath_string("normalize-space((//div[@id='contents']/div[@class='h-box'][last()]//p)[1])"),
            GetParam().message);
  EXPECT_FALSE(page.xpath_nodes("//div[@id='contents']//p/a[starts-with(@href, '/change_password')]").empty())
      << reply.body;
  EXPECT_EQ(stored_password(*shared_site, email), before);
}

INSTANTIATE_TEST_SUITE_P(
    Account, PasswordLadder,
    testing::Values(
        LadderCase{"NoCurrent", "&new_password[0]=n&new_password[1]=n", 401, "Password is a required field"},
        LadderCase{"OneNew", "&password=old-password&new_password[0]=n", 400, "New passwords must match"},
        LadderCase{"Differ", "&password=old-password&new_password[0]=n&new_password[1]=m", 400,
                   "New passwords must match"},
        LadderCase{"Empty", "&password=old-password&new_password[0]=&new_password[1]=", 401,
                   "Password cannot be empty"},
        LadderCase{"TooLong",
                   "&password=old-password&new_password[0]=" + std::string(56, 'n') +
                       "&new_password[1]=" + std::string(56, 'n'),
                   400, "Password cannot be longer than 55 characters"},
        LadderCase{"Nul", "&password=old-password&new_password[0]=a%00b&new_password[1]=a%00b", 400,
                   "The user ID or password contains a character that cannot be used."},
        LadderCase{"WrongCurrent", "&password=not-it&new_password[0]=n&new_password[1]=n", 401, "Incorrect password"}),
    [](const testing::TestParamInfo<LadderCase>& info) { return info.param.name; });

TEST_F(OpenSite, ATokenOfAnotherFormIsOutOfScope) {
  const std::string sid = shared_site->sign_in("scope@example.com", "pw");
  const std::string token = shared_site->form_token("/delete_account", "/delete_account", sid);
  const Reply reply = shared_site->post("/change_password",
                                        field("csrf_token", token) + "&password=pw&new_password[0]=n&new_password[1]=n",
                                        sid_cookie(sid));
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(message(reply), "The form's security token does not allow this action.");
}

// Three equal new passwords change it; the browser that changed it stays signed in and every
// other session of the account ends.
TEST_F(OpenSite, ThePasswordChangesAndEndsTheOtherSessions) {
  const std::string sid = shared_site->sign_in("changer@example.com", "old-password");
  const std::string other = shared_site->sign_in("changer@example.com", "old-password");
  // The other session in use, as the server keeps it between requests.
  EXPECT_TRUE(signed_in_page(*shared_site, other));
  const Reply page = shared_site->get("/change_password?referer=%2Fprivacy", sid_cookie(sid));
  ASSERT_EQ(page.status, 200);
  const Xml::Document doc = AccountTest::page(page);
  EXPECT_EQ(doc.xpath_string("//title"), "Change password - Pavona");
  EXPECT_EQ(doc.xpath_string("//form[contains(@class, 'pure-form-aligned')]/@action"),
            "/change_password?referer=%2Fprivacy");
  const std::string token = AccountTest::form_field(page, "/change_password", "csrf_token");
  const Reply reply = shared_site->post("/change_password?referer=%2Fprivacy",
                                        field("csrf_token", token) +
                                            "&password=old-password&new_password[0]=new-one&new_password[1]=new-one"
                                            "&new_password[2]=new-one&action=change_password",
                                        sid_cookie(sid));
  ASSERT_EQ(reply.status, 302) << reply.body;
  EXPECT_EQ(reply.header("Location"), "/privacy");
  EXPECT_TRUE(Pavona::Users::password_matches("new-one", stored_password(*shared_site, "changer@example.com")));
  EXPECT_TRUE(signed_in_page(*shared_site, sid));
  EXPECT_FALSE(signed_in_page(*shared_site, other));
  EXPECT_EQ(shared_site->count("SELECT count(*) FROM session_ids WHERE email = $1", "changer@example.com"), 1);
  const Reply old = shared_site->post("/login?type=pavona", "email=changer%40example.com&password=old-password");
  EXPECT_EQ(old.status, 401);
  shared_site->sign_in("changer@example.com", "new-one");
}

TEST_F(OpenSite, TheMaintenancePagesSendAVisitorBack) {
  for (const std::string path : {"/change_password", "/delete_account", "/clear_watch_history"}) {
    const Reply page = shared_site->get(path + "?referer=%2Fprivacy");
    EXPECT_EQ(page.status, 302) << path;
    EXPECT_EQ(page.header("Location"), "/privacy") << path;
    const Reply action = shared_site->post(path, "csrf_token=x");
    EXPECT_EQ(action.status, 302) << path;
    EXPECT_EQ(action.header("Location"), "/") << path;
  }
}

// Deleting the account signs out every browser and frees its id.
TEST_F(OpenSite, ADeletedAccountsIdCanBeRegisteredAgain) {
  const std::string email = "deleted@example.com";
  const std::string sid = shared_site->sign_in(email, "first");
  const std::string elsewhere = shared_site->sign_in(email, "first");
  const Reply page = shared_site->get("/delete_account?referer=%2Fprivacy", sid_cookie(sid));
  ASSERT_EQ(page.status, 200);
  const Xml::Document doc = AccountTest::page(page);
  EXPECT_EQ(doc.xpath_string("//title"), "Delete account - Pavona");
  EXPECT_EQ(doc.xpath_string("normalize-space(//legend)"), "Delete account?");
  EXPECT_EQ(doc.xpath_string("//a[normalize-space(.)='No']/@href"), "/privacy");
  const std::string token = AccountTest::form_field(page, "/delete_account", "csrf_token");

  const Reply reply = shared_site->post("/delete_account?referer=%2Fprivacy",
                                        field("csrf_token", token) + "&submit=delete_account", sid_cookie(sid));
  ASSERT_EQ(reply.status, 302) << reply.body;
  EXPECT_EQ(AccountTest::set_cookie(reply, "SID")->attributes.at("expires"), "Mon, 01 Jan 1990 00:00:00 GMT");
  EXPECT_EQ(shared_site->count("SELECT count(*) FROM users WHERE email = $1", email), 0);
  EXPECT_EQ(shared_site->count("SELECT count(*) FROM session_ids WHERE email = $1", email), 0);
  EXPECT_FALSE(view_exists(*shared_site, email));
  EXPECT_FALSE(signed_in_page(*shared_site, elsewhere));

  const std::string again = shared_site->sign_in(email, "second");
  EXPECT_TRUE(session_of(*shared_site, again, email));
  EXPECT_TRUE(view_exists(*shared_site, email));
  EXPECT_TRUE(Pavona::Users::password_matches("second", stored_password(*shared_site, email)));
}

TEST_F(OpenSite, ClearingTheHistoryKeepsTheRest) {
  const std::string email = "history@example.com";
  const std::string sid = shared_site->sign_in(email, "pw");
  shared_site->with_database([&](Pavona::Pg::Pool& pool) -> Pavona::Core::Task<void> {
    co_await pool.exec(
        "UPDATE users SET watched = '{a,b}', subscriptions = '{UCx}', "
        "preferences = '{\"locale\":\"es\"}' WHERE email = $1",
        email);
  });
  const std::string token = shared_site->form_token("/clear_watch_history", "/clear_watch_history", sid);
  const Reply reply =
      shared_site->post("/clear_watch_history?referer=%2Fprivacy", field("csrf_token", token), sid_cookie(sid));
  ASSERT_EQ(reply.status, 302) << reply.body;
  EXPECT_EQ(reply.header("Location"), "/privacy");
  EXPECT_EQ(shared_site->text("SELECT watched::text FROM users WHERE email = $1", email), "{}");
  EXPECT_EQ(shared_site->text("SELECT subscriptions::text FROM users WHERE email = $1", email), "{UCx}");
  EXPECT_EQ(shared_site->text("SELECT preferences FROM users WHERE email = $1", email), "{\"locale\":\"es\"}");
  EXPECT_TRUE(signed_in_page(*shared_site, sid));
}

// --- the captcha ---------------------------------------------------------------------------

class CaptchaSite : public testing::Test {
 protected:
  static void SetUpTestSuite() { shared_site = new Site(); }
  static void TearDownTestSuite() { delete shared_site; }
  static Site* shared_site;
};

Site* CaptchaSite::shared_site = nullptr;

// The time the clock of `token` shows, found as any reader of the clock finds it: among the
// 1728 times it can show, the one whose digest the token carries.
std::string solved(const std::string& token) {
  const std::string digest(Json::parse_object(token).at("session").as_string());
  for (int hour = 0; hour < 12; ++hour)
    for (int minute = 0; minute < 12; ++minute)
      for (int second = 0; second < 12; ++second) {
        std::string answer = Pavona::Users::Captcha::answer_text({hour, minute, second});
        if (Pavona::Users::Captcha::answer_digest(answer, AccountTest::kKey) == digest) return answer;
      }
  return {};
}

TEST_F(CaptchaSite, ANewAccountAnswersTheClockOnce) {
  const Reply question =
      shared_site->post("/login?referer=%2Fprivacy&type=pavona", "email=Clock%40Example.com&password=a%26%22b");
  ASSERT_EQ(question.status, 200) << question.body;
  EXPECT_EQ(question.header("Cache-Control"), "no-store");
  const Xml::Document doc = AccountTest::page(question);
  EXPECT_EQ(doc.xpath_string("//form[@method='post']/@action"), "/login?referer=%2Fprivacy&type=pavona");
  EXPECT_EQ(doc.xpath_string("//input[@name='email']/@value"), "clock@example.com");
  EXPECT_EQ(doc.xpath_string("//input[@name='password']/@type"), "hidden");
  EXPECT_EQ(doc.xpath_string("//input[@name='password']/@value"), "a&\"b");
  const std::string src = doc.xpath_string("//img[@style='width:50%']/@src");
  ASSERT_TRUE(src.starts_with("data:image/png;base64,"));
  const std::string png = Quillon::base64_decode(src.substr(22));
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  const auto be32 = [&png](std::size_t at) {
    return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  EXPECT_EQ(be32(16), 400u);
  EXPECT_EQ(be32(20), 400u);
  const std::string token = doc.xpath_string("//input[@name='token[0]']/@value");
  const std::string answer = solved(token);
  ASSERT_FALSE(answer.empty()) << token;
  EXPECT_EQ(shared_site->count("SELECT count(*) FROM users WHERE email = $1", "clock@example.com"), 0);

  // The hour may be written with a leading zero.
  const std::string body = "email=clock%40example.com&password=a%26%22b&token%5B0%5D=" + Percent::form_encode(token) +
                           "&answer=" + Percent::form_encode("0" + answer);
  const Reply registered = shared_site->post("/login?referer=%2Fprivacy&type=pavona", body);
  ASSERT_EQ(registered.status, 302) << registered.body;
  EXPECT_TRUE(AccountTest::set_cookie(registered, "SID"));
  EXPECT_TRUE(Pavona::Users::password_matches("a&\"b", stored_password(*shared_site, "clock@example.com")));

  // The same answer and token again, for another new account: the token was used.
  const Reply replayed = shared_site->post(
      "/login?type=pavona", "email=replay%40example.com&password=p&token%5B0%5D=" + Percent::form_encode(token) +
                                "&answer=" + Percent::form_encode(answer));
  EXPECT_EQ(replayed.status, 400);
  EXPECT_EQ(refusal_message(replayed), "Erroneous CAPTCHA");
  EXPECT_EQ(shared_site->count("SELECT count(*) FROM users WHERE email = $1", "replay@example.com"), 0);
}

TEST_F(CaptchaSite, AWrongOrMissingAnswerRegistersNothing) {
  const Reply question = shared_site->post("/login?type=pavona", "email=wrong%40example.com&password=p");
  const std::string token = AccountTest::page(question).xpath_string("//input[@name='token[0]']/@value");
  std::string wrong = solved(token);
  wrong[0] = wrong[0] == '1' ? '2' : '1';
  const Reply refused = shared_site->post("/login?type=pavona", "email=wrong%40example.com&password=p&token%5B0%5D=" +
                                                                    Percent::form_encode(token) + "&answer=" + wrong);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refusal_message(refused), "Erroneous CAPTCHA");
  // The wrong answer used the token up: the right one no longer opens it.
  const Reply retried = shared_site->post(
      "/login?type=pavona",
      "email=wrong%40example.com&password=p&token%5B0%5D=" + Percent::form_encode(token) + "&answer=" + solved(token));
  EXPECT_EQ(retried.status, 400);
  EXPECT_EQ(refusal_message(retried), "Erroneous CAPTCHA");
  const Reply tokenless =
      shared_site->post("/login?type=pavona", "email=wrong%40example.com&password=p&answer=1%3A00%3A00");
  EXPECT_EQ(tokenless.status, 400);
  EXPECT_EQ(message(tokenless), "The form's security token is missing. Please reload the page and try again.");
  EXPECT_EQ(shared_site->count("SELECT count(*) FROM users WHERE email = $1", "wrong@example.com"), 0);
}

// The question of a new account from `site`: its picture and token.
std::pair<std::string, std::string> question(const Site& site, const std::string& email, Reply* reply = nullptr) {
  const Reply asked = site.post("/login?type=pavona", "email=" + Percent::form_encode(email) + "&password=p");
  if (reply) *reply = asked;
  if (asked.status != 200) return {};
  const Xml::Document doc = AccountTest::page(asked);
  return {doc.xpath_string("//img[@style='width:50%']/@src"), doc.xpath_string("//input[@name='token[0]']/@value")};
}

// One address gets a picture of its own for every question, no two alike, and a bounded number
// of them, and makes a bounded number of accounts, within a window: past either it is refused
// and told when its window ends, in its language.
TEST(CaptchaBounds, AnAddressAsksAndRegistersWithinItsWindowOnly) {
  constexpr int kQuestions = 60;
  constexpr int kRegistrations = 10;
  const Site site;
  std::set<std::string> pictures;
  int asked = 0;
  for (int i = 0; i <= kRegistrations; ++i) {
    const std::string email = "bounded" + std::to_string(i) + "@example.com";
    const auto [picture, token] = question(site, email);
    ++asked;
    ASSERT_FALSE(token.empty()) << i;
    EXPECT_TRUE(pictures.insert(picture).second) << "question " << asked << " repeats a picture";
    const Reply answered =
        site.post("/login?type=pavona", "email=" + Percent::form_encode(email) + "&password=p&token%5B0%5D=" +
                                            Percent::form_encode(token) + "&answer=" + solved(token));
    if (i < kRegistrations) {
      EXPECT_EQ(answered.status, 302) << i << answered.body;
      continue;
    }
    EXPECT_EQ(answered.status, 429) << answered.body;
    EXPECT_GE(std::atoi(answered.header("Retry-After").value_or("0").c_str()), 500);
    EXPECT_EQ(message(answered), "Too many registration attempts from this address. Please try again later.");
    EXPECT_EQ(site.count("SELECT count(*) FROM users WHERE email = $1", email), 0);
  }
  for (; asked < kQuestions; ++asked) {
    const auto [picture, token] = question(site, "more@example.com");
    ASSERT_FALSE(token.empty()) << asked;
    EXPECT_TRUE(pictures.insert(picture).second) << "question " << asked + 1 << " repeats a picture";
  }
  Reply refused;
  question(site, "more@example.com", &refused);
  EXPECT_EQ(refused.status, 429);
  EXPECT_GE(std::atoi(refused.header("Retry-After").value_or("0").c_str()), 500);
  const Reply in_german = site.post("/login?type=pavona&hl=de", "email=more%40example.com&password=p");
  EXPECT_EQ(in_german.status, 429);
  EXPECT_EQ(message(in_german),
            "Zu viele Registrierungsversuche von dieser Adresse. Bitte versuchen Sie es später erneut.");
}

// --- the cost of guessing ------------------------------------------------------------------------

// A reply read off a socket: its status (-1 for none), its Retry-After ("" for none), whether the
// server closes the connection after it, and its body.
struct RawReply {
  int status = -1;
  std::string retry_after;
  bool closes = true;
  std::string content_type;
  std::string body;
};

// A connection of its own from the loopback address `source`, as a client of another computer
// holds one, so that many wait at the server at once: requests out, replies in, each read to its
// Content-Length.
class RawConnection {
 public:
  explicit RawConnection(int port, const std::string& source = "127.0.0.1") {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) return;
    const timeval limit{60, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  ~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
  }

  bool open() const { return fd_ >= 0; }

  // Sends `request` and reads its reply.
  RawReply ask(const std::string& request) {
    RawReply out;
    if (fd_ < 0) return out;
    for (std::size_t sent = 0; sent < request.size();) {
      const ssize_t n = ::send(fd_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return out;
      sent += static_cast<std::size_t>(n);
    }
    std::size_t head_end;
    while ((head_end = buffer_.find("\r\n\r\n")) == std::string::npos)
      if (!more()) return out;
    const std::string head = buffer_.substr(0, head_end + 2);
    if (head.size() < 12) return out;
    const auto field = [&head](const std::string& name) -> std::optional<std::string> {
      const std::size_t at = head.find("\r\n" + name + ": ");
      if (at == std::string::npos) return std::nullopt;
      const std::size_t from = at + name.size() + 4;
      return head.substr(from, head.find("\r\n", from) - from);
    };
    const std::size_t length = std::stoul(field("Content-Length").value_or("0"));
    while (buffer_.size() < head_end + 4 + length)
      if (!more()) return out;
    out.status = std::stoi(head.substr(9, 3));
    out.retry_after = field("Retry-After").value_or("");
    out.closes = field("Connection").value_or("") == "close";
    out.content_type = field("Content-Type").value_or("");
    out.body = buffer_.substr(head_end + 4, length);
    buffer_.erase(0, head_end + 4 + length);
    return out;
  }

 private:
  bool more() {
    char chunk[4096];
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  int fd_ = -1;
  std::string buffer_;
};

std::string login_request(const std::string& body, bool keep_alive = false) {
  return "POST /login?type=pavona HTTP/1.1\r\nHost: localhost\r\n"
         "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
         std::to_string(body.size()) + (keep_alive ? "\r\n\r\n" : "\r\nConnection: close\r\n\r\n") + body;
}

// A sign-in on a connection of its own from `source`.
RawReply raw_sign_in(int port, const std::string& body, const std::string& source = "127.0.0.1") {
  RawConnection connection(port, source);
  return connection.ask(login_request(body));
}

// An account of the site with its password.
void add_account(const Site& site, const std::string& email, const std::string& password) {
  site.with_database([&](Pavona::Pg::Pool& pool) -> Pavona::Core::Task<void> {
    Pavona::User user;
    user.email = email;
    user.password = Pavona::Users::hash_password(password);
    user.token = std::string(44, 't') + email;
    co_await Pavona::Database::Users::insert(pool, user);
  });
}

// Three hundred connections guess at one account together: one guess at a time is checked,
// the others are refused and told when to come back, rather than each waiting for a check of
// its own; the loop meanwhile answers every other request. The right password after
// them still signs in, and where no account can be made an unknown account is answered as a
// wrong password is.
TEST(SignInCost, GuessesSentTogetherAreRefusedWhileOneIsChecked) {
  constexpr int kGuesses = 300;
  const Site members("registration_enabled: false\ncaptcha_enabled: false\n");
  members.with_database([](Pavona::Pg::Pool& pool) -> Pavona::Core::Task<void> {
    Pavona::User user;
    user.email = "guarded@example.com";
    user.password = Pavona::Users::hash_password("the-right-one");
    user.token = std::string(44, 'g');
    co_await Pavona::Database::Users::insert(pool, user);
  });
  const int port = members.server().port();
  std::vector<RawReply> replies(kGuesses);
  std::vector<std::thread> guesses;
  guesses.reserve(kGuesses);
  for (int i = 0; i < kGuesses; ++i)
    guesses.emplace_back(
        [&, i] { replies[i] = raw_sign_in(port, "email=guarded%40example.com&password=guess" + std::to_string(i)); });
  const Reply page = members.get("/privacy");
  EXPECT_EQ(page.status, 200);
  for (std::thread& guess : guesses) guess.join();
  int checked = 0;
  int refused = 0;
  for (const RawReply& reply : replies) {
    if (reply.status == 401) ++checked;
    if (reply.status != 429) continue;
    ++refused;
    EXPECT_GE(std::atoi(reply.retry_after.c_str()), 1) << reply.retry_after;
  }
  EXPECT_EQ(checked + refused, kGuesses);
  // Guesses that come after one has ended are checked in turn; most come while one is.
  EXPECT_GE(checked, 1);
  EXPECT_LE(checked, kGuesses / 10);

  const Reply unknown = members.post("/login?type=pavona", "email=nobody%40example.com&password=guess");
  EXPECT_EQ(unknown.status, 401);
  EXPECT_EQ(refusal_message(unknown), "Wrong username or password");
  const Reply right =
      members.post("/login?type=pavona&referer=%2Fprivacy", "email=guarded%40example.com&password=the-right-one");
  EXPECT_EQ(right.status, 302) << right.body;
  EXPECT_TRUE(AccountTest::set_cookie(right, "SID"));
}

// Two hundred connections guess at one account for seconds, each sending its next guess as soon
// as it has an answer: a refused guess is answered only after a second or more, once the guess
// being checked is likely over, so that the refusals do not come back at the loop's full speed.
// Their Retry-After still asks for a second at least, and the right password signs in after.
TEST(SignInCost, ARefusedGuessIsAnsweredOnlyOnceTheCheckedOneIsLikelyOver) {
  constexpr int kGuessers = 200;
  constexpr auto kFlood = std::chrono::seconds(3);
  const Site members("registration_enabled: false\ncaptcha_enabled: false\n");
  members.with_database([](Pavona::Pg::Pool& pool) -> Pavona::Core::Task<void> {
    Pavona::User user;
    user.email = "flooded@example.com";
    user.password = Pavona::Users::hash_password("the-right-one");
    user.token = std::string(44, 'f');
    co_await Pavona::Database::Users::insert(pool, user);
  });
  const int port = members.server().port();
  struct Guess {
    RawReply reply;
    std::chrono::steady_clock::duration took;
  };
  std::vector<std::vector<Guess>> guesses(kGuessers);
  std::vector<std::thread> guessers;
  guessers.reserve(kGuessers);
  const auto end = std::chrono::steady_clock::now() + kFlood;
  for (int i = 0; i < kGuessers; ++i)
    guessers.emplace_back([&, i] {
      for (int n = 0; std::chrono::steady_clock::now() < end; ++n) {
        const auto sent = std::chrono::steady_clock::now();
        const RawReply reply = raw_sign_in(
            port, "email=flooded%40example.com&password=guess" + std::to_string(i) + "-" + std::to_string(n));
        guesses[i].push_back({reply, std::chrono::steady_clock::now() - sent});
      }
    });
  for (std::thread& guesser : guessers) guesser.join();
  int checked = 0;
  int refused = 0;
  int refused_soon = 0;
  for (const std::vector<Guess>& sent : guesses) {
    for (const Guess& guess : sent) {
      if (guess.reply.status == 401) ++checked;
      if (guess.reply.status != 429) continue;
      ++refused;
      if (guess.took < std::chrono::seconds(1)) ++refused_soon;
      EXPECT_GE(std::atoi(guess.reply.retry_after.c_str()), 1) << guess.reply.retry_after;
    }
  }
  EXPECT_GE(checked, 1);
  EXPECT_GE(refused, kGuessers);
  EXPECT_EQ(refused_soon, 0) << "of " << refused << " refusals";

  const Reply right =
      members.post("/login?type=pavona&referer=%2Fprivacy", "email=flooded%40example.com&password=the-right-one");
  EXPECT_EQ(right.status, 302) << right.body;
  EXPECT_TRUE(AccountTest::set_cookie(right, "SID"));
}

// Two hundred connections guess at one account from one address, each sending its next guess as
// soon as it has an answer. They are the guesser's cost alone: the account's owner, signing in
// from another address meanwhile, waits for the turn under way and signs in, and so does another
// account signing in from the guesser's own address (a shared network), each within a turn of
// the guesser's and its own wait.
TEST(SignInCost, AGuesserLocksOutNeitherTheOwnerNorItsNeighbours) {
  using namespace std::chrono_literals;
  constexpr int kGuessers = 200;
  const Site members("registration_enabled: false\ncaptcha_enabled: false\n");
  add_account(members, "owned@example.com", "the-owners-password");
  add_account(members, "neighbour@example.com", "the-neighbours-password");
  const int port = members.server().port();
  std::atomic<bool> stop = false;
  std::atomic<int> checked = 0;
  std::vector<std::thread> guessers;
  guessers.reserve(kGuessers);
  for (int i = 0; i < kGuessers; ++i)
    guessers.emplace_back([&, i] {
      for (int n = 0; !stop; ++n) {
        const std::string guess = "guess" + std::to_string(i) + "-" + std::to_string(n);
        if (raw_sign_in(port, "email=owned%40example.com&password=" + guess, "127.0.0.2").status == 401) ++checked;
      }
    });
  std::this_thread::sleep_for(1s);
  struct Timed {
    RawReply reply;
    std::chrono::steady_clock::duration took;
  };
  const auto sign_in = [port](const std::string& body, const std::string& source) {
    const auto sent = std::chrono::steady_clock::now();
    RawReply reply = raw_sign_in(port, body, source);
    return Timed{std::move(reply), std::chrono::steady_clock::now() - sent};
  };
  const Timed owner = sign_in("email=owned%40example.com&password=the-owners-password", "127.0.0.3");
  const Timed neighbour = sign_in("email=neighbour%40example.com&password=the-neighbours-password", "127.0.0.2");
  stop = true;
  for (std::thread& guesser : guessers) guesser.join();
  EXPECT_EQ(owner.reply.status, 302) << owner.reply.body.substr(0, 2000);
  EXPECT_EQ(neighbour.reply.status, 302) << neighbour.reply.body.substr(0, 2000);
  const auto bound = 2 * Pavona::Users::kThrottleBound + 5s;
  EXPECT_LT(owner.took, bound);
  EXPECT_LT(neighbour.took, bound);
  EXPECT_GE(checked.load(), 1);
}

// More guessing connections than the server has places for, each keeping its connection open
// and sending its next guess as soon as it has an answer: a refusal held before its answer gives
// its place up to a new client first, so new clients are answered at once, as behind clients
// that send plain requests, and each guesser closed for them is still told to come back.
TEST(SignInCost, HeldRefusalsGiveUpTheirPlacesToNewClients) {
  using namespace std::chrono_literals;
  constexpr int kGuessers = 96;
  constexpr int kProbes = 10;
  const Site members("registration_enabled: false\ncaptcha_enabled: false\nmax_connections: 64\n");
  add_account(members, "crowded@example.com", "the-right-one");
  const int port = members.server().port();
  std::atomic<bool> stop = false;
  std::atomic<int> told_to_come_back = 0;
  std::vector<std::thread> guessers;
  guessers.reserve(kGuessers);
  for (int i = 0; i < kGuessers; ++i)
    guessers.emplace_back([&, i] {
      for (int n = 0; !stop;) {
        RawConnection connection(port, "127.0.0.2");
        while (!stop && connection.open()) {
          const std::string guess = "guess" + std::to_string(i) + "-" + std::to_string(n++);
          const RawReply reply = connection.ask(login_request("email=crowded%40example.com&password=" + guess, true));
          if (reply.status == 429 && !reply.retry_after.empty()) ++told_to_come_back;
          if (reply.status < 0 || reply.closes) break;
        }
      }
    });
  std::this_thread::sleep_for(2s);
  std::vector<std::chrono::steady_clock::duration> waits;
  for (int i = 0; i < kProbes; ++i) {
    const auto sent = std::chrono::steady_clock::now();
    RawConnection probe(port, "127.0.0.4");
    const RawReply reply = probe.ask("GET /privacy HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(reply.status, 200) << i;
    waits.push_back(std::chrono::steady_clock::now() - sent);
    std::this_thread::sleep_for(100ms);
  }
  stop = true;
  for (std::thread& guesser : guessers) guesser.join();
  for (std::size_t i = 0; i < waits.size(); ++i)
    EXPECT_LT(waits[i], 2s) << "probe " << i << " waited "
                            << std::chrono::duration_cast<std::chrono::milliseconds>(waits[i]).count() << " ms";
  EXPECT_GT(told_to_come_back.load(), 0);
}

// Accounts made without the captcha are bounded per address as with it, and however many
// addresses register at once, hashing their passwords never refuses another user's sign-in.
TEST(Registrations, AreBoundedPerAddressAndNeverCrowdOutSignIns) {
  constexpr int kRegistrations = 10;
  constexpr int kAddresses = 32;
  // Quiet: each refused registration is a line of the server's output, which the test reads
  // only at its end.
  const Site open("captcha_enabled: false\nlog_level: Error\n");
  const int port = open.server().port();
  for (int i = 0; i < kRegistrations; ++i) {
    const RawReply made = raw_sign_in(port, "email=one" + std::to_string(i) + "%40example.com&password=p", "127.0.0.9");
    EXPECT_EQ(made.status, 302) << i;
  }
  const RawReply refused = raw_sign_in(port, "email=one-more%40example.com&password=p", "127.0.0.9");
  EXPECT_EQ(refused.status, 429);
  EXPECT_GE(std::atoi(refused.retry_after.c_str()), 1);
  EXPECT_EQ(open.count("SELECT count(*) FROM users WHERE email = $1", "one-more@example.com"), 0);

  add_account(open, "member@example.com", "the-members-password");
  std::atomic<bool> stop = false;
  std::vector<std::thread> registrations;
  registrations.reserve(kAddresses);
  for (int i = 0; i < kAddresses; ++i)
    registrations.emplace_back([&, i] {
      const std::string source = "127.0.2." + std::to_string(i + 1);
      for (int n = 0; n < kRegistrations && !stop; ++n)
        raw_sign_in(port, "email=r" + std::to_string(i) + "-" + std::to_string(n) + "%40example.com&password=p",
                    source);
    });
  std::vector<int> sign_ins;
  sign_ins.reserve(10);
  for (int k = 0; k < 10; ++k)
    sign_ins.push_back(raw_sign_in(port, "email=member%40example.com&password=the-members-password",
                                   "127.0.3." + std::to_string(k + 1))
                           .status);
  stop = true;
  for (std::thread& registration : registrations) registration.join();
  EXPECT_EQ(sign_ins, std::vector<int>(10, 302));
}

// --- the database out of reach ----------------------------------------------------------------

// The server's database refuses new sessions and its open ones are cut, as when PostgreSQL
// stops; it takes them again when this ends.
class DatabaseAway {
 public:
  explicit DatabaseAway(const Site& site) : name_(site.server().database().name()) { allow(false); }
  ~DatabaseAway() { allow(true); }

 private:
  void allow(bool allowed) const {
    TestSupport::run([&]() -> Pavona::Core::Task<void> {
      Pavona::Pg::Pool admin = co_await Pavona::Pg::Pool::open(TestSupport::pg_cluster().url());
      co_await admin.exec("ALTER DATABASE \"" + name_ + "\" ALLOW_CONNECTIONS " + (allowed ? "true" : "false"));
      if (allowed) co_return;
      co_await admin.query("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = $1", name_);
      // The backends end after the call returns; until they have, a server's connection may still
      // answer, or fail only once the database is back. Waited for, the outage is what it says.
      for (int tries = 0; tries < 500; ++tries) {
        const Pavona::Pg::Result left =
            co_await admin.query("SELECT count(*) FROM pg_stat_activity WHERE datname = $1", name_);
        if (left.one().get<std::int64_t>(0) == 0) break;
        co_await Pavona::Core::sleep(std::chrono::milliseconds(20));
      }
    });
  }
  std::string name_;
};

struct OutageCase {
  std::string name;
  std::string target;
  std::string content_type;
};

class DatabaseOutage : public OpenSite, public testing::WithParamInterface<OutageCase> {};

// A signed-in request needs the database from its first step: it is asked to come back, not
// shown a crash or told that it is not signed in.
TEST_P(DatabaseOutage, AnswersServiceUnavailableWithRetryAfter) {
  const std::string sid = shared_site->sign_in("outage-" + GetParam().name + "@example.com", "pw");
  Reply reply;
  {
    const DatabaseAway away(*shared_site);
    reply = shared_site->get(GetParam().target, sid_cookie(sid));
  }
  EXPECT_EQ(reply.status, 503) << reply.body;
  EXPECT_EQ(reply.header("Retry-After"), "5");
  EXPECT_TRUE(reply.header("Content-Type").value_or("").starts_with(GetParam().content_type));
  if (GetParam().content_type == "text/html") {
    EXPECT_EQ(message(reply), "The server cannot reach its database just now. Please try again in a moment.");
    // The visitor is most likely signed in: the page offers no sign-in.
    EXPECT_TRUE(AccountTest::page(reply).xpath_nodes("//a[starts-with(@href, '/login')]").empty()) << reply.body;
  } else {
    EXPECT_EQ(Json::parse_object(reply.body).at("error").as_string(), "Service Unavailable");
  }
  // Back again, the session still holds.
  EXPECT_TRUE(signed_in_page(*shared_site, sid));
}

INSTANTIATE_TEST_SUITE_P(Requests, DatabaseOutage,
                         testing::Values(OutageCase{"page", "/feed/subscriptions", "text/html"},
                                         OutageCase{"api", "/api/v1/auth/preferences", "application/json"}),
                         [](const testing::TestParamInfo<OutageCase>& info) { return info.param.name; });

// Four hundred requests at once while the database is away, many more than its pool has
// connections for: every one is asked to come back (503 with Retry-After), under /api/v1 in
// JSON, also those that ran out of time waiting for a connection of the pool; none is the crash
// page or a refused credential.
TEST_F(OpenSite, EveryRequestOfACrowdWhileTheDatabaseIsAwayIsAskedToComeBack) {
  constexpr int kRequests = 400;
  const std::string sid = shared_site->sign_in("crowd@example.com", "pw");
  const std::vector<std::string> targets = {"/feed/subscriptions", "/api/v1/stats", "/api/v1/auth/preferences"};
  const int port = shared_site->server().port();
  std::vector<RawReply> replies(kRequests);
  {
    const DatabaseAway away(*shared_site);
    std::vector<std::thread> requests;
    requests.reserve(kRequests);
    for (int i = 0; i < kRequests; ++i)
      requests.emplace_back([&, i] {
        RawConnection connection(port);
        replies[i] = connection.ask("GET " + targets[i % targets.size()] + " HTTP/1.1\r\nHost: localhost\r\n" +
                                    sid_cookie(sid) + "Connection: close\r\n\r\n");
      });
    for (std::thread& request : requests) request.join();
  }
  std::map<std::string, int> answers;
  for (int i = 0; i < kRequests; ++i) {
    const RawReply& reply = replies[i];
    const std::string& target = targets[i % targets.size()];
    const bool api = target.starts_with("/api/");
    const bool asked_back = reply.status == 503 && !reply.retry_after.empty() &&
                            reply.content_type.starts_with(api ? "application/json" : "text/html");
    if (!asked_back) ++answers[target + " " + std::to_string(reply.status) + " " + reply.body.substr(0, 120)];
  }
  EXPECT_TRUE(answers.empty()) << [&] {
    std::string out;
    for (const auto& [answer, count] : answers) out += std::to_string(count) + " x " + answer + "\n";
    return out;
  }();
}

// --- switched off ----------------------------------------------------------------------------

TEST(SwitchedOff, SignInAndRegistrationCanBeDisabled) {
  const Site closed("login_enabled: false\n");
  const Reply page = closed.get("/login");
  EXPECT_EQ(page.status, 400);
  EXPECT_EQ(message(page), "Login has been disabled by administrator.");
  const Reply post = closed.post("/login?type=pavona", "email=a%40b&password=p");
  EXPECT_EQ(post.status, 403);
  EXPECT_EQ(message(post), "Login has been disabled by administrator.");

  const Site members_only("registration_enabled: false\ncaptcha_enabled: false\n");
  const Reply refused = members_only.post("/login?type=pavona", "email=a%40b&password=p");
  // Without registration an unknown account is told as a wrong password is.
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refusal_message(refused), "Wrong username or password");
  EXPECT_EQ(members_only.count("SELECT count(*) FROM users WHERE $1 = $1", ""), 0);
}

}  // namespace
