// The preferences page, its save, the theme switch and the data-control import of the real
// server program, asked by HTTP, against PostgreSQL and the fake platform.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lib/json/parse.hpp"
#include "lib/percent/percent.hpp"
#include "server/base/config/config.hpp"
#include "server/content/transfer/export.hpp"
#include "server/content/transfer/import.hpp"
#include "server/content/users/user.hpp"
#include "server/content/users/users.hpp"
#include "tests/server/content/transfer/newpipe_fixture.hpp"
#include "tests/server/content/transfer/zip_builder.hpp"
#include "tests/server/pages/account/account_site.hpp"
#include "tests/support/fake_platform/fake_platform.hpp"
#include "tests/support/platform_fixtures.hpp"
#include "tests/support/run.hpp"

namespace {

using AccountTest::sid_cookie;
using AccountTest::Site;
using HttpTest::Reply;

// Drives a running server over HTTP and checks its replies, the account rows in PostgreSQL and the
// configuration file it rewrites. The PreferencesSite fixture starts the fake platform and the
// server and signs in an administrator and a user; its tests then fetch pages, post forms with a
// form token and upload files as multipart bodies. Tests of one suite share that server, so a test
// that changes server-wide settings puts them back, and many tests sign in an account of their
// own. The outage test deletes the platform and has to stay the last of its suite.
constexpr const char* kAdmin = "admin@example.com";
// Tests below count on these values: the domain shows up in the cookie, the feed menu on the
// preferences page, and the limits (1048576 bytes, 3 fetches, 2 videos) decide which uploads are
// refused.
constexpr const char* kConfig =
    "captcha_enabled: false\ndomain: \"example.org\"\nadmins: [\"admin@example.com\"]\n"
    "default_user_preferences:\n  dark_mode: \"\"\n  feed_menu: [\"Popular\", \"Trending\"]\n"
    "max_upload_size: 1048576\nimport_fetch_limit: 3\nplaylist_length_limit: 2\n";
// Has to equal max_upload_size in kConfig: the size tests declare one byte more and expect a
// refusal, the others declare exactly this much to stay within it.
constexpr std::size_t kUploadLimit = 1048576;

// Only the value is encoded, so the name has to be one that needs no encoding.
std::string field(std::string_view name, std::string_view value) {
  return std::string(name) + "=" + Percent::form_encode(value);
}

std::size_t count(const Xml::Document& doc, const std::string& xpath) { return doc.xpath_nodes(xpath).size(); }

// The preferences document of a PREFS cookie the reply sets.
boost::json::object prefs_cookie(const Reply& reply) {
  // Without a PREFS cookie the result is an empty object, so a test that goes on to read a member
  // with at() fails by exception. The cookie's value is JSON in form encoding, hence the decoding
  // before the parse.
  const std::optional<AccountTest::SetCookie> cookie = AccountTest::set_cookie(reply, "PREFS");
  if (!cookie) return {};
  return Json::parse_object(Percent::form_decode(cookie->value));
}

// An account that has no row reads as an empty object.
boost::json::object stored_preferences(const Site& site, const std::string& email) {
  return Json::parse_object(site.text("SELECT preferences FROM users WHERE email = $1", email).value_or("{}"));
}

// A form of the saved preferences page, for a visitor: what a browser posts for the page as
// shown, plus `extra` fields.
std::string visitor_form(const std::string& extra) {
  // The brackets of comments[0] and its like are written as %5B and %5D. `extra` is appended as it
  // is and has to be form-encoded already. No checkbox is in the base form, so each one that
  // `extra` does not name is posted as a browser posts an unticked box: not at all.
  return "comments%5B0%5D=youtube&comments%5B1%5D=&captions%5B0%5D=&captions%5B1%5D=&captions%5B2%5D=" +
         (extra.empty() ? std::string() : "&" + extra);
}

// GoogleTest calls the suite's set-up once for each suite, and each parameterised class derived
// from this one is a suite of its own. Each of them therefore starts its own server, and the
// static members hold what belongs to the suite now running.
class PreferencesSite : public testing::Test {
 protected:
  // The platform comes first because the server is started with the environment that the platform
  // hands out. The sign-ins need the running server.
  static void SetUpTestSuite() {
    platform = new TestSupport::FakePlatform();
    site = new Site(kConfig, platform->environment(), true);
    admin_sid = new std::string(site->sign_in(kAdmin, "pw"));
    user_sid = new std::string(site->sign_in("user@example.com", "pw"));
  }
  // The server goes before the platform it asks. After the outage test `platform` is null, and
  // deleting a null pointer does nothing.
  static void TearDownTestSuite() {
    delete site;
    delete platform;
    delete admin_sid;
    delete user_sid;
  }

  // Saves the form as a signed-in account. A fresh token is fetched with the same session first,
  // since the save of an account is answered 400 without one. The address names /privacy as the
  // page to go back to.
  static Reply post_prefs(const std::string& sid, const std::string& body) {
    const std::string token = site->form_token("/preferences", "/preferences", sid);
    return site->post("/preferences?referer=%2Fprivacy", body + "&" + field("csrf_token", token), sid_cookie(sid));
  }

  // Pointers, so that the server and the platform are made when a suite starts and not when the
  // program loads.
  static Site* site;
  static TestSupport::FakePlatform* platform;
  static std::string* admin_sid;
  static std::string* user_sid;
};

Site* PreferencesSite::site = nullptr;
TestSupport::FakePlatform* PreferencesSite::platform = nullptr;
std::string* PreferencesSite::admin_sid = nullptr;
std::string* PreferencesSite::user_sid = nullptr;

// --- the page ---------------------------------------------------------------------------------

struct PageCase {
  // Becomes the last part of the test's name, so it has to be unique in its table and made of
  // letters, digits or underscores. The same holds for the other case types named this way.
  std::string name;
  enum class Who { Visitor, User, Admin } who;
  // In page order; the whole list is compared, so a section too many or out of place fails too.
  std::vector<std::string> legends;
  // How many feed_menu selects the form has: two for a visitor, four for an account.
  std::size_t feed_menus;
  // How many choices the default_home select offers: three for a visitor, five for an account.
  std::size_t home_options;
};

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second testing::Test
// beside the one that PreferencesSite already is.
class PreferencesPageFor : public PreferencesSite, public testing::WithParamInterface<PageCase> {};

TEST_P(PreferencesPageFor, ShowsItsSectionsAndTheFullLists) {
  const PageCase& c = GetParam();
  // A visitor is a request with no session cookie; the two accounts use the sessions the fixture
  // opened.
  const std::string headers = c.who == PageCase::Who::Visitor ? std::string()
                              : c.who == PageCase::Who::User  ? sid_cookie(*user_sid)
                                                              : sid_cookie(*admin_sid);
  const Reply reply = site->get("/preferences?referer=%2Fprivacy", headers);
  ASSERT_EQ(reply.status, 200) << reply.body;
  const Xml::Document doc = AccountTest::page(reply);
  EXPECT_EQ(doc.xpath_string("//title"), "Preferences - Pavona");
  std::vector<std::string> legends;
  for (const Xml::Node& legend : doc.xpath_nodes("//form//legend")) legends.push_back(legend.text());
  EXPECT_EQ(legends, c.legends);
  // The form's action repeats the back target, still encoded, so the later post knows where to
  // return.
  EXPECT_EQ(doc.xpath_string("//form[contains(@class, 'pure-form-aligned')]/@action"),
            "/preferences?referer=%2Fprivacy");
  // These are counts of whole lists. Adding a language, a region or a speed to the server means
  // changing the number here as well.
  EXPECT_EQ(count(doc, "//select[@name='captions[0]']/option"), 131u);
  EXPECT_EQ(count(doc, "//select[starts-with(@name, 'captions[')]"), 3u);
  EXPECT_EQ(count(doc, "//select[@name='region']/option"), 107u);
  EXPECT_EQ(count(doc, "//select[@name='locale']/option"), 55u);
  EXPECT_EQ(count(doc, "//select[@name='speed']/option"), 8u);
  EXPECT_EQ(doc.xpath_string("//select[@name='speed']/option[@selected]"), "1.0");
  EXPECT_EQ(count(doc, "//select[@name='quality_dash']/option"), 12u);
  EXPECT_EQ(count(doc, "//select[starts-with(@name, 'feed_menu[')]"), c.feed_menus);
  EXPECT_EQ(count(doc, "//select[@name='default_home']/option"), c.home_options);
  // The second entry of the feed_menu in kConfig: a request without saved preferences starts from
  // the configured defaults, and index 1 is "Trending".
  EXPECT_EQ(doc.xpath_string("//select[@name='feed_menu[1]']/option[@selected]/@value"), "Trending");
  // A visitor's form has no token, and the visitors' saves further down are accepted without one.
  EXPECT_EQ(count(doc, "//form[contains(@class, 'pure-form-aligned')]//input[@name='csrf_token']"),
            c.who == PageCase::Who::Visitor ? 0u : 1u);
  EXPECT_EQ(count(doc, "//input[@name='show_nick']"), c.who == PageCase::Who::Visitor ? 0u : 1u);
  EXPECT_EQ(count(doc, "//select[@name='default_playlist']"), c.who == PageCase::Who::Visitor ? 0u : 1u);
  // Stands for the administrator's whole section, which a plain user must not be shown.
  EXPECT_EQ(count(doc, "//input[@name='popular_enabled']"), c.who == PageCase::Who::Admin ? 1u : 0u);
  if (c.who != PageCase::Who::Visitor) {
    EXPECT_EQ(doc.xpath_string("//a[starts-with(@href, '/data_control')]/@href"), "/data_control?referer=%2Fprivacy");
    // The eight links of the account's sections; links that carry a data-onclick attribute are
    // left out of the count.
    EXPECT_EQ(count(doc, "//form//div[@class='pure-control-group']/a[not(@data-onclick)]"), 8u);
  }
}

const std::vector<std::string> kVisitorLegends = {"Player preferences", "Visual preferences",
                                                  "Miscellaneous preferences"};

// An account sees the visitor's three sections and its own after them. The administrator's section
// stands between the subscriptions and the data, not at the end. The function at the end names
// each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Preferences, PreferencesPageFor,
    testing::Values(PageCase{"Visitor", PageCase::Who::Visitor, kVisitorLegends, 2, 3},
                    PageCase{"User",
                             PageCase::Who::User,
                             {"Player preferences", "Visual preferences", "Miscellaneous preferences",
                              "Subscription preferences", "Data preferences"},
                             4,
                             5},
                    PageCase{"Administrator",
                             PageCase::Who::Admin,
                             {"Player preferences", "Visual preferences", "Miscellaneous preferences",
                              "Subscription preferences", "Administrator preferences", "Data preferences"},
                             4,
                             5}),
    [](const testing::TestParamInfo<PageCase>& info) { return info.param.name; });

