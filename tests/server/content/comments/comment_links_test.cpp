/*
 * Checks three rewrites of comment HTML: making relative links absolute, turning platform links
 * into local ones, and reducing markup to a small set of tags and attributes. The two link
 * rewrites run from tables whose rows name a piece that the output must contain, while the later
 * tests compare whole results and the inputs that throw.
 */
#include "server/content/comments/comment_links.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace Pavona::Comments;

struct LinkCase {
  const char* html;
  const char* want;  // a piece of the result
};

class FillLinks : public testing::TestWithParam<LinkCase> {};

TEST_P(FillLinks, MakesRelativeLinksAbsoluteOnTheSource) {
  const std::string out = fill_links(GetParam().html, "https", "www.reddit.com");
  EXPECT_NE(out.find(GetParam().want), std::string::npos) << out;
}

// Only the link that starts with a path gains the scheme and host; the others come back unchanged,
// the script link included. Rows with a parenthesis right before a quote need the ~ delimiter, or
// the raw string would end there.
INSTANTIATE_TEST_SUITE_P(
    Links, FillLinks,
    testing::Values(LinkCase{R"(<a href="/r/videos">x</a>)", R"(href="https://www.reddit.com/r/videos")"},
                    LinkCase{R"(<a href="https://example.com/a">x</a>)", R"(href="https://example.com/a")"},
                    LinkCase{R"~(<a href="javascript:void(0)">x</a>)~", R"~(href="javascript:void(0)")~"},
                    LinkCase{R"(<a href="#">x</a>)", R"(href="#")"}));

class ReplaceLinks : public testing::TestWithParam<LinkCase> {};

TEST_P(ReplaceLinks, TurnsPlatformLinksLocalAndTimesIntoSeeks) {
  const std::string out = replace_links(GetParam().html);
  EXPECT_NE(out.find(GetParam().want), std::string::npos) << out;
}

// A watch link loses its host and fragment but keeps its query, and a short link's path becomes
// the v parameter. A redirect gives way to its decoded q, or to an empty href when q is a script.
// For a "#" link the text decides: 1:30 is 60 + 30 = 90 seconds, while words lead to "/". The last
// row shows that the host counts, not the path.
INSTANTIATE_TEST_SUITE_P(
    Links, ReplaceLinks,
    testing::Values(
        LinkCase{R"(<p><a href="https://www.youtube.com/watch?v=abc&amp;t=5#frag">x</a></p>)",
                 R"(href="/watch?v=abc&amp;t=5")"},
        LinkCase{R"(<p><a href="https://m.youtube.com/channel/UC1">x</a></p>)", R"(href="/channel/UC1")"},
        LinkCase{R"(<p><a href="https://www.youtube.com/redirect?q=https%3A%2F%2Fexample.com%2Fa">x</a></p>)",
                 R"(href="https://example.com/a")"},
        LinkCase{R"~(<p><a href="https://www.youtube.com/redirect?q=javascript%3Aalert(1)">x</a></p>)~",
                 R"~(href="")~"},
        LinkCase{R"~(<p><a href="#">1:30</a></p>)~", R"~(href="javascript:void(0)" onclick="player.currentTime(90)")~"},
        LinkCase{R"(<p><a href="#">words</a></p>)", R"(href="/")"},
        LinkCase{R"(<p><a href="https://youtu.be/abcdefghijk?t=42">x</a></p>)",
                 R"(href="/watch?v=abcdefghijk&amp;t=42")"},
        LinkCase{R"(<p><a href="https://example.com/watch?v=1">x</a></p>)",
                 R"(href="https://example.com/watch?v=1")"}));

// Later paragraphs are dropped, so a caller gets them only if the input has no paragraph at all,
// and then within the body tag.
TEST(ReplaceLinksResult, IsTheFirstParagraphElseTheBody) {
  EXPECT_EQ(replace_links("<p>one</p><p>two</p>"), "<p>one</p>");
  EXPECT_EQ(replace_links("<div>a</div><div>b</div>"), "<body><div>a</div><div>b</div></body>");
}

// Empty text returns early, but an anchor without href throws, and so does a redirect without a q
// to follow.
TEST(CommentLinks, EmptyTextStaysEmptyAndLinksNeedHref) {
  EXPECT_EQ(fill_links("", "https", "www.reddit.com"), "");
  EXPECT_EQ(replace_links(""), "");
  EXPECT_EQ(sanitize_html(""), "");
  EXPECT_THROW(fill_links("<a>x</a>", "https", "h"), std::runtime_error);
  EXPECT_THROW(replace_links("<p><a>x</a></p>"), std::runtime_error);
  EXPECT_THROW(replace_links("<p><a href=\"/redirect\">x</a></p>"), std::runtime_error);
}

// A dropped div or link leaves its contents behind, while a script goes together with its text.
// The space before "javascript:" does not hide the scheme, and an anchor without href is unwrapped
// here instead of throwing. Escaped characters come out escaped again, so text cannot turn into
// tags.
TEST(SanitizeHtml, KeepsTextLevelMarkupAndOnlySafeHrefs) {
  EXPECT_EQ(sanitize_html(R"(<div class="md"><p>a <b style="x">b</b> <a href="/r/x" onclick="y">c</a></p></div>)"),
            R"(<p>a <b>b</b> <a href="/r/x">c</a></p>)");
  EXPECT_EQ(sanitize_html(R"(<p>x<script>alert(1)</script><img src=x onerror=alert(1)>y</p>)"), "<p>xy</p>");
  EXPECT_EQ(sanitize_html(R"~(<p><a href=" javascript:alert(1)">c</a><a>d</a></p>)~"), "<p>cd</p>");
  EXPECT_EQ(sanitize_html("<p>1 &lt; 2 &amp; &quot;3&quot;</p>"), "<p>1 &lt; 2 &amp; &quot;3&quot;</p>");
}

}  // namespace
