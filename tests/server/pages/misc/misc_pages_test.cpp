/*
 * Calls the home, privacy and licence actions directly on a hand-built request and checks the
 * status, the Location header and the parsed HTML. A test first sets preferences, a user or routes
 * on its Request, then hands it to answer(), and reads the response only after that. Most expected
 * translations are looked up in the same locale tables the pages use; the fixture's suite set-up
 * loads those, with a small German table among them.
 */
#include "server/pages/misc/misc_pages.hpp"

#include "server/base/addresses/outside_addresses.hpp"
#include "server/pages/layout/build_constants.hpp"
#include "server/pages/layout/layout.hpp"
#include "tests/server/pages/page_fixture.hpp"
#include "tests/support/run.hpp"

namespace {

using PageTest::attributes;
using PageTest::count;
using PageTest::parse;
using PageTest::Request;
namespace Misc = Pavona::Routes::Misc;

// The action takes the context by reference, so r must outlive the run. The body comes back as the
// return value, while status and headers stay in r.response for the caller to check.
std::string answer(Pavona::Core::Task<std::string> (*action)(Pavona::Http::Context&), Request& r) {
  return TestSupport::run([&]() { return action(r.context); });
}

class MiscPages : public PageTest::PageFixture {};

struct HomeCase {
  std::string name;
  // Unset and empty are separate cases: nullopt is a visitor without this preference, "" a stored
  // empty one. Both must end on the search page.
  std::optional<std::string> default_home;
  bool signed_in;
  std::string want_location;  // "" for the search home page
  bool feeds_served = true;   // whether the server has the feed pages' routes
};

class Home : public MiscPages, public ::testing::WithParamInterface<HomeCase> {};

// A redirect needs a known feed name and a route for that feed. Signed out, "Subscriptions" and
// "Playlists" fall back to /feed/popular, so the sign-in state has to be set before the action
// runs.
TEST_P(Home, RedirectOrSearchPage) {
  const auto& c = GetParam();
  Request r;
  r.preferences().default_home = c.default_home;
  if (c.signed_in) r.sign_in();
  if (c.feeds_served) {
    // The handlers are null because nothing is dispatched through this router. What counts is that
    // the route is present: the unserved cases skip this loop and get the search page.
    for (const char* feed : {"/feed/popular", "/feed/trending", "/feed/subscriptions", "/feed/playlists"})
      r.router.add("GET", feed, nullptr);
  }
  const std::string body = answer(&Misc::home, r);
  if (c.want_location.empty()) {
    EXPECT_EQ(r.response.status(), 200);
    EXPECT_FALSE(r.response.header("Location"));
    EXPECT_EQ(count(parse(body), "//div[@id='search-widget']"), 1u);
  } else {
    // A redirect carries no page, so the body must be empty as well.
    EXPECT_EQ(r.response.status(), 302);
    EXPECT_EQ(r.response.header("Location"), c.want_location);
    EXPECT_EQ(body, "");
  }
}

// Names match by exact case: "Popular" redirects, while "popular" is unknown and gives the search
// page. Each case's name becomes part of the test's name, so it must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(MiscPages, Home,
                         ::testing::Values(HomeCase{"popular", "Popular", false, "/feed/popular"},
                                           HomeCase{"trending", "Trending", true, "/feed/trending"},
                                           HomeCase{"subscriptions_in", "Subscriptions", true, "/feed/subscriptions"},
                                           HomeCase{"subscriptions_out", "Subscriptions", false, "/feed/popular"},
                                           HomeCase{"playlists_in", "Playlists", true, "/feed/playlists"},
                                           HomeCase{"playlists_out", "Playlists", false, "/feed/popular"},
                                           HomeCase{"lower_case", "popular", false, ""},
                                           HomeCase{"empty", "", true, ""}, HomeCase{"search", "Search", false, ""},
                                           HomeCase{"absent", std::nullopt, false, ""},
                                           // A feed not served yet gives the search page, not a redirect back here.
                                           HomeCase{"popular_unserved", "Popular", false, "", false},
                                           HomeCase{"subscriptions_unserved", "Subscriptions", true, "", false}),
                         [](const auto& info) { return info.param.name; });

struct KeptParamsCase {
  std::string name;
  std::string target;
  std::string want_location;
};

class HomeKeepsPreferenceParams : public MiscPages, public ::testing::WithParamInterface<KeptParamsCase> {};