// --- the save ---------------------------------------------------------------------------------

struct FieldCase {
  // Also the test's name in the output.
  std::string name;
  std::string fields;  // added to the visitor's form
  // The preference to look up in the saved document; its name can differ from that of the posted
  // field, which may carry an index.
  std::string member;
  // Parsed before it is compared, so a text needs its quotes inside the literal: "\"DE\"" is a
  // text and "40" a number.
  std::string want;  // the member's JSON
};

class PreferenceField : public PreferencesSite, public testing::WithParamInterface<FieldCase> {};

// Posts as a visitor, whose preferences come back in the reply's cookie, so a rule can be read off
// the reply without asking the database.
TEST_P(PreferenceField, IsStoredByItsRule) {
  const Reply reply = site->post("/preferences?referer=%2Fprivacy", visitor_form(GetParam().fields));
  ASSERT_EQ(reply.status, 302) << reply.body;
  EXPECT_EQ(reply.header("Location"), "/privacy");
  const boost::json::object stored = prefs_cookie(reply);
  // Asked first because at() throws on a missing member, and the message here shows the document
  // that lacks it.
  ASSERT_TRUE(stored.contains(GetParam().member)) << boost::json::serialize(stored);
  // Values of different kinds are not equal in Boost.JSON when one is a double: that is why the
  // default speed is written 1E0, a double, and not 1, an integer.
  EXPECT_EQ(stored.at(GetParam().member), Json::parse(GetParam().want)) << boost::json::serialize(stored);
}

// Numbers differ by field. max_results is brought into range, 5000 to 1500 and -3 to 0, and "40x"
// reads as 40. volume keeps 150, but 99999999999 does not fit 32 bits and gives 100. A speed that
// is no finite number, or is 1e99, gives 1. Unknown or empty feed menu entries are left out of the
// list, and an unknown home page gives "Popular". The posted sort is 98 letters and "<b", 100
// characters; escaping makes it 103, and all of them are kept.
INSTANTIATE_TEST_SUITE_P(
    Preferences, PreferenceField,
    testing::Values(FieldCase{"Speed", "speed=1.25", "speed", "1.25"},
                    FieldCase{"SpeedNoNumber", "speed=fast", "speed", "1E0"},
                    FieldCase{"SpeedNotFinite", "speed=nan", "speed", "1E0"},
                    FieldCase{"SpeedInfinite", "speed=1e99", "speed", "1E0"},
                    FieldCase{"MaxResultsClamped", "max_results=5000", "max_results", "1500"},
                    FieldCase{"MaxResultsNegative", "max_results=-3", "max_results", "0"},
                    FieldCase{"MaxResultsTrailingText", "max_results=40x", "max_results", "40"},
                    FieldCase{"VolumeNotClamped", "volume=150", "volume", "150"},
                    FieldCase{"VolumeOutOfRange", "volume=99999999999", "volume", "100"},
                    FieldCase{"FeedMenuSkipsEmpty",
                              "feed_menu%5B0%5D=Popular&feed_menu%5B1%5D=&feed_menu%5B2%5D=Trending", "feed_menu",
                              "[\"Popular\",\"Trending\"]"},
                    FieldCase{"FeedMenuUnknownEntry", "feed_menu%5B0%5D=%3Cscript%3E&feed_menu%5B1%5D=Playlists",
                              "feed_menu", "[\"Playlists\"]"},
                    FieldCase{"CheckboxOn", "thin_mode=on", "thin_mode", "true"},
                    FieldCase{"CheckboxMissing", "", "preload", "false"},
                    FieldCase{"ThemeEmpty", "dark_mode=", "dark_mode", "\"\""},
                    FieldCase{"ThemeDark", "dark_mode=dark", "dark_mode", "\"dark\""},
                    FieldCase{"ThemeUnknown", "dark_mode=purple", "dark_mode", "\"\""},
                    FieldCase{"DefaultHomeUnknown", "default_home=Elsewhere", "default_home", "\"Popular\""},
                    FieldCase{"DefaultHomeSearch", "default_home=", "default_home", "\"\""},
                    FieldCase{"SortCutAndEscaped", "sort=" + std::string(98, 'a') + "%3Cb", "sort",
                              "\"" + std::string(98, 'a') + "&lt;b\""},
                    FieldCase{"RegionPosted", "region=DE", "region", "\"DE\""},
                    FieldCase{"LocalePosted", "locale=de", "locale", "\"de\""}),
    [](const testing::TestParamInfo<FieldCase>& info) { return info.param.name; });

// --- where a save goes -------------------------------------------------------------------------

struct BackCase {
  std::string name;
  // May carry the back target in its referer parameter, encoded once for the address.
  std::string target;   // the form's action
  // Put into the request as it stands, so each header needs its own line end.
  std::string headers;  // with the browser's Referer, when it sends one
  // The exact Location expected, decoded and with any saved=1 the server adds.
  std::string location;
  // Looked at only when the location is the preferences page.
  bool notice;  // whether the page there says the preferences were saved
};

class SaveGoesBack : public PreferencesSite, public testing::WithParamInterface<BackCase> {};

// A save sends the browser back to the page that linked to the preferences; only when that page
// is the preferences page itself does it say the preferences were saved.
TEST_P(SaveGoesBack, ToTheBackTarget) {
  const BackCase& c = GetParam();
  const Reply reply = site->post(c.target, visitor_form("locale=de"), c.headers);
  ASSERT_EQ(reply.status, 302) << reply.body;
  EXPECT_EQ(reply.header("Location"), c.location);
  // Other targets are checked by their address alone; there the page is not opened.
  if (!c.location.starts_with("/preferences")) return;
  const std::optional<AccountTest::SetCookie> cookie = AccountTest::set_cookie(reply, "PREFS");
  ASSERT_TRUE(cookie);
  // The browser's next step is done by hand: the new cookie is sent back just as it was received,
  // still encoded.
  const Xml::Document there = AccountTest::page(site->get(c.location, "Cookie: PREFS=" + cookie->value + "\r\n"));
  // The form saved German, so the notice is looked for by its class and role and not by its words.
  EXPECT_EQ(there.xpath_nodes("//p[@class='notice' and @role='status']").size(), c.notice ? 1u : 0u);
}

