// The pieces of the search page: the filter form, the title, the link shortcut's targets, and
// the subscribe widget.
#include "server/pages/search/search_filters.hpp"

#include "lib/json/parse.hpp"
#include "server/base/web/query_params.hpp"
#include "server/content/search/query.hpp"
#include "server/content/users/request_state.hpp"
#include "server/pages/layout/subscribe_widget.hpp"
#include "server/pages/search/search_pages.hpp"
#include "server/pages/search/url_sanitizer.hpp"
#include "tests/server/pages/page_fixture.hpp"

#include <boost/json/value.hpp>

namespace {

using PageTest::attributes;
using PageTest::count;
using PageTest::parse;
using PageTest::Request;
using Filters = Pavona::Search::Filters;

// The generator writes only a fragment, so it is wrapped into a document before it is parsed and
// queried.
Xml::Document form_of(const Filters& filters, std::string_view query, std::int32_t page) {
  Pavona::Html::Writer out;
  Pavona::Frontend::SearchFilters::generate(out, filters, query, page, "en-US");
  return parse("<html><body>" + out.str() + "</body></html>");
}

// The query string a browser submits for the form as it stands.
std::string submitted(const Xml::Document& doc) {
  // Follows the browser's rule that an unchecked radio button or checkbox sends nothing, while
  // hidden inputs are always sent. The inputs are taken in document order and repeated names are
  // kept, which is how several features reach the query string.
  Pavona::Web::QueryParams params;
  for (const Xml::Node& input : doc.xpath_nodes("//form//input[@type='hidden' or @checked]"))
    params.add(input.attribute("name").value_or(""), input.attribute("value").value_or(""));
  return params.to_string();
}

// One case ties three views of the same filters together: the inputs that are checked, the query
// string they submit, and the value the search must read back from it.
struct FilterCase {
  Filters filters;
  std::vector<std::string> checked;  // ids, in document order
  std::string submits;
};

Filters filters(Filters::Date date, Filters::Type type, Filters::Duration duration, Filters::Features features,
                Filters::Sort sort) {
  Filters f;
  f.date = date;
  f.type = type;
  f.duration = duration;
  f.features = features;
  f.sort = sort;
  return f;
}

class FilterForm : public PageTest::PageFixture, public ::testing::WithParamInterface<FilterCase> {};

// Runs a full circle: filters to form, form to query string, and query string to filters again. A
// name or value that only one side knows breaks it.
TEST_P(FilterForm, ChecksTheFiltersAndSubmitsThemBack) {
  const FilterCase& c = GetParam();
  const auto doc = form_of(c.filters, "cats", 3);
  // Compared as an ordered list, so an extra checked input or a changed order of the columns fails
  // as well.
  EXPECT_EQ(attributes(doc, "//input[@checked]", "id"), c.checked);
  // The collapsed details element is part of the rule: the form stays closed even when filters are
  // chosen.
  EXPECT_EQ(count(doc,
                  "//div[@id='filters']/details[@id='filters-collapse'][not(@open)]/div[@id='filters-box']"
                  "/form[@action='/search'][@method='get']"),
            1u);
  // The five columns are date, type, duration, features and sort.
  EXPECT_EQ(count(doc, "//div[@id='filters-flex']/div[@class='filter-column']/fieldset"), 5u);
  // A regular search has no channel, and a channel field in the form would narrow the next search.
  EXPECT_EQ(count(doc, "//input[@name='channel']"), 0u);
  const std::string query = submitted(doc);
  EXPECT_EQ(query, c.submits);

  // The search reads the same filters back from what the form sends.
  auto params = Pavona::Web::QueryParams::parse(query);
  // The page number is carried through the form too, so 3 must come back as 3.
  const Pavona::Search::Query parsed(params, Pavona::Search::Query::Type::Regular);
  EXPECT_EQ(parsed.filters, c.filters);
  EXPECT_EQ(parsed.page, 3);
}

using F = Filters;
// Expected features are listed in the form's order, not in the order of the flags: the third case
// names Subtitles last, yet it is submitted second. The second and third cases tick different
// features, 3 and 8 of them. An input's id and its value can differ, as with four_k and 4k,
// c_commons and commons, or three_sixty and 360.
INSTANTIATE_TEST_SUITE_P(
    Filters, FilterForm,
    ::testing::Values(
        FilterCase{Filters{},
                   {"filter-date-none", "filter-type-all", "filter-duration-none", "filter-sort-relevance"},
                   "q=cats&page=3&date=none&type=all&duration=none&sort=relevance"},
        FilterCase{filters(F::Date::Today, F::Type::Video, F::Duration::Medium,
                           F::Features::FourK | F::Features::HD | F::Features::CCommons, F::Sort::Views),
                   {"filter-date-today", "filter-type-video", "filter-duration-medium", "filter-feature-four_k",
                    "filter-feature-hd", "filter-feature-c_commons", "filter-sort-views"},
                   "q=cats&page=3&date=today&type=video&duration=medium&features=4k&features=hd&features=commons"
                   "&sort=views"},
        FilterCase{
            filters(F::Date::Year, F::Type::Show, F::Duration::Long,
                    F::Features::Live | F::Features::ThreeSixty | F::Features::VR180 | F::Features::ThreeD |
                        F::Features::HDR | F::Features::Location | F::Features::Purchased | F::Features::Subtitles,
                    F::Sort::Relevance),
            {"filter-date-year", "filter-type-show", "filter-duration-long", "filter-feature-live",
             "filter-feature-subtitles", "filter-feature-three_sixty", "filter-feature-vr180", "filter-feature-three_d",
             "filter-feature-hdr", "filter-feature-location", "filter-feature-purchased", "filter-sort-relevance"},
            "q=cats&page=3&date=year&type=show&duration=long&features=live&features=subtitles&features=360"
            "&features=vr180&features=3d&features=hdr&features=location&features=purchased&sort=relevance"}));

class FilterFormText : public PageTest::PageFixture {};

TEST_F(FilterFormText, QueryComesBackExactlyAndOutOfRangeChecksNothing) {
  const std::string text = "a \"b\" 'c' & <d>";
  Filters odd;
  // Neither number belongs to a choice in its group. The form must then leave the whole group
  // unchecked and not fall back to a default or fail.
  odd.sort = static_cast<F::Sort>(2);
  odd.date = static_cast<F::Date>(9);
  const auto doc = form_of(odd, text, -1);
  // The parser undoes the escaping, so getting the same text back shows that quotes, ampersand and
  // brackets were escaped exactly once. The page number -1 is likewise passed on unchanged.
  EXPECT_EQ(doc.xpath_string("string(//input[@name='q']/@value)"), text);
  EXPECT_EQ(doc.xpath_string("string(//input[@name='page']/@value)"), "-1");
  EXPECT_EQ(count(doc, "//input[@name='sort'][@checked] | //input[@name='date'][@checked]"), 0u);
  EXPECT_EQ(doc.xpath_string("string(//label[@for='filter-feature-four_k'])"), "4K");
}

// want is HTML and not plain text: the title comes back already escaped, with the ellipsis as an
// entity, so a caller must not escape it again.
struct TitleCase {
  std::string text;
  std::string want;
};

class SearchTitle : public ::testing::TestWithParam<TitleCase> {};

TEST_P(SearchTitle, Shortened) { EXPECT_EQ(Pavona::Routes::Search::search_title(GetParam().text), GetParam().want); }

// The limit is 30 characters: 30 stay as they are, and 31 become 30 and an ellipsis. In the fourth
// case the cut falls right after the text's own three dots, so these are dropped and 27 letters
// and one ellipsis remain. The last case shows the escaping of all five special characters.
INSTANTIATE_TEST_SUITE_P(
    Texts, SearchTitle,
    ::testing::Values(TitleCase{"cats", "cats"}, TitleCase{std::string(30, 'a'), std::string(30, 'a')},
                      TitleCase{std::string(31, 'a'), std::string(30, 'a') + "&hellip;"},
                      TitleCase{std::string(27, 'a') + "...bcd", std::string(27, 'a') + "&hellip;"},
                      // Characters, not bytes: 31 two-byte letters.
                      TitleCase{[] {
                                  // Each letter takes two bytes in UTF-8, so the text has 62 bytes
                                  // and the expected part 60. A cut after 30 bytes would leave
                                  // only 15 letters.
                                  std::string s;
                                  for (int i = 0; i < 31; ++i) s += "\xC3\xA9";
                                  return s;
                                }(),
                                [] {
                                  std::string s;
                                  for (int i = 0; i < 30; ++i) s += "\xC3\xA9";
                                  return s + "&hellip;";
                                }()},
                      TitleCase{"<b>&\"'", "&lt;b&gt;&amp;&quot;&#39;"}));

// The two results are independent: process gives a target for a text that is no platform link too,
// so a caller has to ask is_platform_link first.
struct LinkCase {
  std::string text;
  bool is_link;
  std::string target;  // what process gives
};

class LinkShortcut : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkShortcut, Target) {
  const LinkCase& c = GetParam();
  EXPECT_EQ(Pavona::UrlSanitizer::is_platform_link(c.text), c.is_link);
  EXPECT_EQ(Pavona::UrlSanitizer::process(c.text), c.target);
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkShortcut,
    ::testing::Values(LinkCase{"https://www.youtube.com/watch?v=abc&feature=share&t=42", true, "/watch?v=abc&t=42"},
                      LinkCase{"youtu.be/abc?t=10", true, "/watch?t=10&v=abc"},
                      LinkCase{"youtu.be/abc?v=zzz&t=10", true, "/watch?v=abc&t=10"},
                      LinkCase{"https://m.youtube.com/playlist?list=PL1&si=x", true, "/playlist?list=PL1"},
                      LinkCase{"https://www.youtube.com/results?search_query=cats", true, "/results?search_query=cats"},
                      LinkCase{"https://www.youtube.com/shorts/abc", true, "/shorts/abc?"},
                      LinkCase{"https://www.youtube.com/feed/trending", true, "/feed/trending"},
                      LinkCase{"https://www.youtube.com/", true, "/"},
                      LinkCase{"https://www.youtube.com/watch?v=a&v=b%26c", true, "/watch?v=b%26c"},
                      LinkCase{"https://www.youtube.com/%C3%A9/../x%3Cy", true, "/"},
                      LinkCase{"https://www.youtu.be/abc", true, "/"},
                      LinkCase{"https://music.youtube.com/watch?v=abc", false, "/watch?v=abc"},
                      LinkCase{"youtube.com", false, "/"}, LinkCase{"HTTPS://www.youtube.com/watch?v=abc", false, "/"},
                      LinkCase{"https://evil.example/watch?v=abc", false, "/"}));