// "/?hl=de" must land on the German feed, not on the visitor's stored language.
TEST_P(HomeKeepsPreferenceParams, ThroughTheRedirect) {
  const auto& c = GetParam();
  Request r(c.target);
  // Both the preference and the route below are needed. Without either one the action would answer
  // with the search page, and there would be no Location to compare.
  r.preferences().default_home = "Popular";
  r.router.add("GET", "/feed/popular", nullptr);
  EXPECT_EQ(answer(&Misc::home, r), "");
  EXPECT_EQ(r.response.status(), 302);
  EXPECT_EQ(r.response.header("Location"), c.want_location);
}

// The kept parameters come out in a fixed order, hl, dark_mode, thin_mode, whatever order the
// request had; all_three sends thin_mode first and gets it back last. In the encoded case the
// value decodes to "de&q=x"; written out undecorated it would add a second parameter q to the
// address.
INSTANTIATE_TEST_SUITE_P(
    MiscPages, HomeKeepsPreferenceParams,
    ::testing::Values(KeptParamsCase{"none", "/", "/feed/popular"},
                      KeptParamsCase{"language", "/?hl=de", "/feed/popular?hl=de"},
                      KeptParamsCase{"all_three", "/?thin_mode=true&hl=ja&dark_mode=dark",
                                     "/feed/popular?hl=ja&dark_mode=dark&thin_mode=true"},
                      // Only the parameters the request filter reads pass; the first of a repeated one.
                      KeptParamsCase{"others_dropped", "/?q=cats&hl=de&hl=fr&referer=x", "/feed/popular?hl=de"},
                      // Re-encoded, so a value cannot break out of its parameter.
                      KeptParamsCase{"encoded", "/?hl=de%26q%3Dx", "/feed/popular?hl=de%26q%3Dx"}),
    [](const auto& info) { return info.param.name; });

// Request clears default_home in its constructor, so the home action gives the search page here
// without further set-up.
TEST_F(MiscPages, SearchHomePage) {
  Request r;
  const auto doc = parse(answer(&Misc::home, r));
  // Its own head, with the versioned style sheet of the page.
  EXPECT_EQ(doc.xpath_string("string(/html/head/title)"), "Pavona - Search");
  EXPECT_EQ(doc.xpath_string("string(/html/head/meta[@name='description']/@content)"),
            "An alternative front-end to YouTube");
  EXPECT_EQ(count(doc, "/html/head/link[@href='/css/empty.css?v=" + Pavona::Frontend::ASSET_VERSION + "']"), 1u);
  // One search box: the page's own, with the focus, and no index link.
  EXPECT_EQ(count(doc, "//input[@id='searchbox']"), 1u);
  // Together with the count over the whole document above, this proves that the single search box
  // is the one inside the widget, and not one from the layout's navigation bar.
  EXPECT_EQ(count(doc, "//div[@id='search-widget']//input[@id='searchbox' and @autofocus and @name='q']"), 1u);
  EXPECT_EQ(count(doc, "//a[contains(@class,'index-link')]"), 0u);
  EXPECT_EQ(doc.xpath_string("string(//div[@id='logo']/h1)"), "Pavona");
  // The preferences of Request name four feeds, but nobody is signed in, so the two that belong to
  // an account are left out.
  EXPECT_EQ(attributes(doc, "//div[@class='feed-menu']/a", "href"),
            (std::vector<std::string>{"/feed/popular", "/feed/trending"}));
}

TEST_F(MiscPages, PrivacyPageIsEnglishInATranslatedLayout) {
  Request r("/privacy?hl=de&x=1");
  // The action is called without the request filter before it, so the language is set by hand in
  // the preferences.
  r.preferences().locale = "de";
  const std::string body = answer(&Misc::privacy, r);
  const auto doc = parse(body);
  EXPECT_EQ(doc.xpath_string("string(/html/@lang)"), "de");
  EXPECT_EQ(doc.xpath_string("string(/html/head/title)"), "Privacy Policy - Pavona");
  EXPECT_EQ(doc.xpath_string("string(//div[@class='h-box']/h2)"), "Privacy");
  // The two counts pin the policy's list items, so a lost item is noticed. They have to change
  // together with the text of the page.
  EXPECT_EQ(count(doc, "//div[@class='h-box']/ul[1]/li"), 9u);
  EXPECT_EQ(count(doc, "//div[@class='h-box']/ul[2]/li"), 5u);
  EXPECT_EQ(count(doc, "//a[@href='/delete_account']"), 1u);
  // The example log line keeps its bare ampersand.
  EXPECT_NE(body.find("format=html&hl=en-US 1345.88ms"), std::string::npos);
  // The layout around it speaks the visitor's language.
  EXPECT_EQ(doc.xpath_string("string(//a[starts-with(@href,'/login')])"),
            Pavona::Frontend::translated("de", "Log in").str());
  // Guards the comparison above: if the German table had no entry of its own for this text, both
  // sides could be the English words and the test would prove nothing about translation.
  EXPECT_NE(Pavona::Frontend::translated("de", "Log in").str(), "Log in");
}