// In the nested case the parameter decodes once to a preferences address whose own referer is
// %2Fprivacy. That inner page is the target, so a chain of preferences pages does not trap the
// browser. With neither parameter nor header the target is "/". The preferences page gets saved=1
// added to its query, after hl=de in one case; where the header's address has saved=1 already, it
// is not added twice.
INSTANTIATE_TEST_SUITE_P(
    Preferences, SaveGoesBack,
    testing::Values(BackCase{"WatchPage", "/preferences?referer=%2Fwatch%3Fv%3DM4gD1WSo5mA%26t%3D5", "",
                             "/watch?v=M4gD1WSo5mA&t=5", false},
                    BackCase{"NestedReferer", "/preferences?referer=%2Fpreferences%3Freferer%3D%252Fprivacy", "",
                             "/privacy", false},
                    BackCase{"RefererHeader", "/preferences", "Referer: http://localhost/feed/popular\r\n",
                             "/feed/popular", false},
                    BackCase{"NoBackTarget", "/preferences", "", "/", false},
                    BackCase{"ThePreferencesPage", "/preferences?referer=%2Fpreferences%3Fhl%3Dde", "",
                             "/preferences?hl=de&saved=1", true},
                    BackCase{"ThePreferencesPageByHeader", "/preferences",
                             "Referer: http://localhost/preferences?saved=1\r\n", "/preferences?saved=1", true}),
    [](const testing::TestParamInfo<BackCase>& info) { return info.param.name; });

TEST_F(PreferencesSite, AVisitorsFormOfCheckboxesOnlyTakesTheDefaults) {
  // The form names neither a quality nor a feed menu, a region or a default playlist, so the
  // members below show what a missing field becomes.
  const Reply reply = site->post("/preferences", visitor_form("autoplay=on"));
  ASSERT_EQ(reply.status, 302) << reply.body;
  const boost::json::object stored = prefs_cookie(reply);
  EXPECT_EQ(stored.at("autoplay"), true);
  EXPECT_EQ(stored.at("quality"), "dash");
  // A missing feed menu is saved as an empty list. It does not fall back to the two entries of
  // kConfig.
  EXPECT_EQ(stored.at("feed_menu"), boost::json::array());
  EXPECT_FALSE(stored.contains("region")) << "a missing region is none";
  EXPECT_FALSE(stored.contains("default_playlist"));
  const std::optional<AccountTest::SetCookie> cookie = AccountTest::set_cookie(reply, "PREFS");
  // The domain configured in kConfig, with no scheme or port. The cookie is there, or reading
  // "autoplay" above would have thrown.
  EXPECT_EQ(cookie->attribute("domain"), "example.org");
  // The page of the next request follows the cookie.
  const Reply page = site->get("/preferences", "Cookie: PREFS=" + cookie->value + "\r\n");
  EXPECT_EQ(AccountTest::page(page).xpath_string("//input[@name='autoplay']/@checked"), "checked");
}

// Saves once without and once with the token, and follows the accepted save through the row to the
// next page.
TEST_F(PreferencesSite, AUsersSaveNeedsTheFormTokenAndGoesToTheDatabase) {
  const std::string email = "saver@example.com";
  const std::string sid = site->sign_in(email, "pw");
  // The visitor's form has no token field, and with a session that is enough for a refusal.
  const Reply refused = site->post("/preferences", visitor_form("dark_mode=dark"), sid_cookie(sid));
  EXPECT_EQ(refused.status, 400);
  // Still the empty theme the account got from kConfig: the refused post wrote nothing.
  EXPECT_EQ(stored_preferences(*site, email).at("dark_mode"), "");

  const Reply saved = post_prefs(sid, visitor_form("dark_mode=dark&locale=de&speed=1.5&volume=35"));
  ASSERT_EQ(saved.status, 302) << saved.body;
  // An account's preferences live in its row. A cookie as well would be a second copy that could
  // disagree with it.
  EXPECT_FALSE(AccountTest::set_cookie(saved, "PREFS"));
  // Read from the database and not from a page, so the save itself is checked before the display
  // of it.
  const boost::json::object stored = stored_preferences(*site, email);
  EXPECT_EQ(stored.at("dark_mode"), "dark");
  EXPECT_EQ(stored.at("locale"), "de");
  EXPECT_EQ(stored.at("volume"), 35);
  // The pages follow: German texts, the dark theme, the player settings.
  const Xml::Document page = AccountTest::page(site->get("/preferences", sid_cookie(sid)));
  EXPECT_EQ(page.xpath_string("//html/@lang"), "de");
  EXPECT_EQ(page.xpath_string("//body/@class"), "dark-theme");
  EXPECT_EQ(page.xpath_string("//title"), "Einstellungen - Pavona");
  // The option's text, "1.5", marks the stored speed as the chosen one.
  EXPECT_EQ(page.xpath_string("//select[@name='speed']/option[@selected]"), "1.5");
  EXPECT_EQ(page.xpath_string("//input[@name='volume']/@value"), "35");
}

TEST_F(PreferencesSite, ANonAdministratorsAdminFieldsChangeNothingServerWide) {
  const std::string before = site->get("/preferences", sid_cookie(*admin_sid)).body;
  // Both fields are the administrator's own. The rest of the form is an ordinary save for this
  // user.
  const Reply reply = post_prefs(*user_sid, visitor_form("popular_enabled=on&admin_default_home=Trending"));
  // The post is not refused for the two fields: the user's own settings are saved and the others
  // passed over.
  ASSERT_EQ(reply.status, 302);
  const Xml::Document page = AccountTest::page(site->get("/preferences", sid_cookie(*admin_sid)));
  // Read from the administrator's page, the one that shows the server-wide value.
  EXPECT_EQ(page.xpath_string("//select[@name='admin_default_home']/option[@selected]/@value"), "Popular");
}

TEST_F(PreferencesSite, AnAdministratorsSaveChangesTheRunningServerAndRewritesItsFile) {
  // Boxes left out are switched off: registration_enabled and popular_enabled are missing here on
  // purpose, and both are expected to be false below.
  const Reply reply = post_prefs(*admin_sid, visitor_form("admin_default_home=Trending&admin_feed_menu%5B0%5D=Trending"
                                                          "&login_enabled=on&statistics_enabled=on"
                                                          "&modified_source_code_url=https%3A%2F%2Fexample.org%2Fsrc"));
  ASSERT_EQ(reply.status, 302) << reply.body;
  // The next request sees the new settings: a visitor's defaults, registration off.
  const Xml::Document page = AccountTest::page(site->get("/preferences"));
  EXPECT_EQ(page.xpath_string("//select[@name='default_home']/option[@selected]/@value"), "Trending");
  EXPECT_EQ(page.xpath_string("//select[@name='feed_menu[0]']/option[@selected]/@value"), "Trending");
  // The new menu has one entry, so the second select has nothing chosen.
  EXPECT_EQ(page.xpath_string("//select[@name='feed_menu[1]']/option[@selected]/@value"), "");
  const Reply registration = site->post("/login?type=pavona", "email=late%40example.com&password=pw");
  // Registration is off: an unknown account is answered as a wrong password is.
  EXPECT_EQ(registration.status, 401) << "registration is off";

  struct stat info {};
  ASSERT_EQ(::stat(site->server().config_file().c_str(), &info), 0);
  // The mask leaves the permission bits, without the file type. The rewritten file may be read and
  // written by its owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::ifstream file(site->server().config_file());
  std::stringstream text;
  text << file.rdbuf();
  // The marker that begins a YAML document.
  EXPECT_TRUE(text.str().starts_with("---")) << text.str();
  // Read back with the Config class itself, so the test checks that the written text means the
  // same settings and does not depend on its layout.
  const Pavona::Config read = Pavona::Config::from_yaml(text.str());
  EXPECT_EQ(read.default_user_preferences.default_home, "Trending");
  EXPECT_EQ(read.default_user_preferences.feed_menu, std::vector<std::string>{"Trending"});
  EXPECT_TRUE(read.login_enabled);
  EXPECT_FALSE(read.registration_enabled);
  EXPECT_FALSE(read.popular_enabled);
  EXPECT_TRUE(read.statistics_enabled);
  EXPECT_EQ(read.modified_source_code_url, "https://example.org/src");
  // No field of the form carries the administrators, so this shows that a rewrite keeps the
  // settings the form does not know.
  EXPECT_EQ(read.admins, std::vector<std::string>{kAdmin});

  // Back as it was for the other tests.
  post_prefs(*admin_sid, visitor_form("admin_default_home=Popular&admin_feed_menu%5B0%5D=Popular"
                                      "&admin_feed_menu%5B1%5D=Trending&login_enabled=on&registration_enabled=on"
                                      "&popular_enabled=on"));
}

