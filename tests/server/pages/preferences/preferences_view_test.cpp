// The preferences view on its own: the controls that depend on the configuration and on the
// stored lists, and the escaping of the account's playlist titles.
#include "server/pages/preferences/preferences_view.hpp"

#include "server/base/web/query_params.hpp"
#include "server/pages/preferences/data_import.hpp"
#include "tests/server/pages/page_fixture.hpp"

#include <optional>
#include <string>
#include <vector>

namespace {

using PageTest::count;

// Renders the preferences view straight from a hand-filled page struct and checks the parsed
// markup with XPath, so no request or route takes part. The usual path is to change config() or a
// Preferences value, call view(), and count or read nodes in the document it returns. Both are
// read when view() is called, so a change made afterwards does not show in a document already
// parsed. One test fills the struct itself because view() passes a null admin_config, and it needs
// the administrator's section.
class PreferencesView : public PageTest::PageFixture {
 protected:
  Xml::Document view(const Pavona::Preferences& preferences, bool signed_in = false,
                     std::vector<std::pair<std::string, std::string>> playlists = {},
                     std::optional<std::string> default_playlist = std::nullopt) {
    const Pavona::Frontend::PreferencesPage page{.locale = "en-US",
                                                 .preferences = preferences,
                                                 .action = "/preferences?referer=%2F",
                                                 .back = "/",
                                                 .token = "",
                                                 .signed_in = signed_in,
                                                 .default_playlist = std::move(default_playlist),
                                                 .playlists = std::move(playlists),
                                                 .admin_config = nullptr,
                                                 .config = config(),
                                                 .listens_with_tls = listens_with_tls_};
    return PageTest::parse("<html><body>" + Pavona::Frontend::preferences_view(page).str() + "</body></html>");
  }

  // Copied into the page at each view() call, so a test can flip it between two calls. GoogleTest
  // builds a new fixture object for each test, which puts it back to false.
  bool listens_with_tls_ = false;
};

// One disable_proxy setting and the controls it should leave. `dash` stands for two things that
// must agree: the dash option of the quality select and the separate quality_dash select.
struct ProxyCase {
  std::string name;
  Pavona::DisableProxy disable;
  bool local_disabled;
  bool local_checked;
  bool dash;
};

// The fixture already brings GoogleTest's Test base, so the parameter comes from
// WithParamInterface; TestWithParam would add a second Test base.
class DisabledProxy : public PreferencesView, public testing::WithParamInterface<ProxyCase> {};

TEST_P(DisabledProxy, ShapesTheLocalAndDashControls) {
  config().disable_proxy = GetParam().disable;
  Pavona::Preferences preferences;
  // With the stored preference on, an unchecked box can only come from the configuration: the
  // "All" case expects the box disabled and unchecked although local is true here.
  preferences.local = true;
  const Xml::Document doc = view(preferences);
  EXPECT_EQ(count(doc, "//input[@name='local' and @disabled]"), GetParam().local_disabled ? 1u : 0u);
  EXPECT_EQ(count(doc, "//input[@name='local' and @checked]"), GetParam().local_checked ? 1u : 0u);
  EXPECT_EQ(count(doc, "//select[@name='quality']/option[@value='dash']"), GetParam().dash ? 1u : 0u);
  EXPECT_EQ(count(doc, "//select[@name='quality_dash']"), GetParam().dash ? 1u : 0u);
}

// The boolean switches both controls together, while the list switches them one by one: {"local"}
// disables and unchecks the local box but keeps dash, and {"dash"} does the reverse. The case
// names become test name suffixes, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Preferences, DisabledProxy,
    testing::Values(ProxyCase{"Off", Pavona::DisableProxy(false), false, true, true},
                    ProxyCase{"All", Pavona::DisableProxy(true), true, false, false},
                    ProxyCase{"Local", Pavona::DisableProxy(std::vector<std::string>{"local"}), true, false, true},
                    ProxyCase{"Dash", Pavona::DisableProxy(std::vector<std::string>{"dash"}), false, true, false}),
    [](const testing::TestParamInfo<ProxyCase>& info) { return info.param.name; });

TEST_F(PreferencesView, WritesOneSelectPerStoredEntry) {
  Pavona::Preferences preferences;
  preferences.comments = {"reddit", "youtube"};
  // Emptied explicitly so that the result does not rest on the default. The row then has no
  // select, but its label for captions[0] is still expected.
  preferences.captions = {};
  preferences.feed_menu = {"Trending"};
  const Xml::Document doc = view(preferences, true);
  EXPECT_EQ(PageTest::attributes(doc, "//select[starts-with(@name, 'comments[')]", "name"),
            (std::vector<std::string>{"comments[0]", "comments[1]"}));
  EXPECT_EQ(doc.xpath_string("//select[@name='comments[0]']/option[@selected]/@value"), "reddit");
  EXPECT_EQ(count(doc, "//select[starts-with(@name, 'captions[')]"), 0u);
  EXPECT_EQ(count(doc, "//label[@for='captions[0]']"), 1u);
  EXPECT_EQ(doc.xpath_string("//select[@name='feed_menu[0]']/option[@selected]/@value"), "Trending");
  // Holds whether the second row is missing or is written with nothing selected; what it excludes
  // is a selected value for an entry that was not stored.
  EXPECT_EQ(count(doc, "//select[@name='feed_menu[1]']/option[@selected]"), 0u);
}

