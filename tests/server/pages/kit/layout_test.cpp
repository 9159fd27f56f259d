/*
 * Renders the page layout and checks the result through XPath queries on the parsed document. A
 * test sets config(), the request's preferences and its user state, may register a header block,
 * then renders; what is set afterwards shows up only in a further render, because rendering
 * returns a finished string. A view's head is found by the view name, so the name passed to
 * set_header_block has to equal the one passed to render_layout. Parameterised suites hold the
 * cases that differ in data alone, while feed menu and switch link are tested by calling their own
 * functions directly.
 */
#include "server/pages/layout/layout.hpp"

#include "server/base/addresses/outside_addresses.hpp"
#include "server/content/users/request_state.hpp"
#include "server/pages/kit/outside_links.hpp"
#include "server/pages/layout/build_constants.hpp"
#include "tests/server/pages/page_fixture.hpp"

#include <boost/json.hpp>

namespace {

using PageTest::attributes;
using PageTest::count;
using PageTest::parse;
using PageTest::Request;
using Pavona::Frontend::render_layout;
using Pavona::Frontend::set_header_block;
using Pavona::Html::Markup;
using Pavona::Html::Writer;

// Has no first-level heading, so pages built from it get the heading that the layout makes up. The
// id lets tests find where the view was placed.
const Markup kContent = Markup::trusted("<div id=\"view\">content</div>");

// Takes the locale from the request's own preferences, so a test changes the language there. The
// view name is fixed: a header block registered under another name is not picked up by this
// helper.
std::string page(Request& r, bool top_bar_search = true) {
  return render_layout(r.context, r.preferences().locale, "views/test", kContent, top_bar_search);
}

class Layout : public PageTest::PageFixture {};

// What the user field holds, cell by cell: the id or class of what each cell shows.
struct UserFieldCase {
  // Becomes the suffix of the generated test's name, so it must be unique within the suite and
  // made of letters, digits and underscores, as GoogleTest requires.
  std::string name;
  bool signed_in;
  bool show_nick;
  bool login_enabled;
  std::vector<std::string> want_cells;
  // Expected on each cell alike. The width follows whether the user is signed in, not how many
  // cells there are: two or three cells signed out have "pure-u-1-3", four or five signed in have
  // "pure-u-1-4".
  std::string want_cell_class;
};

class UserField : public Layout, public ::testing::WithParamInterface<UserFieldCase> {};

// Tells a cell by the first marker found inside it. The leading dot in each path keeps the search
// below this cell; a path starting with "//" would search the whole document and give all cells
// the same kind.
std::string cell_kind(const Xml::Node& cell) {
  if (cell.xpath_first(".//*[@id='toggle_theme']")) return "theme";
  if (cell.xpath_first(".//*[@id='notification_ticker']")) return "notifications";
  if (cell.xpath_first(".//i[@class='icon ion-ios-cog']")) return "preferences";
  if (cell.xpath_first(".//*[@id='user_name']")) return "user_name";
  if (cell.xpath_first(".//form[starts-with(@action,'/signout')]")) return "sign_out";
  if (cell.xpath_first(".//a[starts-with(@href,'/login')]")) return "log_in";
  // An unknown cell still takes its place in the list, so the comparison fails and shows where the
  // cell stands.
  return "?";
}

TEST_P(UserField, CellsInOrder) {
  const auto& c = GetParam();
  config().login_enabled = c.login_enabled;
  Request r;
  r.preferences().show_nick = c.show_nick;
  if (c.signed_in) r.sign_in();
  const auto doc = parse(page(r));
  std::vector<std::string> kinds;
  // Takes only the direct child divs, since a div nested inside a cell is not a cell. If the user
  // field is missing, the loop does not run and the list comparison below fails on the empty list.
  for (const auto& cell : doc.xpath_nodes("//div[contains(@class,'user-field')]/div")) {
    kinds.push_back(cell_kind(cell));
    EXPECT_EQ(cell.attribute("class"), c.want_cell_class);
  }
  // Comparing whole lists catches a missing, an extra and a misplaced cell at once.
  EXPECT_EQ(kinds, c.want_cells);
  // Scripts that only a signed-in user gets.
  EXPECT_EQ(count(doc, "//script[starts-with(@src,'/js/sse.js')]"), c.signed_in ? 1u : 0u);
  EXPECT_EQ(count(doc, "//script[@id='notification_data']"), c.signed_in ? 1u : 0u);
}

// The last case turns login off for a user who is already signed in and still expects "sign_out":
// the setting removes the log-in cell, not the way out.
INSTANTIATE_TEST_SUITE_P(
    Layout, UserField,
    ::testing::Values(UserFieldCase{"signed_out", false, true, true, {"theme", "preferences", "log_in"}, "pure-u-1-3"},
                      UserFieldCase{"signed_out_login_off", false, true, false, {"theme", "preferences"}, "pure-u-1-3"},
                      UserFieldCase{"signed_in_nick",
                                    true,
                                    true,
                                    true,
                                    {"theme", "notifications", "preferences", "user_name", "sign_out"},
                                    "pure-u-1-4"},
                      UserFieldCase{"signed_in_no_nick",
                                    true,
                                    false,
                                    false,
                                    {"theme", "notifications", "preferences", "sign_out"},
                                    "pure-u-1-4"}),
    [](const auto& info) { return info.param.name; });

struct NotificationCase {
  std::string name;
  bool enabled;
  // How many notifications the user holds. The "disabled" case has 5 and still wants no count and
  // the outline icon, so the setting wins over the number.
  int count;
  std::string want_count;  // "" for no count element
  std::string want_icon;
};

class Notifications : public Layout, public ::testing::WithParamInterface<NotificationCase> {};

TEST_P(Notifications, TickerAndScripts) {
  const auto& c = GetParam();
  config().enable_user_notifications = c.enabled;
  Request r;
  auto& user = r.sign_in();
  // Repeats one id, so the expected "3" also shows that equal entries are counted separately.
  user.notifications.assign(c.count, "dQw4w9WgXcQ");
  const auto doc = parse(page(r));
  // XPath gives "" both for a missing element and for an empty one, so this line alone cannot
  // prove that the count is absent. The element count on the next line settles it.
  EXPECT_EQ(doc.xpath_string("string(//span[@id='notification_count'])"), c.want_count);
  EXPECT_EQ(count(doc, "//span[@id='notification_count']"), c.want_count.empty() ? 0u : 1u);
  EXPECT_EQ(attributes(doc, "//a[@id='notification_ticker']/i", "class"), std::vector<std::string>{c.want_icon});
  // Only this script depends on the setting. The event script and the data block below are
  // expected for a signed-in user even with notifications disabled.
  EXPECT_EQ(count(doc, "//script[starts-with(@src,'/js/notifications.js?v=')]"), c.enabled ? 1u : 0u);
  EXPECT_EQ(count(doc, "//script[starts-with(@src,'/js/sse.js?v=')]"), 1u);
  EXPECT_EQ(count(doc, "//script[@id='notification_data']"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Layout, Notifications,
                         ::testing::Values(NotificationCase{"three", true, 3, "3", "icon ion-ios-notifications"},
                                           NotificationCase{"none", true, 0, "", "icon ion-ios-notifications-outline"},
                                           NotificationCase{"disabled", false, 5, "",
                                                            "icon ion-ios-notifications-outline"}),
                         [](const auto& info) { return info.param.name; });

struct DarkModeCase {
  std::string name;
  std::string dark_mode;
  std::string want_body_class;
  std::string want_icon;
};

class DarkMode : public Layout, public ::testing::WithParamInterface<DarkModeCase> {};

TEST_P(DarkMode, BodyClassHiddenPreferenceAndIcon) {
  const auto& c = GetParam();
  Request r;
  r.preferences().dark_mode = c.dark_mode;
  const auto doc = parse(page(r));
  EXPECT_EQ(doc.xpath_string("string(/html/body/@class)"), c.want_body_class);
  // The preference is expected here exactly as stored: a value of two spaces stays two spaces,
  // although the body class falls back to "no-theme" for it.
  EXPECT_EQ(doc.xpath_string("string(//span[@id='dark_mode_pref'])"), c.dark_mode);
  // The sun appears for "dark" alone; light, empty and blank values all show the moon.
  EXPECT_EQ(doc.xpath_string("string(//a[@id='toggle_theme']/i/@class)"), c.want_icon);
}

INSTANTIATE_TEST_SUITE_P(Layout, DarkMode,
                         ::testing::Values(DarkModeCase{"dark", "dark", "dark-theme", "icon ion-ios-sunny"},
                                           DarkModeCase{"light", "light", "light-theme", "icon ion-ios-moon"},
                                           DarkModeCase{"empty", "", "no-theme", "icon ion-ios-moon"},
                                           DarkModeCase{"blank", "  ", "no-theme", "icon ion-ios-moon"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(Layout, SearchPrivacyChoosesTheFormMethod) {
  for (bool privacy : {true, false}) {
    Request r;
    r.preferences().search_privacy = privacy;
    const auto doc = parse(page(r));
    EXPECT_EQ(attributes(doc, "//form[@action='/search']", "method"),
              std::vector<std::string>{privacy ? "post" : "get"});
  }
}

TEST_F(Layout, TopBarSearchOption) {
  Request with;
  Pavona::Users::state_of(with.context).search = std::string{"cats"};
  const auto on = parse(page(with, true));
  EXPECT_EQ(count(on, "//a[@class='index-link pure-menu-heading' and @href='/']"), 1u);
  EXPECT_EQ(attributes(on, "//input[@id='searchbox']", "value"), std::vector<std::string>{"cats"});
  // The top bar's box never takes the focus.
  EXPECT_EQ(count(on, "//input[@id='searchbox' and @autofocus]"), 0u);

  // Without the search option the home link and the box both go, but the user field has to stay.
  Request without;
  const auto off = parse(page(without, false));
  EXPECT_EQ(count(off, "//a[contains(@class,'index-link')]"), 0u);
  EXPECT_EQ(count(off, "//input[@id='searchbox']"), 0u);
  EXPECT_EQ(count(off, "//div[contains(@class,'user-field')]"), 1u);
}

TEST_F(Layout, CsrfTokenAbsentLeavesTheFieldEmpty) {
  Request r;
  r.sign_in();
  // The quote tests the escaping: written raw into the attribute, it would end the value after
  // "a", and the parsed field would no longer read a"b.
  Pavona::Users::state_of(r.context).csrf_token = std::string{"a\"b"};
  EXPECT_EQ(attributes(parse(page(r)), "//input[@name='csrf_token']", "value"), std::vector<std::string>{"a\"b"});

  Request bare;
  // The user is put straight into the state and the test sets no token. The field must still be
  // there with an empty value: a missing field would give an empty list, not a list holding "".
  Pavona::User user;
  Pavona::Users::state_of(bare.context).user = user;
  EXPECT_EQ(attributes(parse(page(bare)), "//input[@name='csrf_token']", "value"), std::vector<std::string>{""});
}

TEST_F(Layout, CurrentPageGoesAfterReferer) {
  Request r;
  r.sign_in();
  // Already percent-encoded, so the links must append it as it is. Encoding it again would turn
  // "%2F" into "%252F".
  Pavona::Users::state_of(r.context).current_page = std::string{"%2Fwatch%3Fv%3Dabc"};
  const auto doc = parse(page(r));
  EXPECT_EQ(doc.xpath_string("string(//a[@id='toggle_theme']/@href)"), "/toggle_theme?referer=%2Fwatch%3Fv%3Dabc");
  EXPECT_EQ(doc.xpath_string("string(//form[starts-with(@action,'/signout')]/@action)"),
            "/signout?referer=%2Fwatch%3Fv%3Dabc");
  // Signing out is a link around an input that submits the form.
  EXPECT_EQ(count(doc,
                  "//form[starts-with(@action,'/signout')][@method='post']/*[1][self::input][@type='hidden']"
                  "/following-sibling::*[1][self::a][@class='pure-menu-heading'][@href='#']"
                  "/input[@style='all:unset'][@type='submit'][@value='Log out']"),
            1u);
  EXPECT_EQ(count(doc, "//form[starts-with(@action,'/signout')]//button"), 0u);

  Request none;
  config().login_enabled = true;
  // With no current page the link keeps its parameter and leaves the value empty.
  Pavona::Users::state_of(none.context).current_page.reset();
  const auto bare = parse(page(none));
  EXPECT_EQ(bare.xpath_string("string(//a[starts-with(@href,'/login')]/@href)"), "/login?referer=");
}

// The frame is the page layout's own elements in their order, its landmarks roles on them: the
// skip link first, the hidden theme, then "#contents" holding the top bar, the view and the footer,
// the closing scripts after it.
TEST_F(Layout, TheFrameIsItsOwnElementsWithLandmarkRoles) {
  Request r;
  r.sign_in();
  const auto doc = parse(page(r));
  // "*[1][self::a]" asks that the very first child be the link, where "a[1]" would accept the
  // first link after other elements. "following-sibling::*[1]" likewise allows nothing in between,
  // so an element inserted anywhere along this chain makes the count 0.
  EXPECT_EQ(count(doc,
                  "/html/body/*[1][self::a][@class='skip-link'][@href='#contents']"
                  "/following-sibling::*[1][self::span][@id='dark_mode_pref']"
                  "/following-sibling::*[1][self::div][@class='pure-g']"
                  "/*[1][self::div][@class='pure-u-1 pure-u-xl-20-24'][@id='contents'][@role='main']"),
            1u);
  EXPECT_EQ(count(doc,
                  "//div[@id='contents']/*[1][self::div][@class='pure-g navbar h-box'][@role='banner']"
                  "/div[contains(@class,'user-field')]"),
            1u);
  EXPECT_EQ(count(doc, "//div[@id='contents']/*[last()][self::footer][@role='contentinfo']"), 1u);
  EXPECT_EQ(count(doc,
                  "/html/body/div[@class='pure-g']/following-sibling::*[1][self::script]"
                  "[starts-with(@src,'/js/handlers.js')]"),
            1u);
  // The landmarks are given by role attributes alone; a main or header element would announce them
  // a second time.
  EXPECT_EQ(count(doc, "//main | //header"), 0u);
}

// The keyboard's first stop skips the top bar to the content, in the page's language; a view
// without a first-level heading gets one from its title, a view with one keeps it alone.
TEST_F(Layout, SkipLinkAndOneFirstLevelHeading) {
  struct Case {
    std::string locale;
    // Written into the head as ready markup, so special characters must be escaped here already.
    // Empty means that no header block is registered.
    std::string title;
    Markup content;
    std::string want_skip;
    std::vector<std::string> want_headings;
  };
  // The heading is the title without its " - Pavona" ending: "History - Pavona" gives "History". A
  // bare "Pavona" stays whole, and a missing title gives "Pavona" too. "&amp;" must come out as a
  // single "&", not as escaped text. In the last case a made-up heading would show as a second "A
  // video" in the list.
  const std::vector<Case> cases = {
      {"en-US", "History - Pavona", kContent, "Skip to content", {"History"}},
      {"fr", "Historique - Pavona", kContent, "Aller au contenu", {"Historique"}},
      {"en-US", "Pavona", kContent, "Skip to content", {"Pavona"}},
      {"en-US", "Tom &amp; Jerry - Pavona", kContent, "Skip to content", {"Tom & Jerry"}},
      {"en-US", "", kContent, "Skip to content", {"Pavona"}},
      {"en-US",
       "A video - Pavona",
       Markup::trusted("<div class=\"h-box\"><h1>A video</h1></div>"),
       "Skip to content",
       {"A video"}},
  };
  for (const Case& c : cases) {
    Request r;
    r.preferences().locale = c.locale;
    if (!c.title.empty())
      set_header_block(r.context, "views/test",
                       [title = c.title](Writer& out) { out.element("title", {}, Markup::trusted(title)); });
    const auto doc = parse(render_layout(r.context, c.locale, "views/test", c.content));
    EXPECT_EQ(doc.xpath_string("normalize-space(/html/body/*[1][self::a][@href='#contents'])"), c.want_skip) << c.title;
    EXPECT_EQ(count(doc, "//div[@id='contents'][@role='main']"), 1u);
    std::vector<std::string> headings;
    for (const auto& h1 : doc.xpath_nodes("//h1")) headings.push_back(h1.xpath_string("normalize-space(.)"));
    EXPECT_EQ(headings, c.want_headings) << c.title;
  }
}

// A view written straight into the page makes the page of its markup: the heading it may lack
// comes first in the content, ahead of the banner, named after the head's title alone, whether
// the page looks for one or the view says it has none.
TEST_F(Layout, ViewWrittenInPlaceMakesThePageOfItsMarkup) {
  // The svg has a title element of its own, which must not be mistaken for the page's title: the
  // heading wanted for it is still "History". The third view nests its heading in a div, so
  // looking at the view's outermost element would not be enough.
  const Markup views[] = {kContent, Markup::trusted("<svg><title>Icon</title></svg>"),
                          Markup::trusted("<div><h1>A video</h1></div>")};
  for (const bool banner : {false, true}) {
    if (banner) config().banner = "<b>Down</b> tonight";
    for (const Markup& view : views) {
      SCOPED_TRACE(view.str() + (banner ? " with the banner" : ""));
      Request r;
      set_header_block(r.context, "views/test",
                       [](Writer& out) { out.element("title", {}, Markup::trusted("History - Pavona")); });
      // Here the view is written by a callback during rendering, so whether it has a heading is
      // not known before it has run.
      const std::string written =
          render_layout(r.context, "en-US", "views/test", 8, [&view](Writer& out) { out.markup(view); });
      // The same request is rendered again, so a render must leave the registered header block in
      // place. Whole strings are compared, which makes even a difference in whitespace fail.
      EXPECT_EQ(written, render_layout(r.context, "en-US", "views/test", view));
      const auto doc = parse(written);
      const bool own = view.str().find("<h1") != std::string::npos;
      // A view that says it has no heading gets the same page without being searched.
      if (!own) {
        // Left out for the view with its own heading, because claiming None there would be untrue.
        EXPECT_EQ(render_layout(
                      r.context, "en-US", "views/test", 8, [&view](Writer& out) { out.markup(view); }, true,
                      Pavona::Frontend::ViewHeading::None),
                  written);
      }
      // The top bar is the first child, so a made-up heading has to be the second, with or without
      // the banner. For a view with its own heading the path matches nothing and yields "".
      EXPECT_EQ(doc.xpath_string("normalize-space(//div[@id='contents']/*[2][self::h1])"), own ? "" : "History");
      EXPECT_EQ(count(doc, "//div[@id='contents']/div[@class='h-box']/h3"), banner ? 1u : 0u);
      EXPECT_EQ(count(doc, "//h1"), 1u);
    }
  }
  // The loop's second pass leaves the banner set, so it is cleared here.
  config().banner.reset();
}

// The view's own heading is found at every place in its markup, the last bytes included, and
// nothing short of "<h1" counts as one.
TEST_F(Layout, TheViewsOwnHeadingIsFoundWhereverItStands) {
  // The tail starts at byte 7 + padding, 7 being the length of the paragraph's tags, so it moves
  // through offsets 7 to 46 one byte at a time. A search that reads several bytes at once
  // therefore meets it at different places within a block and across block edges.
  for (std::size_t padding = 0; padding < 40; ++padding) {
    // The first two tails count as a heading, the second with nothing after its last byte. The
    // others each miss by a character or more, and reading past the view's end to complete "<h"
    // would be wrong.
    for (const std::string tail : {"<h1>Own</h1>", "<h1", "<h2>Other</h2>", "<h", "h1", "<x1"}) {
      const std::string view = "<p>" + std::string(padding, 'x') + "</p>" + tail;
      SCOPED_TRACE(view);
      Request r;
      set_header_block(r.context, "views/test",
                       [](Writer& out) { out.element("title", {}, Markup::trusted("History - Pavona")); });
      const std::string written = render_layout(r.context, "en-US", "views/test", Markup::trusted(view));
      const bool own = tail.starts_with("<h1");
      // The layout's heading must be missing exactly when the view has its own. The raw output is
      // searched because several tails are unfinished tags, which a parser might drop or repair.
      EXPECT_EQ(written.find(R"(<h1 class="visually-hidden" dir="auto">History</h1>)") == std::string::npos, own);
    }
  }
}

TEST_F(Layout, BannerIsTheAdministratorsMarkup) {
  config().banner = "<b>Down</b> tonight";
  Request r;
  const auto doc = parse(page(r));
  // Reaching the b element proves that the banner was written as markup. If it were escaped, the
  // tags would be plain text, the path would match nothing and the result would be "".
  EXPECT_EQ(doc.xpath_string("string(//div[@class='h-box']/h3/b)"), "Down");
  config().banner.reset();
  EXPECT_EQ(count(parse(page(r)), "//div[@class='h-box']/h3"), 0u);
}

TEST_F(Layout, HeadHoldsVersionedAssetsInOrder) {
  Request r;
  const auto doc = parse(page(r));
  const std::string v = "?v=" + Pavona::Frontend::ASSET_VERSION;
  // The order matters as well as the set: among rules of equal specificity the later sheet wins,
  // so default.css has to follow the library sheets to override them.
  EXPECT_EQ(attributes(doc, "/html/head/link[@rel='stylesheet']", "href"),
            (std::vector<std::string>{"/css/pure-min.css" + v, "/css/grids-responsive-min.css" + v,
                                      "/css/ionicons.min.css" + v, "/css/default.css" + v, "/css/carousel.css" + v}));
  EXPECT_EQ(attributes(doc, "/html/head/script", "src"), std::vector<std::string>{"/js/_helpers.js" + v});
  EXPECT_EQ(attributes(doc, "/html/head/link[@rel='search']", "href"), std::vector<std::string>{"/opensearch.xml"});
  // This request is signed out, so the two scripts are the whole list; the event script would be
  // added for a signed-in user.
  EXPECT_EQ(attributes(doc, "/html/body/script[@src]", "src"),
            (std::vector<std::string>{"/js/handlers.js" + v, "/js/themes.js" + v}));
  EXPECT_EQ(count(doc, "//div[@id='contents']/div[@id='view']"), 1u);
  EXPECT_EQ(count(doc, "//div[@id='contents']/div[@id='view']/following-sibling::footer"), 1u);
  EXPECT_EQ(Pavona::Frontend::ASSET_VERSION.size(), 8u);
}

TEST_F(Layout, FooterSourceLinks) {
  Request r;
  auto doc = parse(page(r));
  const std::string commit = "/commit/" + Pavona::Frontend::BUILD_COMMIT;
  // The project's own pages are stand-ins: no link leads to them, the version shows as text.
  EXPECT_EQ(count(doc, "//footer//a[contains(@href,'.example/') or contains(@href,'.example?')]"), 0u);
  EXPECT_EQ(count(doc, "//footer//a[contains(@href,'" + commit + "')]"), 0u);
  // string() joins the text of all elements inside the footer, so the version is found even if it
  // is split between several of them.
  EXPECT_NE(
      doc.xpath_string("string(//footer)").find(Pavona::Frontend::BUILD_VERSION + "-" + Pavona::Frontend::BUILD_COMMIT),
      std::string::npos);
  EXPECT_EQ(count(doc, "//footer//a[@rel='jslicense' and @href='/licenses']"), 1u);

  // The configured address yields two links: the address itself and the same address followed by
  // "/commit/" and the build's commit.
  config().modified_source_code_url = "https://example.org/fork";
  doc = parse(page(r));
  EXPECT_EQ(count(doc, "//footer//a[@href='https://example.org/fork']"), 1u);
  EXPECT_EQ(count(doc, "//footer//a[@href='https://example.org/fork" + commit + "']"), 1u);
  EXPECT_EQ(count(doc, "//footer//a[contains(@href,'.example/') or contains(@href,'.example?')]"), 0u);
}

TEST_F(Layout, NotificationDataHoldsTheEscapedTexts) {
  Request r;
  r.sign_in();
  const auto doc = parse(page(r));
  const auto data = boost::json::parse(doc.xpath_string("string(//script[@id='notification_data'])"));
  const auto& object = data.as_object();
  ASSERT_EQ(object.size(), 2u);
  // Boost.JSON keeps members in the order they were read, so this also pins upload_text as the
  // first one.
  EXPECT_EQ(object.begin()->key(), "upload_text");
  EXPECT_EQ(object.at("upload_text").as_string(), "`x` uploaded a video");
  EXPECT_EQ(object.at("live_upload_text").as_string(), "`x` is live");
}

// The header block belongs to its request: another request of the same view that registers
// in between, or of another view, never puts its head into this page.
TEST_F(Layout, HeaderBlockPerRequest) {
  // The inner lambda must copy the text. The argument is a temporary string that is gone once
  // title() returns, while the block is used later, when the page is rendered. Unlike the Markup
  // titles above, this one is passed as plain text.
  auto title = [](const std::string& text) { return [text](Writer& out) { out.element("title", {}, text); }; };
  Request first;
  Request second;
  Request third;
  set_header_block(first.context, "views/test", title("first"));
  set_header_block(second.context, "views/test", title("second"));
  set_header_block(third.context, "views/other", title("third"));
  // The second request is rendered before the first, so neither "last registered" nor "first
  // registered" could give both titles by chance.
  EXPECT_EQ(parse(page(second)).xpath_string("string(/html/head/title)"), "second");
  EXPECT_EQ(parse(page(first)).xpath_string("string(/html/head/title)"), "first");
  // A view that registered nothing, and a registration by another view.
  Request plain;
  EXPECT_EQ(count(parse(page(plain)), "/html/head/title"), 0u);
  // Its block was registered under "views/other", whereas page() renders "views/test".
  EXPECT_EQ(count(parse(page(third)), "/html/head/title"), 0u);
  // A later registration of the same request replaces the earlier one.
  set_header_block(first.context, "views/test", title("again"));
  EXPECT_EQ(parse(page(first)).xpath_string("string(/html/head/title)"), "again");
}

TEST_F(Layout, NeedsThePreferences) {
  Pavona::Http::Router router;
  Pavona::Http::Request request;
  Pavona::Http::Response response;
  // Built by hand instead of through the fixture's Request, so nothing here stores preferences in
  // it. Rendering must then throw and not fall back to defaults.
  Pavona::Http::Context context(request, response, router);
  EXPECT_THROW(render_layout(context, "en-US", "views/test", kContent), std::out_of_range);
}

TEST_F(Layout, FeedMenuWithoutAccountFeedsWhenSignedOut) {
  struct Case {
    std::vector<std::string> menu;
    bool signed_in;
    std::vector<std::string> want;
  };
  // Signed out, "Subscriptions" and "Playlists" drop out and the remaining entries keep their
  // order. An empty menu still has to produce its surrounding div, just without links.
  const std::vector<Case> cases = {
      {{"Popular", "Subscriptions", "Trending"}, false, {"/feed/popular", "/feed/trending"}},
      {{"Popular", "Subscriptions", "Trending"}, true, {"/feed/popular", "/feed/subscriptions", "/feed/trending"}},
      {{"Playlists", "Trending"}, false, {"/feed/trending"}},
      {{}, true, {}},
  };
  for (const auto& c : cases) {
    Request r;
    r.preferences().feed_menu = c.menu;
    if (c.signed_in) r.sign_in();
    Writer out;
    Pavona::Frontend::write_feed_menu(out, r.context, "en-US");
    const auto doc = parse(out.str());
    EXPECT_EQ(count(doc, "//div[@class='feed-menu']"), 1u);
    EXPECT_EQ(attributes(doc, "//div[@class='feed-menu']/a", "href"), c.want);
  }
}

TEST_F(Layout, FeedMenuMarksTheCurrentFeed) {
  struct Case {
    std::string target;
    std::vector<std::string> want;
  };
  // The query is ignored when matching, so "?type=music" still marks trending. The rest of the
  // path must match in full: "/feed/trendingx" begins with a feed's address and marks nothing.
  const std::vector<Case> cases = {
      {"/feed/trending?type=music", {"/feed/trending"}},
      {"/feed/popular", {"/feed/popular"}},
      {"/", {}},
      {"/feed/trendingx", {}},
  };
  for (const auto& c : cases) {
    Request r(c.target);
    // Both feeds are shown to signed-out users, so the request needs no sign-in and an unmarked
    // link is not simply a missing one.
    r.preferences().feed_menu = {"Popular", "Trending"};
    Writer out;
    Pavona::Frontend::write_feed_menu(out, r.context, "en-US");
    const auto doc = parse(out.str());
    EXPECT_EQ(count(doc, "//div[@class='feed-menu'][@role='navigation']"), 1u) << c.target;
    EXPECT_EQ(attributes(doc, "//div[@class='feed-menu']/a[@aria-current='page']", "href"), c.want) << c.target;
  }
}

TEST_F(Layout, SwitchLinkFollowsThePreference) {
  Request r("/watch?v=abc&t=5");
  // The encoded form of the request's target. The "&" has to become "%26", or "t=5" would be read
  // as a separate parameter of "/redirect" and not as part of the referer.
  Pavona::Users::state_of(r.context).current_page = std::string("%2Fwatch%3Fv%3Dabc%26t%3D5");
  r.preferences().automatic_instance_redirect = false;
  // No link to the switcher while its address is a stand-in.
  const std::string switcher(Pavona::Addresses::kInstanceSwitcherAddress);
  // With the preference off, a link appends the target as it was received, "/watch?v=abc&t=5",
  // since it is the address itself here and not a parameter value. With the preference on, the
  // encoded page is used instead.
  EXPECT_EQ(Pavona::Frontend::redirect_url(r.context), Pavona::Frontend::is_stand_in(switcher)
                                                           ? std::nullopt
                                                           : std::optional<std::string>(switcher + "/watch?v=abc&t=5"));
  r.preferences().automatic_instance_redirect = true;
  // "/redirect" would end at the stand-in switcher too: no link either.
  EXPECT_EQ(Pavona::Frontend::redirect_url(r.context),
            Pavona::Frontend::is_stand_in(switcher)
                ? std::nullopt
                : std::optional<std::string>("/redirect?referer=%2Fwatch%3Fv%3Dabc%26t%3D5"));
}

}  // namespace