// --- the theme switch -------------------------------------------------------------------------

// The switch is a link of the server's own pages (a GET that writes takes no other sender).
TEST_F(PreferencesSite, TheThemeSwitchGoesBothWays) {
  // Says that the link was followed from the server's own page. It goes with each switch below
  // whose effect is checked.
  const std::string own = "Sec-Fetch-Site: same-origin\r\n";
  const Reply first = site->get("/toggle_theme?referer=%2Fprivacy", own);
  ASSERT_EQ(first.status, 302);
  EXPECT_EQ(first.header("Location"), "/privacy");
  EXPECT_EQ(prefs_cookie(first).at("dark_mode"), "dark");
  // The first reply's cookie goes with the second request, so the second switch starts from "dark"
  // and has to end at "light".
  const std::string cookie = own + "Cookie: PREFS=" + AccountTest::set_cookie(first, "PREFS")->value + "\r\n";
  // With redirect=false the switch is made just the same, but the answer is an empty JSON object
  // with status 200 and no redirect.
  const Reply second = site->get("/toggle_theme?redirect=false", cookie);
  EXPECT_EQ(second.status, 200);
  EXPECT_EQ(second.body, "{}");
  EXPECT_EQ(second.header("Content-Type"), "application/json");
  EXPECT_EQ(prefs_cookie(second).at("dark_mode"), "light");

  const std::string email = "themer@example.com";
  const std::string sid = site->sign_in(email, "pw");
  // For an account the switch goes into its row, so no cookie is set and the new theme is read
  // from the database.
  const Reply user = site->get("/toggle_theme", own + sid_cookie(sid));
  EXPECT_EQ(user.status, 302);
  EXPECT_FALSE(AccountTest::set_cookie(user, "PREFS"));
  EXPECT_EQ(stored_preferences(*site, email).at("dark_mode"), "dark");
  // Nothing but the session is sent, so the change back to "light" can come only from the stored
  // "dark".
  site->get("/toggle_theme", own + sid_cookie(sid));
  EXPECT_EQ(stored_preferences(*site, email).at("dark_mode"), "light");
  // A switch that named itself as the page to go back to would have the browser switch again on
  // arrival. The answer is "/" instead.
  EXPECT_EQ(site->get("/toggle_theme", "Referer: http://localhost/toggle_theme\r\n").header("Location"), "/");
}

// --- data control -----------------------------------------------------------------------------

struct FilePart {
  // The form field, which says what kind of import the file is for.
  std::string name;
  // For import_youtube its ending can decide the format: ".opml" is enough when the type says
  // nothing.
  std::string filename;
  // Can decide the format as well, when the name has no ending.
  std::string content_type;
  std::string body;
};

// The token is the first part, as in the page's form: an upload that begins with anything else is
// refused. The boundary is fixed, so the Content-Type header of the post has to name XyZ, and no
// file body may contain a line that starts with "--XyZ". Names go in unescaped.
std::string multipart(const std::string& token, const std::vector<FilePart>& files) {
  std::string body = "--XyZ\r\nContent-Disposition: form-data; name=\"csrf_token\"\r\n\r\n" + token + "\r\n";
  for (const FilePart& file : files) {
    body += "--XyZ\r\nContent-Disposition: form-data; name=\"" + file.name + "\"; filename=\"" + file.filename +
            "\"\r\nContent-Type: " + file.content_type + "\r\n\r\n" + file.body + "\r\n";
  }
  // The two hyphens after the boundary end the body.
  return body + "--XyZ--\r\n";
}