// Every control a screen reader reaches is named by exactly one label, the rows of several
// selects (comments, captions, the feed menu) included; the administrator's section too.
TEST_F(PreferencesView, EveryControlHasOneLabel) {
  Pavona::Preferences preferences;
  preferences.comments = {"youtube", "reddit"};
  // The empty entry in the middle keeps its place, so "German" stays at index 2 and is not moved
  // up to 1.
  preferences.captions = {"English", "", "German"};
  preferences.feed_menu = {"Popular", "Trending"};
  // The page holds a pointer to this copy, so it must live until preferences_view has returned.
  Pavona::Config admin = config();
  Pavona::Frontend::PreferencesPage page{.locale = "en-US",
                                         .preferences = preferences,
                                         .action = "/preferences?referer=%2F",
                                         .back = "/",
                                         .token = "",
                                         .signed_in = true,
                                         .default_playlist = std::nullopt,
                                         .playlists = {},
                                         .admin_config = &admin,
                                         .config = config(),
                                         .listens_with_tls = false};
  const Xml::Document doc = PageTest::parse(Pavona::Frontend::preferences_view(page).str());
  // Guards the checks below, which would pass on a page with no controls at all; ASSERT ends the
  // test here in that case.
  ASSERT_GE(count(doc, "//select"), 12u);
  // A label's `for` finds its control by id, so a visible control without one could not be matched
  // in the loop below.
  EXPECT_EQ(count(doc, "//select[not(@id)] | //input[not(@type='hidden')][not(@id)]"), 0u);
  // Only two feed menu entries are stored, so feed_menu[3] shows that the spare rows are labelled
  // too, and admin_feed_menu[0] that the administrator's section was rendered.
  for (const char* field : {"comments[1]", "captions[2]", "feed_menu[0]", "feed_menu[3]", "admin_feed_menu[0]"})
    EXPECT_EQ(count(doc, std::string("//label[@for='") + field + "']"), 1u) << field;
  for (const Xml::Node& control : doc.xpath_nodes("//select | //input[not(@type='hidden')]")) {
    const std::string id = control.attribute("id").value_or("");
    EXPECT_EQ(count(doc, "//label[@for='" + id + "']"), 1u) << id;
  }
  // Field names count from 0 and the visible text from 1, so index 2 reads as 3. normalize-space
  // removes the line breaks and indentation of the markup from the comparison.
  EXPECT_EQ(doc.xpath_string("normalize-space(//label[@for='captions[2]'])"), "Default captions: 3");
}

TEST_F(PreferencesView, TheLatestOnlyLabelFollowsUnseenOnly) {
  Pavona::Preferences preferences;
  EXPECT_EQ(view(preferences, true).xpath_string("//label[@for='latest_only']"),
            "Only show latest video from channel: ");
  preferences.unseen_only = true;
  EXPECT_EQ(view(preferences, true).xpath_string("//label[@for='latest_only']"),
            "Only show latest unwatched video from channel: ");
}

TEST_F(PreferencesView, EscapesPlaylistTitlesAndSelectsTheDefaultOne) {
  const Xml::Document doc =
      view(Pavona::Preferences{}, true, {{"PVPL1", "<b>\"Mine\"</b>"}, {"PVPL2", "Other"}}, "PVPL1");
  // The text comes back with its tags only if the title was escaped; written raw, <b> would be
  // markup and missing from the option's text.
  EXPECT_EQ(doc.xpath_string("//select[@name='default_playlist']/option[@selected]"), "<b>\"Mine\"</b>");
  EXPECT_EQ(count(doc, "//select[@name='default_playlist']//b"), 0u);
  // The empty value comes first, ahead of the playlists in their given order, and leaves a way to
  // choose no default.
  EXPECT_EQ(PageTest::attributes(doc, "//select[@name='default_playlist']/option", "value"),
            (std::vector<std::string>{"", "PVPL1", "PVPL2"}));
}

// The condition is notifications and (https_only or own TLS). The steps try neither form of TLS,
// then each alone, and last switch notifications off while https_only is still on, so that only
// the notification setting can remove the link.
TEST_F(PreferencesView, TheWebNotificationLinkNeedsNotificationsAndTls) {
  Pavona::Preferences preferences;
  config().https_only = false;
  EXPECT_EQ(count(view(preferences, true), "//a[@data-onclick='notification_requestPermission']"), 0u);
  // The server's own TLS is enough, without `https_only`.
  listens_with_tls_ = true;
  EXPECT_EQ(count(view(preferences, true), "//a[@data-onclick='notification_requestPermission']"), 1u);
  listens_with_tls_ = false;
  config().https_only = true;
  EXPECT_EQ(count(view(preferences, true), "//a[@data-onclick='notification_requestPermission']"), 1u);
  config().enable_user_notifications = false;
  EXPECT_EQ(count(view(preferences, true), "//a[@data-onclick='notification_requestPermission']"), 0u);
  EXPECT_EQ(count(view(preferences, true), "//input[@name='notifications_only']"), 0u);
}

}  // namespace