// The name becomes part of the test's name, so GoogleTest needs it to be unique and made of
// letters and digits.
struct WidgetCase {
  std::string name;
  bool signed_in;
  std::vector<std::string> subscriptions;
  std::string want_type;  // "" for the sign-in link
  std::string want_action;
};

class SubscribeWidget : public PageTest::PageFixture, public ::testing::WithParamInterface<WidgetCase> {};

TEST_P(SubscribeWidget, Branches) {
  const WidgetCase& c = GetParam();
  Request r("/channel/UCabc/streams?sort_by=popular");
  // The current page is stored already percent-encoded, and the expected links carry it after
  // referer= unchanged. Encoding it again would turn %2F into %252F.
  Pavona::Users::state_of(r.context).current_page = std::string{"%2Fchannel%2FUCabc%2Fstreams%3Fsort_by%3Dpopular"};
  if (c.signed_in) {
    r.sign_in().subscriptions = c.subscriptions;
    // The quote in the token shows whether it is escaped in each place where it is written.
    Pavona::Users::state_of(r.context).csrf_token = std::string{"to\"ken"};
  }
  Pavona::Html::Writer out;
  Pavona::Frontend::write_subscribe_widget(out, r.context, "en-US", "UCabc", "Tom & Jerry", "1.2M");
  const auto doc = parse("<html><body>" + out.str() + "</body></html>");

  // A visitor who is not signed in gets a plain link, which works without a token or a script. The
  // checks further down all need the form, so the test ends here.
  if (!c.signed_in) {
    EXPECT_EQ(doc.xpath_string("string(//a[@id='subscribe']/@href)"),
              "/login?referer=%2Fchannel%2FUCabc%2Fstreams%3Fsort_by%3Dpopular");
    EXPECT_EQ(doc.xpath_string("string(//a[@id='subscribe']/b)"), "Subscribe | 1.2M");
    EXPECT_EQ(count(doc, "//form | //script"), 0u);
    return;
  }
  EXPECT_EQ(doc.xpath_string("string(//form/@action)"), c.want_action);
  EXPECT_EQ(doc.xpath_string("string(//form/button[@id='subscribe']/@data-type)"), c.want_type);
  // The parser gives back the decoded attribute, so the quote must have been escaped in the markup
  // to arrive whole.
  EXPECT_EQ(doc.xpath_string("string(//form/input[@name='csrf_token']/@value)"), "to\"ken");
  EXPECT_EQ(doc.xpath_string("string(//form/button[@id='subscribe']/@type)"), "submit");
  // The button names the action it will perform, not the present state: a subscribed visitor sees
  // Unsubscribe.
  EXPECT_EQ(doc.xpath_string("string(//button[@id='subscribe']/b)"),
            (c.want_type == "subscribe" ? "Subscribe" : "Unsubscribe") + std::string{" | 1.2M"});
  // No control inside the button: the keyboard stops once.
  EXPECT_EQ(count(doc, "//button//input | //button//a"), 0u);
  // Entities are not decoded inside a script element, so the data is seen here just as the page's
  // script would read it. That is why the author shows as &amp; and the token's quote as %22,
  // unlike the form field above.
  const auto data = Json::parse(doc.xpath_string("string(//script[@id='subscribe_data'])")).as_object();
  EXPECT_EQ(data.at("ucid").as_string(), "UCabc");
  EXPECT_EQ(data.at("author").as_string(), "Tom &amp; Jerry");
  EXPECT_EQ(data.at("csrf_token").as_string(), "to%22ken");
  EXPECT_EQ(data.at("subscribe_text").as_string(), "Subscribe");
  // Pins the number of members, so a field added or dropped is noticed even though only four are
  // checked by value.
  EXPECT_EQ(data.size(), 6u);
  EXPECT_EQ(count(doc, "//script[starts-with(@src,'/js/subscribe_widget.js?v=')]"), 1u);
}