// The channel ids whose feeds the recordings answer.
std::vector<std::string> recorded_channels() {
  std::vector<std::string> ids;
  constexpr std::string_view kFeed = "/feeds/videos.xml?channel_id=";
  for (const TestSupport::PlatformExchange& exchange : TestSupport::PlatformFixtures().all_exchanges()) {
    const std::size_t at = exchange.request.url.find(kFeed);
    // Only feeds answered with 200 count, since an import drops a channel that the platform does
    // not know.
    if (at == std::string::npos || exchange.response.status != 200) continue;
    // A channel id is 24 characters long: "UC" and 22 more. Whatever follows it in the address is
    // left behind.
    const std::string id = exchange.request.url.substr(at + kFeed.size(), 24);
    // A feed may be recorded more than once; each id is kept once, in the order of first sight.
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  return ids;
}

// Shaped like a real channel id, so it passes any check of form and is turned down only when the
// platform is asked.
constexpr const char* kUnknownChannel = "UCzzzzzzzzzzzzzzzzzzzzzz";

// The column becomes part of the SQL text, so it has to be a name written in the tests. The array
// travels as JSON, which keeps its order and shows a null entry as such. An account without a row
// reads as an empty list.
std::vector<std::string> text_array(const Site& site, const std::string& column, const std::string& email) {
  const std::optional<std::string> text =
      site.text("SELECT array_to_json(" + column + ")::text FROM users WHERE email = $1", email);
  std::vector<std::string> out;
  const boost::json::value list = Json::parse(text.value_or("[]"));
  for (const boost::json::value& value : list.as_array()) {
    // An entry that is no text, a null for example, fails the test on the spot and is left out of
    // the result.
    if (const boost::json::string* id = value.if_string()) {
      out.emplace_back(*id);
    } else {
      ADD_FAILURE() << column << " holds " << *text;
    }
  }
  return out;
}

struct UploadCase {
  std::string name;
  std::vector<FilePart> files;  // "%C" stands for a recorded channel id, "%U" for an unknown one
  // Status of the whole upload, not of each file.
  int status;
  // The column of users that is read back afterwards.
  std::string column;  // "subscriptions" or "watched"
  // The column's whole content in stored order, after filling in "%C". A refused upload can still
  // expect entries here.
  std::vector<std::string> want;
};

// The search starts again from the front after each replacement, so `channel` must not contain
// "%C" or the loop would not end. "%U" is filled in last, with the same channel for each case.
std::string filled(std::string text, const std::string& channel) {
  for (std::size_t at = text.find("%C"); at != std::string::npos; at = text.find("%C")) text.replace(at, 2, channel);
  for (std::size_t at = text.find("%U"); at != std::string::npos; at = text.find("%U"))
    text.replace(at, 2, kUnknownChannel);
  return text;
}

// Each case is one upload into a new account.
class DataImport : public PreferencesSite, public testing::WithParamInterface<UploadCase> {};

TEST_P(DataImport, StoresWhatTheFileHolds) {
  // A channel whose feed is recorded stays; without one, the recordings know no channel and
  // the unknown one stands in for it (and is dropped like it).
  const std::vector<std::string> channels = recorded_channels();
  const std::string channel = channels.empty() ? std::string(kUnknownChannel) : channels.front();
  // An address for each case, so the columns hold what this upload put there and nothing else.
  std::string email = "import-" + GetParam().name + "@example.com";
  // The parameter is an unsigned char because std::tolower is undefined for negative values.
  std::transform(email.begin(), email.end(), email.begin(), [](unsigned char c) { return std::tolower(c); });
  const std::string sid = site->sign_in(email, "pw");
  std::vector<FilePart> files = GetParam().files;
  for (FilePart& file : files) file.body = filled(file.body, channel);
  const std::string token = site->form_token("/data_control", "/data_control", sid);
  // The boundary here is the one that multipart() writes.
  const Reply reply = site->post_as("/data_control?referer=%2Fprivacy", "multipart/form-data; boundary=XyZ",
                                    multipart(token, files), sid_cookie(sid));
  ASSERT_EQ(reply.status, GetParam().status) << reply.body;
  // Back where the data-control page was reached from.
  if (reply.status == 302) {
    EXPECT_EQ(reply.header("Location").value_or(""), "/privacy");
  }
  // The expected ids go through the same replacement as the file. When no channel is recorded,
  // "%C" stands for the unknown one, which the import drops, so it is not expected either.
  std::vector<std::string> want;
  for (const std::string& id : GetParam().want) {
    if (id == "%C" && channels.empty()) continue;
    want.push_back(filled(id, channel));
  }
  // Compared for refused uploads too: what was stored before the refused file stays, and the
  // column shows it.
  EXPECT_EQ(text_array(*site, GetParam().column, email), want);
}

// Fifteen bytes of an image's start: no CSV.
const std::string kBinary("\x89PNG\r\n\x1a\n\0\0\0\rIHD", 15);

// Three feeds: a channel the platform knows, one it does not and an address that is no channel's.
// Only the first is expected to be subscribed to.
const std::string kOpml =
    "<?xml version=\"1.0\"?><opml version=\"1.1\"><body><outline text=\"YouTube Subscriptions\">"
    "<outline type=\"rss\" xmlUrl=\"https://www.youtube.com/feeds/videos.xml?channel_id=%C\"/>"
    "<outline type=\"rss\" xmlUrl=\"https://www.youtube.com/feeds/videos.xml?channel_id=%U\"/>"
    "<outline type=\"rss\" xmlUrl=\"https://example.org/not-a-channel\"/></outline></body></opml>";

// The files of one upload are handled in turn, and those before a refused one keep their effect. A
// history file lists the newest video first and is stored the other way round: A, B, C in the file
// give C, A, and B is missing because its address goes on after the id. A second history adds only
// what is new, B after A. The fetch limit of 3 is for the whole upload: two channels in the first
// file are allowed, three more in the second make five and give 413.
INSTANTIATE_TEST_SUITE_P(
    Uploads, DataImport,
    testing::Values(
        UploadCase{"OpmlByType", {{"import_youtube", "subs", "text/x-opml", kOpml}}, 302, "subscriptions", {"%C"}},
        UploadCase{"OpmlByName",
                   {{"import_youtube", "subs.opml", "application/octet-stream", kOpml}},
                   302,
                   "subscriptions",
                   {"%C"}},
        UploadCase{"Json",
                   {{"import_youtube", "subscriptions.json", "application/json",
                     "[{\"snippet\":{\"resourceId\":{\"channelId\":\"%C\"}}},"
                     "{\"snippet\":{\"resourceId\":{\"channelId\":\"not-an-id\"}}}]"}},
                   302,
                   "subscriptions",
                   {"%C"}},
        UploadCase{"JsonByType",
                   {{"import_youtube", "subscriptions", "application/json",
                     "[{\"snippet\":{\"resourceId\":{\"channelId\":\"%C\"}}}]"}},
                   302,
                   "subscriptions",
                   {"%C"}},
        UploadCase{"Csv",
                   {{"import_youtube", "subscriptions.csv", "text/plain",
                     "Channel Id,Channel Url,Channel Title\r\n %C ,http://x/%C,\"A, \"\"quoted\"\" name\"\r\n"
                     "\r\n,,\r\n"}},
                   302,
                   "subscriptions",
                   {"%C"}},
        UploadCase{
            "TextRefused", {{"import_youtube", "subscriptions.txt", "text/plain", "%C"}}, 415, "subscriptions", {}},
        UploadCase{"RefusedAfterAccepted",
                   {{"import_youtube", "subs.opml", "text/xml", kOpml},
                    {"import_youtube_wh", "history.txt", "text/plain", "[]"}},
                   415,
                   "subscriptions",
                   {"%C"}},
        UploadCase{"WatchHistory",
                   {{"import_youtube_wh", "watch-history.json", "application/json",
                     "[{\"titleUrl\":\"https://www.youtube.com/watch?v=AAAAAAAAAAA\"},"
                     "{\"title\":\"no link\"},"
                     "{\"titleUrl\":\"https://www.youtube.com/watch?v=BBBBBBBBBBB&t=3\"},"
                     "{\"titleUrl\":\"https://www.youtube.com/watch?v=CCCCCCCCCCC\"}]"}},
                   302,
                   "watched",
                   {"CCCCCCCCCCC", "AAAAAAAAAAA"}},
        UploadCase{"TwoFilesAddUp",
                   {{"import_youtube", "a.opml", "text/xml", kOpml},
                    {"import_freetube", "subscriptions.db", "application/octet-stream",
                     "{\"_id\":\"x\",\"subscriptions\":[{\"id\":\"%U\"}]}\n"}},
                   302,
                   "subscriptions",
                   {"%C"}},
        UploadCase{"TwoHistoriesAddUp",
                   {{"import_youtube_wh", "first.json", "application/json",
                     "[{\"titleUrl\":\"https://www.youtube.com/watch?v=AAAAAAAAAAA\"}]"},
                    {"import_youtube_wh", "second.json", "application/json",
                     "[{\"titleUrl\":\"https://www.youtube.com/watch?v=BBBBBBBBBBB\"},"
                     "{\"titleUrl\":\"https://www.youtube.com/watch?v=AAAAAAAAAAA\"}]"}},
                   302,
                   "watched",
                   {"AAAAAAAAAAA", "BBBBBBBBBBB"}},
        UploadCase{"FreeTubeMatches",
                   {{"import_freetube", "profiles.db", "application/octet-stream",
                     "{\"name\":\"All\",\"subscriptions\":[{\"channelId\":\"%C\",\"name\":\"x\"}]}"}},
                   302,
                   "subscriptions",
                   {"%C"}},
        UploadCase{"NewPipeSubscriptions",
                   {{"import_newpipe_subscriptions", "subscriptions.json", "application/json",
                     "{\"subscriptions\":[{\"url\":\"https://www.youtube.com/channel/%C\"},"
                     "{\"url\":\"https://example.org/elsewhere\"}]}"}},
                   302,
                   "subscriptions",
                   {"%C"}},
        UploadCase{"MoreChannelsThanTheFetchLimit",
                   {{"import_youtube", "subscriptions.csv", "text/csv",
                     "Channel Id\nUCaaaaaaaaaaaaaaaaaaaaaa\nUCbbbbbbbbbbbbbbbbbbbbbb\nUCcccccccccccccccccccccc\n"
                     "UCdddddddddddddddddddddd\n"}},
                   413,
                   "subscriptions",
                   {}},
        UploadCase{"FilesPastTheFetchLimitTogether",
                   {{"import_youtube", "first.csv", "text/csv", "Channel Id\n%C\n%U\n"},
                    {"import_youtube", "second.csv", "text/csv",
                     "Channel Id\nUCaaaaaaaaaaaaaaaaaaaaaa\nUCbbbbbbbbbbbbbbbbbbbbbb\nUCcccccccccccccccccccccc\n"}},
                   413,
                   "subscriptions",
                   {"%C"}},
        UploadCase{"BinaryAsCsvRefused",
                   {{"import_youtube", "subscriptions.csv", "text/csv", kBinary}},
                   415,
                   "subscriptions",
                   {}},
        UploadCase{"CsvWithoutItsHeaderRefused",
                   {{"import_youtube", "subscriptions.csv", "text/csv", "%C\n%U\n"}},
                   415,
                   "subscriptions",
                   {}},
        UploadCase{"PlaylistCsvOfUnknownVideos",
                   {{"import_youtube_pl", "Liked videos.csv", "text/csv",
                     "Playlist Id,Title\r\nPLx,Liked\r\nVideo Id,Time Added\r\nnot-a-video,2020\r\n"}},
                   302,
                   "watched",
                   {}}),
    [](const testing::TestParamInfo<UploadCase>& info) { return info.param.name; });

TEST_F(PreferencesSite, TheImportFormCarriesItsTokenAndAVisitorIsSentBack) {
  // Without a session there is nothing to import into, so the visitor goes back to the page named
  // by the Referer.
  EXPECT_EQ(site->get("/data_control", "Referer: http://localhost/preferences\r\n").header("Location"), "/preferences");
  const Xml::Document page = AccountTest::page(site->get("/data_control?referer=%2Fprivacy", sid_cookie(*user_sid)));
  EXPECT_EQ(page.xpath_string("//form[@enctype]/@action"), "/data_control?referer=%2Fprivacy");
  EXPECT_EQ(page.xpath_string("//form[contains(@class, 'pure-form-aligned')]/@enctype"), "multipart/form-data");
  // One file field for each kind of import the page offers; a new kind changes this number.
  EXPECT_EQ(count(page, "//form//input[@type='file']"), 7u);
  EXPECT_EQ(count(page, "//a[starts-with(@href, '/subscription_manager?action_takeout=1')]"), 3u);

  // The token part is there but empty, and the file itself is a good one, so the 400 can only be
  // for the token.
  const Reply forged =
      site->post_as("/data_control", "multipart/form-data; boundary=XyZ",
                    multipart("", {{"import_youtube", "a.opml", "text/xml", kOpml}}), sid_cookie(*user_sid));
  EXPECT_EQ(forged.status, 400);
}

// Uploads three playlist files into one account: a good one, one that is too long and one that is
// no CSV. Only the first may leave a row.
TEST_F(PreferencesSite, ThePlaylistFileMakesAPrivatePlaylistWithTheFixedDescription) {
  const std::string email = "playlist-file@example.com";
  const std::string sid = site->sign_in(email, "pw");
  const std::string token = site->form_token("/data_control", "/data_control", sid);
  // The file has the headings of a playlist and not one video, which is enough to make the
  // playlist.
  const Reply reply = site->post_as(
      "/data_control", "multipart/form-data; boundary=XyZ",
      multipart(token, {{"import_youtube_pl", "Liked videos.csv", "text/csv", "Playlist Id\r\nPLx\r\nVideo Id\r\n"}}),
      sid_cookie(sid));
  ASSERT_EQ(reply.status, 302) << reply.body;
  // The title is the file's name without its ending, "Liked videos.csv" here, and not something
  // read from the file.
  EXPECT_EQ(site->text("SELECT title FROM playlists WHERE author = $1", email), "Liked videos");
  EXPECT_EQ(site->text("SELECT privacy::text FROM playlists WHERE author = $1", email), "Private");
  EXPECT_EQ(site->text("SELECT description FROM playlists WHERE author = $1", email),
            "This is the default description of an imported playlist. Feel Free to change it as you see fit.");

  // More videos than a playlist may hold: refused before the playlist is made.
  const Reply refused =
      site->post_as("/data_control", "multipart/form-data; boundary=XyZ",
                    multipart(token, {{"import_youtube_pl", "Long.csv", "text/csv",
                                       "Playlist Id\r\nPLx\r\nAAAAAAAAAAA\r\nBBBBBBBBBBB\r\nCCCCCCCCCCC\r\n"}}),
                    sid_cookie(sid));
  // Three videos against the limit of 2 in kConfig. The answer is an error page that names the
  // limit.
  EXPECT_EQ(refused.status, 500);
  EXPECT_NE(refused.body.find("Playlist cannot have more than 2 videos"), std::string::npos);
  // Still the one playlist of the first upload, so the refusal came before a row was written.
  EXPECT_EQ(site->count("SELECT count(*) FROM playlists WHERE author = $1", email), 1);

  // A file that is no CSV makes no playlist named after it.
  const Reply binary =
      site->post_as("/data_control", "multipart/form-data; boundary=XyZ",
                    multipart(token, {{"import_youtube_pl", "image.csv", "text/csv", kBinary}}), sid_cookie(sid));
  EXPECT_EQ(binary.status, 415);
  EXPECT_NE(binary.body.find("The uploaded playlist file is not"), std::string::npos) << binary.body.substr(0, 2000);
  // The count is taken again to show that "image" did not become an empty playlist.
  EXPECT_EQ(site->count("SELECT count(*) FROM playlists WHERE author = $1", email), 1);
}

// Takes an account through an archive import, an export and an import into a second account. Both
// accounts must end up with the same two lists.
TEST_F(PreferencesSite, TheNewPipeArchiveAndTheServersOwnExportReadBack) {
  const std::vector<std::string> recorded = recorded_channels();
  // With no recorded channel the unknown one is put into the archive, and nothing is expected to
  // be kept of it.
  const std::string channel = recorded.empty() ? std::string(kUnknownChannel) : recorded.front();
  // The unknown channel is dropped: the platform has no such channel.
  const std::vector<std::string> channels = recorded.empty() ? std::vector<std::string>{} : recorded;
  const std::string email = "archive@example.com";
  const std::string sid = site->sign_in(email, "pw");
  // A ZIP file whose entry newpipe.db holds one watched video and one subscription. The import
  // finds the database by that entry's name.
  const std::string archive = TransferTest::zip_archive(
      {{"newpipe.db", TransferTest::newpipe_database({"https://www.youtube.com/watch?v=DDDDDDDDDDD"},
                                                     {"https://www.youtube.com/channel/" + channel})}});
  std::string token = site->form_token("/data_control", "/data_control", sid);
  Reply reply =
      site->post_as("/data_control", "multipart/form-data; boundary=XyZ",
                    multipart(token, {{"import_newpipe", "backup.zip", "application/zip", archive}}), sid_cookie(sid));
  ASSERT_EQ(reply.status, 302) << reply.body;
  EXPECT_EQ(text_array(*site, "watched", email), std::vector<std::string>{"DDDDDDDDDDD"});
  // What should be left of the subscriptions; used again for the second account.
  const std::vector<std::string> kept =
      recorded.empty() ? std::vector<std::string>{} : std::vector<std::string>{channel};
  EXPECT_EQ(text_array(*site, "subscriptions", email), kept);

  // A sound ZIP file without the entry newpipe.db is refused like a file of the wrong type.
  const std::string no_database = TransferTest::zip_archive({{"settings.json", "{}"}});
  reply = site->post_as("/data_control", "multipart/form-data; boundary=XyZ",
                        multipart(token, {{"import_newpipe", "backup.zip", "application/zip", no_database}}),
                        sid_cookie(sid));
  EXPECT_EQ(reply.status, 415);

  // The server's own export of this account, read into another.
  Pavona::set_config(Pavona::Config{});
  std::string exported;
  // The export runs in the test's own process, straight on the server's database, and gives the
  // text that is uploaded next.
  site->with_database([&](Pavona::Pg::Pool& pool) -> Pavona::Core::Task<void> {
    const Pavona::User user = co_await Pavona::Database::Users::select_existing(pool, email);
    exported = co_await Pavona::Users::Export::to_pavona(pool, user);
  });
  // A new account with empty lists, so what it has afterwards can come only from the export.
  const std::string other = "archive-copy@example.com";
  const std::string other_sid = site->sign_in(other, "pw");
  // Fetched anew with the second account's session, as the token above was given to the first.
  token = site->form_token("/data_control", "/data_control", other_sid);
  reply = site->post_as("/data_control", "multipart/form-data; boundary=XyZ",
                        multipart(token, {{"import_pavona", "export.json", "application/json", exported}}),
                        sid_cookie(other_sid));
  ASSERT_EQ(reply.status, 302) << reply.body;
  EXPECT_EQ(text_array(*site, "watched", other), std::vector<std::string>{"DDDDDDDDDDD"});
  EXPECT_EQ(text_array(*site, "subscriptions", other), kept);
}

// An import that would fetch more than the server allows is the upload's refusal, with its
// count and the limit.
TEST_F(PreferencesSite, AnImportPastTheFetchLimitIsRefusedWithItsCount) {
  const std::string sid = site->sign_in("fetch-limit@example.com", "pw");
  const std::string token = site->form_token("/data_control", "/data_control", sid);
  // Four channels against the limit of 3, the smallest list that goes past it.
  const Reply reply = site->post_as(
      "/data_control", "multipart/form-data; boundary=XyZ",
      multipart(token, {{"import_youtube", "subscriptions.csv", "text/csv",
                         "Channel Id\nUCaaaaaaaaaaaaaaaaaaaaaa\nUCbbbbbbbbbbbbbbbbbbbbbb\nUCcccccccccccccccccccccc\n"
                         "UCdddddddddddddddddddddd\n"}}),
      sid_cookie(sid));
  EXPECT_EQ(reply.status, 413);
  // The message gives the number the file asked for, 4, and the setting that stopped it, so the
  // reader learns what to change.
  EXPECT_NE(reply.body.find("would fetch 4 channels and videos"), std::string::npos) << reply.body.substr(0, 2000);
  EXPECT_NE(reply.body.find("(import_fetch_limit)"), std::string::npos);
  // This text would belong to the page for unexpected errors; a refusal has to be shown as one.
  EXPECT_EQ(reply.body.find("error-issue-template"), std::string::npos) << "the crash page";
}

// The request is written by hand because the body it declares is never sent.
TEST_F(PreferencesSite, AnUploadPastTheConfiguredSizeIsRefused) {
  HttpTest::Reply reply;
  TestSupport::run([&]() -> Pavona::Core::Task<void> {
    auto client = co_await HttpTest::Client::tcp(site->server().port());
    // The header announces 1048577 bytes and only the first boundary line follows. The answer has
    // to come from the declared length; a server that waited for the body would not reply.
    co_await client->send("POST /data_control HTTP/1.1\r\nHost: localhost\r\n" + sid_cookie(*user_sid) +
                          "Content-Type: multipart/form-data; boundary=XyZ\r\nContent-Length: " +
                          std::to_string(kUploadLimit + 1) + "\r\n\r\n--XyZ\r\n");
    reply = co_await client->read_reply();
  });
  EXPECT_EQ(reply.status, 413);
  // Names the setting, so that whoever runs the server finds the bound.
  EXPECT_NE(reply.body.find("max_upload_size"), std::string::npos) << reply.body;
}

// The refusal speaks the language of the pages: the one asked for in the address, or the
// account's own, whether the body declares its length or runs past the bound in chunks.
struct TooLargeCase {
  // The test's name and also the local part of the account's address.
  std::string name;
  std::string stored_locale;  // saved to the account first; empty: none
  // Appended to the address, with its question mark.
  std::string query;
  // True sends the body in chunks, with no Content-Length; false declares the length up front.
  bool chunked;
  // Compared as a beginning, so the rest of the sentence may change.
  std::string text;  // the start of the answer
};

// GoogleTest finds this by the argument's type and prints the case's name; without it a failure
// would show the struct's raw bytes.
void PrintTo(const TooLargeCase& c, std::ostream* out) { *out << c.name; }

class UploadPastTheSize : public PreferencesSite, public testing::WithParamInterface<TooLargeCase> {};

TEST_P(UploadPastTheSize, IsRefusedInThePagesLanguage) {
  const TooLargeCase& c = GetParam();
  const std::string sid = site->sign_in(c.name + "@example.com", "pw");
  // The language is set as a user sets it, by saving the preferences form, and the upload then has
  // only the account to take it from.
  if (!c.stored_locale.empty()) {
    ASSERT_EQ(post_prefs(sid, visitor_form("locale=" + c.stored_locale)).status, 302);
  }
  // A chunk one byte past the bound is refused on its size line.
  std::ostringstream past;
  // A chunk's size is written in hexadecimal: 1048577 becomes 100001.
  past << std::hex << kUploadLimit + 1;
  // Either framing promises one byte too many and then sends only the first boundary line, so the
  // refusal has to follow from the number alone.
  const std::string framing = c.chunked ? "Transfer-Encoding: chunked\r\n\r\n" + past.str() + "\r\n--XyZ\r\n"
                                        : "Content-Length: " + std::to_string(kUploadLimit + 1) + "\r\n\r\n--XyZ\r\n";
  HttpTest::Reply reply;
  TestSupport::run([&]() -> Pavona::Core::Task<void> {
    auto client = co_await HttpTest::Client::tcp(site->server().port());
    co_await client->send("POST /data_control" + c.query + " HTTP/1.1\r\nHost: localhost\r\n" + sid_cookie(sid) +
                          "Content-Type: multipart/form-data; boundary=XyZ\r\n" + framing);
    reply = co_await client->read_reply();
  });
  EXPECT_EQ(reply.status, 413);
  // The rest of the body is still due on this connection, so it cannot carry another request and
  // has to be closed.
  EXPECT_EQ(reply.header("Connection"), "close");
  EXPECT_TRUE(reply.body.starts_with(c.text)) << reply.body;
  // The setting's name is the same in each language.
  EXPECT_NE(reply.body.find("max_upload_size"), std::string::npos) << reply.body;
}

// The chunked case repeats the account's case word for word, so both ways of finding the size must
// end in the same refusal.
INSTANTIATE_TEST_SUITE_P(
    Languages, UploadPastTheSize,
    testing::Values(
        TooLargeCase{"GermanAskedInTheAddress", "", "?hl=de", false, "Die hochgeladenen Dateien sind größer"},
        TooLargeCase{"ChineseOfTheAccount", "zh-CN", "", false, "上传的文件超出了此服务器接受的大小"},
        TooLargeCase{"ChineseOfTheAccountInChunks", "zh-CN", "", true, "上传的文件超出了此服务器接受的大小"},
        TooLargeCase{"EnglishByDefault", "", "", false, "The uploaded files are larger"}),
    [](const testing::TestParamInfo<TooLargeCase>& info) { return info.param.name; });

// A visitor's upload is answered on its head: the server does not wait for a body it would not
// read (the client sends only its first line and waits).
TEST_F(PreferencesSite, AVisitorsUploadIsSentBackBeforeItsBodyIsRead) {
  // No cookie and a cookie for a session that does not exist have to be treated alike, as a
  // visitor.
  for (const std::string& cookie : {std::string(), sid_cookie("not-a-session")}) {
    HttpTest::Reply reply;
    TestSupport::run([&]() -> Pavona::Core::Task<void> {
      auto client = co_await HttpTest::Client::tcp(site->server().port());
      // Declares exactly the permitted size, so the answer cannot be a refusal for the size.
      co_await client->send("POST /data_control?referer=%2Fprivacy HTTP/1.1\r\nHost: localhost\r\n" + cookie +
                            "Content-Type: multipart/form-data; boundary=XyZ\r\nContent-Length: " +
                            std::to_string(kUploadLimit) + "\r\n\r\n--XyZ\r\n");
      reply = co_await client->read_reply();
    });
    EXPECT_EQ(reply.status, 302) << cookie;
    // The back target of the address still counts although the body was not read.
    EXPECT_EQ(reply.header("Location"), "/privacy") << cookie;
    // The body that was announced never comes, so the connection cannot be used again.
    EXPECT_EQ(reply.header("Connection"), "close") << cookie;
  }
}

// The status of the answer to `request` sent on a connection of its own that then sends
// nothing more, or 0 when no answer's status line comes within `seconds`.
int status_of_unfinished(int port, const std::string& request, int seconds) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The limit is for each wait in recv, which fails when the time is up; the loop below then ends.
  // An answer that came in pieces could take longer in all.
  timeval timeout{seconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  // Stays 0 unless a whole status line's start arrives. MSG_NOSIGNAL makes a send on a closed
  // connection an error where it would otherwise raise SIGPIPE and end the test program.
  int status = 0;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the socket API's own cast
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    std::string head;
    char buffer[512];
    // Twelve bytes are enough: "HTTP/1.1 " is nine and the status three. One recv may bring fewer,
    // so the pieces are joined.
    while (head.size() < 12) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      // Zero is a connection closed by the server, a negative number an error or the time running
      // out.
      if (n <= 0) break;
      head.append(buffer, static_cast<std::size_t>(n));
    }
    // The three digits after the first nine characters: "HTTP/1.1 403" gives 403.
    if (head.size() >= 12 && head.starts_with("HTTP/1.1 ")) status = std::stoi(head.substr(9, 3));
  }
  ::close(fd);
  return status;
}