// A right-to-left locale turns the whole layout; the others leave the direction to the browser.
TEST_F(MiscPages, LayoutRunsRightToLeftInArabicHebrewAndPersian) {
  for (const auto& [locale, dir] : std::vector<std::pair<std::string, std::string>>{
           {"ar", "rtl"}, {"he", "rtl"}, {"fa", "rtl"}, {"de", ""}, {"ur-PK", ""}}) {
    // A new Request for each locale, so that no response or preference from the previous turn is
    // left over.
    Request r("/privacy?x=1");
    r.preferences().locale = locale;
    const auto doc = parse(answer(&Misc::privacy, r));
    // The XPath string() of a missing attribute is "", so an empty dir here also covers a page
    // that has no dir attribute.
    EXPECT_EQ(doc.xpath_string("string(/html/@dir)"), dir) << locale;
    EXPECT_EQ(doc.xpath_string("string(/html/@lang)"), locale);
  }
}

// The html element stays en-US although the visitor reads German, while the heading and the source
// links are translated. The head is the page's own, with just two elements.
TEST_F(MiscPages, LicencePage) {
  Request r("/licenses?x=1");
  r.preferences().locale = "de";
  const auto doc = parse(answer(&Misc::licenses, r));
  EXPECT_EQ(doc.xpath_string("string(/html/@lang)"), "en-US");
  EXPECT_EQ(count(doc, "/html/head/*"), 2u);
  EXPECT_EQ(doc.xpath_string("string(//h1)"),
            Pavona::Frontend::translated("de", "JavaScript license information").str());
  // An HTML parser may put a tbody around the rows that the markup does not have. The union finds
  // the rows in both shapes.
  const auto rows = doc.xpath_nodes("//table[@id='jslicense-labels1']/tr | //table[@id='jslicense-labels1']/tbody/tr");
  // An assertion that stops the test, because rows[0] and rows[11] are read further down.
  ASSERT_GE(rows.size(), 12u);
  const std::string v = "?v=" + Pavona::Frontend::ASSET_VERSION;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string href = rows[i].xpath_string("string(td[1]/a/@href)");
    // The annotations plug-in, which is not shipped, is named without a link.
    const bool shipped = rows[i].xpath_string("string(td[1])") != "videojs-youtube-annotations.min.js";
    // Rows 0 to 11 must link to a versioned address, except for the plug-in without a link. Later
    // rows have a link too, but it must not end in the version.
    EXPECT_EQ(href.ends_with(v), i < 12 && shipped) << href;
    EXPECT_EQ(href.empty(), !shipped) << href;
    // A source is linked only where its host exists.
    const std::string source = rows[i].xpath_string("string(td[3]/a/@href)");
    if (i < 12) {
      EXPECT_EQ(rows[i].xpath_string("string(td[3]/a)"), Pavona::Frontend::translated("de", "source").str());
      EXPECT_TRUE(source.starts_with("https://github.com/")) << source;
    } else {
      EXPECT_EQ(Pavona::Addresses::is_stand_in(Pavona::Addresses::kSourceCodeUrl), source.empty()) << source;
      // Without a source address there must be no anchor at all, not one with an empty href; the
      // string above cannot tell the two apart.
      EXPECT_EQ(rows[i].xpath_nodes("td[3]/a").size(), source.empty() ? 0u : 1u);
    }
  }
  EXPECT_EQ(rows[0].xpath_string("string(td[1]/a)"), "silvermine-videojs-quality-selector.min.js");
  // Index 11 is the last row that carries a version, so this check and the one on row 0 hold both
  // ends of that group in place.
  EXPECT_EQ(rows[11].xpath_string("string(td[1]/a/@href)"), "/videojs/video.js/video.js" + v);
  EXPECT_EQ(rows[11].xpath_string("string(td[2]/a)"), "Apache-2.0-only");
}

}  // namespace