// Channel ids are compared with their case: "ucabc" and "UCABC" do not count as a subscription to
// "UCabc", so that visitor is still offered Subscribe. In the last case the channel comes second,
// which shows that the whole list is searched.
INSTANTIATE_TEST_SUITE_P(Visitors, SubscribeWidget,
                         ::testing::Values(WidgetCase{"NotSignedIn", false, {}, "", ""},
                                           WidgetCase{"NoSubscriptions",
                                                      true,
                                                      {},
                                                      "subscribe",
                                                      "/subscription_ajax?action=create_subscription_to_channel&c=UCabc"
                                                      "&referer=%2Fchannel%2FUCabc%2Fstreams%3Fsort_by%3Dpopular"},
                                           WidgetCase{"OtherCase",
                                                      true,
                                                      {"ucabc", "UCABC"},
                                                      "subscribe",
                                                      "/subscription_ajax?action=create_subscription_to_channel&c=UCabc"
                                                      "&referer=%2Fchannel%2FUCabc%2Fstreams%3Fsort_by%3Dpopular"},
                                           WidgetCase{"Following",
                                                      true,
                                                      {"UCx", "UCabc"},
                                                      "unsubscribe",
                                                      "/subscription_ajax?action=remove_subscriptions&c=UCabc"
                                                      "&referer=%2Fchannel%2FUCabc%2Fstreams%3Fsort_by%3Dpopular"}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