// An upload whose sender does not hold is answered on its head and its first part: neither a
// post from another site's page (with the user's cookie and a good token) nor one whose first
// part is no good form token has the rest of its body read. Each of many clients at once
// declares the largest body, sends only its start and waits.
struct EarlyRefusalCase {
  std::string name;
  // Added beside the user's valid session cookie, to say where the request came from.
  std::string headers;
  // Despite the name it may hold several parts; it is all of the body that is ever sent.
  std::string first_part;  // "%T" stands for a good form token
  int status;
};

void PrintTo(const EarlyRefusalCase& c, std::ostream* out) { *out << c.name; }

class UploadRefusedOnItsStart : public PreferencesSite, public testing::WithParamInterface<EarlyRefusalCase> {};

TEST_P(UploadRefusedOnItsStart, IsAnsweredWithoutTheRest) {
  const EarlyRefusalCase& c = GetParam();
  // Enough at once that a server which gave each of them the declared body or waited for it would
  // fall behind the time limit.
  constexpr int kClients = 200;
  // A token is spent only by a request that is let through: one serves every client.
  std::string part = c.first_part;
  // Only the case with "%T" needs a token. It is a good one, so its refusal has to be for the
  // sender.
  if (const std::size_t at = part.find("%T"); at != std::string::npos)
    part.replace(at, 2, site->form_token("/data_control", "/data_control", *user_sid));
  // The declared length is exactly the permitted one, which rules out a refusal for the size.
  const std::string request =
      "POST /data_control?referer=%2Fprivacy HTTP/1.1\r\nHost: localhost\r\n" + sid_cookie(*user_sid) + c.headers +
      "Content-Type: multipart/form-data; boundary=XyZ\r\nContent-Length: " + std::to_string(kUploadLimit) +
      "\r\n\r\n" + part;
  // One place for each client, made before the threads start. A thread writes only its own place,
  // so no lock is needed.
  std::vector<int> statuses(kClients);
  {
    // A std::jthread joins when it is destroyed, so the end of this block waits for all clients;
    // `statuses` must not be read before that.
    std::vector<std::jthread> clients;
    clients.reserve(kClients);
    for (int i = 0; i < kClients; ++i) {
      // The index is copied because it changes while the threads run; the rest is captured by
      // reference and outlives them. Each client waits up to 20 seconds for an answer.
      clients.emplace_back([&, i] { statuses[i] = status_of_unfinished(site->server().port(), request, 20); });
    }
  }
  // One client with another status fails the test. A 0 in the printed list is a client that got no
  // usable answer.
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), c.status), kClients)
      << "first answers: " << testing::PrintToString(statuses);
  // The server goes on answering.
  EXPECT_EQ(site->get("/data_control?referer=%2Fprivacy", sid_cookie(*user_sid)).status, 200);
}

