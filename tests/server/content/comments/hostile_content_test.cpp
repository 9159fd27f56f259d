// Comment texts, author names and forum bodies that carry markup, script links and attribute
// breakers come out of every comment path inert: the platform's comments in their HTML form,
// and the forum's comments through the template and both link passes.
#include "lib/json/parse.hpp"
#include "lib/xml/document.hpp"
#include "server/base/i18n/locale_tables.hpp"
#include "server/base/web/url.hpp"
#include "server/content/comments/comment_links.hpp"
#include "server/content/comments/parse_comments.hpp"
#include "server/content/comments/reddit.hpp"
#include "tests/server/base/text/text_test_support.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <gtest/gtest.h>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <string>

namespace {

// The name becomes the test's suffix and the text is the payload that the tests put into the
// fields of a comment.
struct Hostile {
  const char* name;
  const char* text;
};

// The entries differ in how they would take effect: new elements, quotes that end an attribute,
// script links, styles and closing tags that leave the surrounding block. HiddenScheme splits the
// scheme with a character reference for a tab, so a search for the plain word would miss it.
const Hostile kHostile[] = {
    {"ScriptElement", "<script>alert(1)</script>"},
    {"ImageHandler", "<img src=x onerror=alert(1)>"},
    {"QuoteBreaker", "\" onmouseover=\"alert(1)"},
    {"ApostropheBreaker", "' onfocus='alert(1)' autofocus='"},
    {"ScriptLink", "<a href=\"javascript:alert(1)\">click</a>"},
    {"HiddenScheme", "<a href=\"jav&#x09;ascript:alert(1)\">click</a>"},
    {"StyledFrame", "<iframe src=\"https://evil.example\" style=\"position:fixed\"></iframe>"},
    {"SvgHandler", "<svg onload=alert(1)><a xlink:href=\"javascript:alert(1)\">x</a></svg>"},
    {"ClosingTags", "</p></div></body><script>alert(1)</script>"},
};

// Every element, attribute and link of `html` is one the server writes on purpose.
void expect_inert(const std::string& html) {
  SCOPED_TRACE(html);
  // The markup is parsed before it is judged, so escaped text such as a script tag written with
  // entities counts as text and not as an element. A plain search of the string could not tell the
  // two apart.
  const Xml::Document doc = Xml::Document::parse_html("<html><body>" + html + "</body></html>");
  EXPECT_EQ(doc.xpath_string("count(//script|//iframe|//object|//embed|//svg|//style|//math)"), "0");
  // Only names that begin with "on" count, so the server's own data-onclick attributes are not
  // affected. onclick is left out here because its value is checked below.
  EXPECT_EQ(doc.xpath_string("count(//@*[starts-with(name(), 'on') and name() != 'onclick'])"), "0");
  // Two styles are allowed as exact values and one by its beginning, so a style such as
  // position:fixed is counted and fails the check.
  EXPECT_EQ(doc.xpath_string("count(//@style[not(. = 'width:100%' or . = 'white-space:pre-wrap' or "
                             "starts-with(., 'margin-right:1em;'))])"),
            "0");
  EXPECT_EQ(doc.xpath_string("count(//@autofocus)"), "0");
  // The one handler allowed is the call that moves the player; it is recognised by the start of
  // its code.
  for (const Xml::Node& onclick : doc.xpath_nodes("//@onclick"))
    EXPECT_TRUE(onclick.text().starts_with("player.currentTime(")) << onclick.text();
  // The placeholder link javascript:void(0) is accepted only as an exact value. Other targets have
  // to pass the server's own is_safe_href.
  for (const Xml::Node& href : doc.xpath_nodes("//@href|//@src")) {
    const std::string value = href.text();
    EXPECT_TRUE(value == "javascript:void(0)" || Pavona::Web::is_safe_href(value)) << value;
  }
}

class HostileContent : public testing::TestWithParam<Hostile> {
 protected:
  static void SetUpTestSuite() { Pavona::LOCALE_TABLES = Pavona::LocaleTables::load(NIMBREL_SHIPPED_LOCALES); }
  TestSupport::FixedClock clock_;
};

TEST_P(HostileContent, InPlatformCommentsIsInert) {
  const std::string text = GetParam().text;
  // The same text goes into the id, author name, browse id, body, link target and heart label, so
  // one run covers many places of the template. The picture addresses and the channel link carry
  // fixed values of their own, made to end an attribute or to start a script.
  boost::json::object comment{
      {"commentId", text},
      {"authorText", {{"simpleText", text}}},
      {"authorEndpoint", {{"browseEndpoint", {{"browseId", text}, {"canonicalBaseUrl", "javascript:alert(1)"}}}}},
      {"authorThumbnail",
       {{"thumbnails",
         boost::json::array{{{"url", "https://yt3.ggpht.com/a\"><script>x"}, {"width", 1}, {"height", 1}}}}}},
      {"authorIsChannelOwner", false},
      {"contentText",
       {{"runs", boost::json::array{{{"text", text}},
                                    {{"text", "link"}, {"navigationEndpoint", {{"urlEndpoint", {{"url", text}}}}}}}}}},
      {"publishedTimeText", {{"runs", boost::json::array{{{"text", "1 day ago"}}}}}},
      {"actionButtons",
       {{"commentActionButtonsRenderer",
         {{"likeButton",
           {{"toggleButtonRenderer",
             {{"accessibilityData",
               {{"accessibilityData", {{"label", "Like this comment along with 5 other people"}}}}}}}}},
          {"creatorHeart",
           {{"creatorHeartRenderer",
             {{"creatorThumbnail",
               {{"thumbnails", boost::json::array{{{"url", "https://yt3.ggpht.com/o'\"><script>x"}}}},
                {"accessibility", {{"accessibilityData", {{"label", text}}}}}}}}}}}}}}},
      {"sponsorCommentBadge",
       {{"sponsorCommentBadgeRenderer",
         {{"customBadge", {{"thumbnails", boost::json::array{{{"url", "javascript:alert(1)"}}}}}}}}}},
  };
  // The second item repeats the text as the continuation token, which reaches the page as an
  // attribute of the Load more link.
  boost::json::object answer{
      {"onResponseReceivedEndpoints",
       boost::json::array{
           {{"appendContinuationItemsAction",
             {{"continuationItems",
               boost::json::array{{{"commentThreadRenderer", {{"comment", {{"commentRenderer", comment}}}}}},
                                  {{"continuationItemRenderer",
                                    {{"continuationEndpoint", {{"continuationCommand", {{"token", text}}}}}}}}}}}}}}}};
  // The text also stands in for the video id, so the permalinks are built from it too.
  const std::string wrapped = Pavona::Comments::parse_youtube(text, answer, "html", "en-US", false, false);
  // The HTML is a string inside JSON, so it is parsed out first; otherwise the check would see
  // JSON escapes in place of the real quotes.
  expect_inert(std::string(Json::parse(wrapped).at("contentHtml").as_string()));
}

TEST_P(HostileContent, InForumCommentsIsInert) {
  const std::string text = GetParam().text;
  // body_html is only a first value here, since the loop below overwrites it for each form.
  boost::json::object data{{"author", text},    {"body_html", text},        {"replies", ""}, {"score", 1}, {"depth", 0},
                           {"permalink", text}, {"created_utc", 1600000000}};
  // The forum writes its markup as entities; the escaped form is what the template decodes.
  std::string escaped;
  // Going character by character escapes an ampersand of the input once and leaves the added
  // entities alone: a < becomes one entity, not an entity whose own ampersand is escaped again.
  // Quotes stay as they are, so for the two quote cases both forms are equal.
  for (char c : text) {
    if (c == '<')
      escaped += "&lt;";
    else if (c == '>')
      escaped += "&gt;";
    else if (c == '&')
      escaped += "&amp;";
    else
      escaped += c;
  }
  // Both the raw and the escaped form are tried, as decoding must not turn the second into live
  // markup.
  for (const std::string& body : {text, escaped}) {
    data["body_html"] = body;
    const boost::json::value thing{{"kind", "t1"}, {"data", data}};
    const std::vector<Pavona::Comments::RedditThing> items{Pavona::Comments::read_reddit_thing(thing)};
    // The output is checked once from the template and again after both link passes, because those
    // passes rewrite the markup and could undo what the template escaped. fill_links runs first,
    // so replace_links works on links that are already filled in.
    std::string html = Pavona::Frontend::Comments::template_reddit(items, "en-US");
    expect_inert(html);
    html = Pavona::Comments::fill_links(html, "https", "www.reddit.com");
    html = Pavona::Comments::replace_links(html);
    expect_inert(html);
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, HostileContent, testing::ValuesIn(kHostile),
                         [](const testing::TestParamInfo<Hostile>& info) { return std::string(info.param.name); });

}  // namespace