// The start of a file part with no closing boundary, so the server can see that a file has begun
// but not that it has ended.
const std::string kOpmlPart =
    "--XyZ\r\nContent-Disposition: form-data; name=\"import_youtube\"; filename=\"subs.opml\"\r\n"
    "Content-Type: text/xml\r\n\r\n<opml>";

// The sender is judged before the token: the second case has no token at all and is still answered
// 403, not 400. When the sender is fine, the first part has to be a good token, and a file in its
// place is refused at once. The last case sends 8192 letters of a token and no boundary after
// them; it has to be refused as it stands and not waited for.
INSTANTIATE_TEST_SUITE_P(
    Senders, UploadRefusedOnItsStart,
    testing::Values(
        EarlyRefusalCase{"FromAnotherSite", "Origin: https://evil.example\r\n",
                         "--XyZ\r\nContent-Disposition: form-data; name=\"csrf_token\"\r\n\r\n%T\r\n" + kOpmlPart, 403},
        EarlyRefusalCase{"FromAnotherSiteByFetchMetadata", "Sec-Fetch-Site: cross-site\r\n", kOpmlPart, 403},
        EarlyRefusalCase{"FileBeforeTheToken", "", kOpmlPart, 400},
        EarlyRefusalCase{"ForgedToken", "",
                         "--XyZ\r\nContent-Disposition: form-data; name=\"csrf_token\"\r\n\r\nforged\r\n" + kOpmlPart,
                         400},
        EarlyRefusalCase{"TokenWithoutItsEnd", "",
                         "--XyZ\r\nContent-Disposition: form-data; name=\"csrf_token\"\r\n\r\n" +
                             std::string(std::size_t{8} * 1024, 'a'),
                         400}),
    [](const testing::TestParamInfo<EarlyRefusalCase>& info) { return info.param.name; });

// --- hostile files ---------------------------------------------------------------------------

struct HostileCase {
  std::string name;
  // Goes through multipart() like any other upload, after a good token, so only the file can be
  // the reason for a refusal.
  FilePart file;
  // 415 for a file that cannot be read as its kind, 413 for one that unpacks to too much.
  int status;
  std::string message;  // the kind's refusal as the English page shows it
};

// Builds a small document that grows enormously when its entities are expanded. a0 is "ha", and
// each later entity is ten times the one before, so a11 stands for 10 to the power of 11 copies,
// or 200 billion characters. The document itself is under a kilobyte, so the upload limit does not
// stop it.
std::string laughs() {
  std::string doc = "<?xml version=\"1.0\"?><!DOCTYPE opml [<!ENTITY a0 \"ha\">";
  for (int i = 1; i < 12; ++i)
    doc += "<!ENTITY a" + std::to_string(i) + " \"" + [&] {
      // Ten references to the entity before: for i = 1 this is "&a0;" ten times, which makes a1
      // twenty characters.
      std::string ten;
      for (int k = 0; k < 10; ++k) ten += "&a" + std::to_string(i - 1) + ";";
      return ten;
    }() + "\">";
  return doc + "]><opml><body><outline text=\"&a11;\"/></body></opml>";
}

class HostileUpload : public PreferencesSite, public testing::WithParamInterface<HostileCase> {};

// A file made to cost the server is refused as a file, with the upload's own message; nothing
// of it is stored.
TEST_P(HostileUpload, IsRefusedWithTheUploadsMessage) {
  // Each file gets a new account, so both lists are known to be empty before the upload.
  std::string email = "hostile-" + GetParam().name + "@example.com";
  std::transform(email.begin(), email.end(), email.begin(), [](unsigned char c) { return std::tolower(c); });
  const std::string sid = site->sign_in(email, "pw");
  const std::string token = site->form_token("/data_control", "/data_control", sid);
  const Reply reply = site->post_as("/data_control", "multipart/form-data; boundary=XyZ",
                                    multipart(token, {GetParam().file}), sid_cookie(sid));
  EXPECT_EQ(reply.status, GetParam().status) << reply.body.substr(0, 2000);
  // The message is the one for this kind of import, which shows that the reader of the file turned
  // it down. The printed page is cut to 2000 characters.
  EXPECT_NE(reply.body.find(GetParam().message), std::string::npos) << reply.body.substr(0, 2000);
  EXPECT_EQ(reply.body.find("error-issue-template"), std::string::npos) << "the crash page";
  // Both columns are checked whatever the kind of file, as nothing of it may be stored.
  EXPECT_EQ(text_array(*site, "subscriptions", email), std::vector<std::string>{});
  EXPECT_EQ(text_array(*site, "watched", email), std::vector<std::string>{});
}

// The external entity names a file on the server's disk, whose text would become the feed's
// address if it were resolved. The JSON is 100000 arrays inside one another, a test of depth and
// not of size. The archive of zeros unpacks to one byte more than the import allows for a
// database. The last file has the signature of a ZIP entry and nothing usable after it. Both
// archives are refused with the same text but different statuses.
INSTANTIATE_TEST_SUITE_P(
    Files, HostileUpload,
    testing::Values(
        HostileCase{"EntityExpansion",
                    {"import_youtube", "subs.opml", "text/xml", laughs()},
                    415,
                    "The uploaded file is not a subscription list this server can read (OPML, JSON or CSV)."},
        HostileCase{"ExternalEntity",
                    {"import_youtube", "subs.opml", "text/xml",
                     "<?xml version=\"1.0\"?><!DOCTYPE opml [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>"
                     "<opml><body><outline type=\"rss\" xmlUrl=\"&x;\"/></body></opml>"},
                    415,
                    "The uploaded file is not a subscription list this server can read (OPML, JSON or CSV)."},
        HostileCase{"DeepJson",
                    {"import_youtube_wh", "history.json", "application/json",
                     std::string(100000, '[') + std::string(100000, ']')},
                    415,
                    "The uploaded watch history file is not a JSON file."},
        HostileCase{"ZipBomb",
                    {"import_newpipe", "backup.zip", "application/zip",
                     TransferTest::zip_of_zeros("newpipe.db", Pavona::Users::Import::kMaxNewPipeDatabaseSize + 1)},
                    413,
                    "The uploaded NewPipe archive holds no NewPipe database (newpipe.db)."},
        HostileCase{"NotAnArchive",
                    {"import_newpipe", "backup.zip", "application/zip", "PK\x03\x04 broken"},
                    415,
                    "The uploaded NewPipe archive holds no NewPipe database (newpipe.db)."}),
    [](const testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

// Last: the platform goes away.
TEST_F(PreferencesSite, APlatformOutageKeepsTheSubscriptionsItCouldNotCheck) {
  const std::string email = "outage@example.com";
  const std::string sid = site->sign_in(email, "pw");
  // From here on the server runs but cannot ask whether a channel exists.
  delete platform;
  // The suite's tear-down deletes this pointer as well; set to null, it is not freed a second
  // time.
  platform = nullptr;
  const std::string token = site->form_token("/data_control", "/data_control", sid);
  const Reply reply = site->post_as(
      "/data_control", "multipart/form-data; boundary=XyZ",
      multipart(token, {{"import_youtube", "subs.opml", "text/xml", filled(kOpml, "UCyyyyyyyyyyyyyyyyyyyyyy")}}),
      sid_cookie(sid));
  // The import succeeds without the platform; the answer is the usual redirect.
  ASSERT_EQ(reply.status, 302) << reply.body;
  // The unknown channel is kept here although the other imports drop it: no answer is not the same
  // as the answer that there is no such channel. The address that is no channel's is still left
  // out. The parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(text_array(*site, "subscriptions", email),
            (std::vector<std::string>{"UCyyyyyyyyyyyyyyyyyyyyyy", kUnknownChannel}));
}

}  // namespace
