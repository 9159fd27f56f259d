/*
 * Pins the HTML that comes out of JSON text runs and link endpoints, by comparing exact strings,
 * so attribute order, spacing and the spelling of entities are part of what is expected. Two
 * helpers parse a JSON literal and hand it on, which keeps a test down to one literal in and one
 * string out. LinkCase feeds two parameterised suites: one calls parse_link_endpoint directly with
 * text that is already HTML, the other splices its pieces into a whole run, so that the escaping
 * of the text is covered as well. Input of the wrong shape is expected to throw, while several
 * absent members merely give less output.
 */
#include "server/base/text/rich_text.hpp"

#include "lib/json/error.hpp"
#include "lib/json/parse.hpp"
#include "server/base/text/text_errors.hpp"

#include <gtest/gtest.h>

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

#include <ostream>
#include <string>

namespace {

// The literal is parsed before parse_content is called, so a typing error in a test's JSON
// surfaces as a parse error and not as wrong HTML.
std::string content(std::string_view json, std::string_view video_id = {}) {
  return Pavona::parse_content(Json::parse(json), video_id);
}

// A literal whose top level is not an array throws from as_array(), before content_to_comment_html
// sees anything.
std::string runs_html(std::string_view runs_json, std::string_view video_id = {}) {
  boost::json::value runs = Json::parse(runs_json);
  return Pavona::content_to_comment_html(runs.as_array(), video_id);
}

TEST(ParseContent, EscapesSimpleTextAndKeepsItsLineBreaks) {
  // The literal is raw, so \n is a JSON escape that the parser turns into a real line feed. Text
  // from simpleText keeps it, while text from runs gets a br tag in its place.
  EXPECT_EQ(content(R"({"simpleText": "first\na < b & 'c'"})"), "first\na &lt; b &amp; &#39;c&#39;");
  // A byte order mark (U+FEFF) at the end of the text is removed.
  EXPECT_EQ(content(R"({"simpleText": "tail\ufeff"})"), "tail");
  // At the start the mark survives, as its three UTF-8 bytes, so simpleText is trimmed at one end
  // only.
  EXPECT_EQ(content(R"({"simpleText": "\ufeffhead"})"), "\xEF\xBB\xBFhead");
}

TEST(ParseContent, WritesLineBreaksOfRunsAsBr) {
  // Each line feed gives one br tag, also in a run that holds nothing else, and nothing is put
  // between neighbouring runs.
  EXPECT_EQ(content(R"({"runs": [{"text": "one\ntwo"}, {"text": "\n"}]})"), "one<br>two<br>");
  // An object with neither simpleText nor runs yields an empty string, not an exception.
  EXPECT_EQ(content(R"({"accessibility": {}})"), "");
}

TEST(ContentToCommentHtml, WrapsStylesAroundTheLinkByPresenceAlone) {
  // Presence of the member decides, not its value: bold set to false still makes the text bold.
  EXPECT_EQ(runs_html(R"([{"text": "a", "bold": false}])"), "<b>a</b>");
  // The link is innermost, then bold, strikethrough and italics around it. Italics comes before
  // strikethrough in the JSON and still ends up outside it, so the nesting does not follow the
  // order of the members.
  EXPECT_EQ(runs_html(R"([{"text": "x", "bold": true, "italics": true, "strikethrough": true,
                           "navigationEndpoint": {"urlEndpoint": {"url": "https://example.org/"}}}])"),
            R"(<i><s><b><a href="https://example.org/">x</a></b></s></i>)");
  // In runs the byte order mark disappears at either end of a text, unlike the leading one of
  // simpleText. An empty object counts as a run without output.
  EXPECT_EQ(runs_html(R"([{"text": "a\ufeff"}, {}, {"text": "\ufeffb"}])"), "ab");
}

TEST(ContentToCommentHtml, ShowsCustomEmojiThroughTheImageProxy) {
  // A custom emoji without an image vanishes together with its text; the shortcut :gone: is not
  // shown instead.
  EXPECT_EQ(runs_html(R"([{"text": ":gone:", "emoji": {"isCustomEmoji": true}}])"), "");
  // An emoji that is not custom is written as the run's text, escaped like any other.
  EXPECT_EQ(runs_html(R"([{"text": "<3", "emoji": {"isCustomEmoji": false}}])"), "&lt;3");
  // The thumbnail's scheme and host are dropped, and its path and query follow /ggpht. The label
  // fills both alt and title. Width comes as a JSON number and height as a string, and both have
  // to be accepted.
  EXPECT_EQ(runs_html(R"([{"text": ":smile:", "emoji": {"isCustomEmoji": true, "image": {
                  "thumbnails": [{"url": "https://yt3.ggpht.com/abc=w24-h24?x=1", "width": 24,
                                  "height": "24"}],
                  "accessibility": {"accessibilityData": {"label": "smile"}}}}}])"),
            R"(<img alt="smile" src="/ggpht/abc=w24-h24?x=1" title="smile" width="24" )"
            R"(height="24" class="channel-emoji" />)");
  // Without a label, alt and title fall back to the run's text, with its ampersand escaped. A URL
  // without a path gives /ggpht/, and the fractional width stays 16.5 instead of being rounded.
  EXPECT_EQ(runs_html(R"([{"text": ":a&b:", "emoji": {"isCustomEmoji": true, "image": {
                  "thumbnails": [{"url": "https://yt3.ggpht.com", "width": 16.5, "height": 16}]}}}])"),
            R"(<img alt=":a&amp;b:" src="/ggpht/" title=":a&amp;b:" width="16.5" height="16" )"
            R"(class="channel-emoji" />)");
}

TEST(ContentToCommentHtml, RefusesRunsOfAnotherShape) {
  EXPECT_THROW(runs_html(R"(["text"])"), Json::TypeError);
  // Compare the empty object above, which is passed over: a run that has a style but no text is an
  // error.
  EXPECT_THROW(runs_html(R"([{"bold": true}])"), Json::MissingMember);
  // The string "yes" is not converted to a boolean.
  EXPECT_THROW(runs_html(R"([{"text": "a", "emoji": {"isCustomEmoji": "yes"}}])"), Json::TypeError);
  // An emoji with no image at all gives no output, but an image that lacks its thumbnails throws.
  EXPECT_THROW(runs_html(R"([{"text": "a", "emoji": {"isCustomEmoji": true, "image": {}}}])"), Json::MissingMember);
  // 4294967296 is 2 to the power of 32, which would wrap to 0 in 32 bits and silently link to the
  // start of the video. The overflow has to be reported instead.
  EXPECT_THROW(runs_html(R"([{"text": "a", "navigationEndpoint": {"watchEndpoint": {
                              "videoId": "abc", "startTimeSeconds": 4294967296}}}])"),
               Pavona::ArithmeticOverflow);
}

// One row for either link suite, which read the fields differently. ParseLinkEndpoint takes
// endpoint as a complete JSON object and text as HTML. RichTextInjection takes endpoint as a bare
// member, such as "bold": true, and text as a JSON string with its quotes. The name becomes part
// of the test's name, so it must be unique within its suite and made of letters and digits.
struct LinkCase {
  std::string name;
  std::string endpoint;
  std::string text;  // already HTML
  std::string want;
};

// GoogleTest prints the parameter of a failing test through this operator, so the message shows
// the short name and not the whole row.
std::ostream& operator<<(std::ostream& out, const LinkCase& c) { return out << c.name; }

class ParseLinkEndpoint : public testing::TestWithParam<LinkCase> {};

// The last argument is the id of the video being shown. Rows whose videoId equals it expect a jump
// within the page, others an ordinary link.
TEST_P(ParseLinkEndpoint, RewritesPlatformLinksToTheServer) {
  EXPECT_EQ(Pavona::parse_link_endpoint(Json::parse(GetParam().endpoint), GetParam().text, "shownVideo1"),
            GetParam().want);
}

// Has 56 characters once the scheme is gone, so the cut at fifty falls inside the last segment:
// the link text ends in "/f" and an ellipsis, while the href keeps the full address.
const std::string kLong = "https://example.com/a/very/long/path/that/goes/on/and/on/forever";

// Redirects are replaced by their decoded q, which also becomes the link text. Links to
// youtube.com keep only path and query in the href, and youtu.be/ID turns into /watch?v=ID. Watch
// endpoints leave the text uncut; the start time becomes t, and the shown video gets a jump time
// as well, 0 if none is given. Among the commandMetadata rows, the long handle of Mention stays
// whole while the title of PageCut is cut at fifty characters. An endpoint of no known kind
// returns the text unchanged.
INSTANTIATE_TEST_SUITE_P(
    Links, ParseLinkEndpoint,
    testing::Values(
        LinkCase{
            "Redirect",
            R"({"urlEndpoint": {"url": "https://www.youtube.com/redirect?event=d&q=https%3A%2F%2Fexample.com%2F%3Fa%3D1%26b%3D2"}})",
            "https://example.com/?a=...", R"(<a href="https://example.com/?a=1&amp;b=2">example.com/?a=1&amp;b=2</a>)"},
        LinkCase{"RedirectCut", R"({"urlEndpoint": {"url": "https://www.youtube.com/redirect?q=)" + kLong + R"("}})",
                 "x", "<a href=\"" + kLong + "\">example.com/a/very/long/path/that/goes/on/and/on/f\u2026</a>"},
        LinkCase{"PlatformPage", R"({"urlEndpoint": {"url": "https://www.youtube.com/channel/UCabc?view=1"}})",
                 "https://www.youtube.com/channel/UCabc?view=1",
                 R"(<a href="/channel/UCabc?view=1">youtube.com/channel/UCabc?view=1</a>)"},
        LinkCase{"RelativeUrl", R"({"urlEndpoint": {"url": "/results?search_query=a"}})", "a",
                 R"(<a href="/results?search_query=a">youtube.com/results?search_query=a</a>)"},
        LinkCase{"ShortLink", R"({"urlEndpoint": {"url": "https://youtu.be/dQw4w9WgXcQ"}})",
                 "https://youtu.be/dQw4w9WgXcQ", R"(<a href="/watch?v=dQw4w9WgXcQ">youtu.be/dQw4w9WgXcQ</a>)"},
        LinkCase{"OtherHost", R"({"urlEndpoint": {"url": "https://example.org/x"}})", "https://example.org/x",
                 R"(<a href="https://example.org/x">example.org/x</a>)"},
        LinkCase{"OtherVideoAtTime", R"({"watchEndpoint": {"videoId": "otherVideo1", "startTimeSeconds": 90}})",
                 "a long text that is not shortened although it has more than fifty characters",
                 R"(<a href="/watch?v=otherVideo1&t=90">a long text that is not shortened )"
                 R"(although it has more than fifty characters</a>)"},
        LinkCase{"ShownVideoAtTime", R"({"watchEndpoint": {"videoId": "shownVideo1", "startTimeSeconds": 90}})", "1:30",
                 R"(<a href="/watch?v=shownVideo1&t=90" data-onclick="jump_to_time" )"
                 R"(data-jump-time="90">1:30</a>)"},
        LinkCase{"ShownVideoNoTime", R"({"watchEndpoint": {"videoId": "shownVideo1"}})", "here",
                 R"(<a href="/watch?v=shownVideo1" data-onclick="jump_to_time" )"
                 R"(data-jump-time="0">here</a>)"},
        LinkCase{"Mention", R"({"commandMetadata": {"webCommandMetadata": {"url": "/@someone"}}})",
                 "@someone-with-a-very-long-handle-that-goes-on-and-on-and-on",
                 R"(<a href="/@someone">@someone-with-a-very-long-handle-that-goes-on-and-on-and-on</a>)"},
        LinkCase{"Hashtag", R"({"commandMetadata": {"webCommandMetadata": {"url": "/hashtag/cats"}}})", " #cats",
                 R"(<a href="/hashtag/cats"> #cats</a>)"},
        LinkCase{"PageCut", R"({"commandMetadata": {"webCommandMetadata": {"url": "/playlist?list=PL1"}}})",
                 "A playlist title that is much longer than fifty characters in all",
                 "<a href=\"/playlist?list=PL1\">A playlist title that is much longer than fifty "
                 "ch\u2026</a>"},
        LinkCase{"NoKind", R"({"browseEndpoint": {"browseId": "UC1"}})", "plain", "plain"}),
    [](const testing::TestParamInfo<LinkCase>& info) { return info.param.name; });

// Link targets, redirect targets and emoji attributes come from whoever wrote the text.
class RichTextInjection : public testing::TestWithParam<LinkCase> {};

// Builds a one-run array by joining strings, so each row must supply valid JSON pieces. Going
// through content_to_comment_html covers the escaping of the text, which parse_link_endpoint
// leaves to its caller.
TEST_P(RichTextInjection, NeverWritesMarkupOrScriptLinksFromTheText) {
  std::string html = runs_html("[{\"text\": " + GetParam().text + ", " + GetParam().endpoint + "}]");
  EXPECT_EQ(html, GetParam().want);
}

// Refused targets leave the bare text without a link. The scheme has to be judged after q is
// decoded: %20java%09script%3A becomes a space, "java", a tab and "script:". Upper case and a host
// after the scheme make no difference. Accepted targets are still escaped, so a quote cannot end
// the attribute it stands in. The raw strings with delimiter J contain a parenthesis followed by a
// quote, which would end a plain raw string early.
INSTANTIATE_TEST_SUITE_P(
    Links, RichTextInjection,
    testing::Values(
        LinkCase{"TextMarkup", R"J("bold": true)J", R"J("<script>alert(1)</script>")J",
                 "<b>&lt;script&gt;alert(1)&lt;/script&gt;</b>"},
        LinkCase{
            "RedirectToScript",
            R"J("navigationEndpoint": {"urlEndpoint": {"url": "https://www.youtube.com/redirect?q=javascript%3Aalert(1)"}})J",
            R"("click")", "click"},
        LinkCase{"RedirectToScriptWithTab",
                 R"J("navigationEndpoint": {"urlEndpoint": {"url": "/redirect?q=%20java%09script%3Aalert(1)"}})J",
                 R"("click")", "click"},
        LinkCase{"RedirectToData",
                 R"("navigationEndpoint": {"urlEndpoint": {"url": "/redirect?q=DATA%3Atext%2Fhtml%2C%3Cscript%3E"}})",
                 R"("click")", "click"},
        LinkCase{
            "RedirectQuotes",
            R"("navigationEndpoint": {"urlEndpoint": {"url": "/redirect?q=https%3A%2F%2Fa.example%2F%22%3E%3Cscript%3E"}})",
            R"("x")", R"(<a href="https://a.example/&quot;&gt;&lt;script&gt;">a.example/&quot;&gt;&lt;script&gt;</a>)"},
        LinkCase{"ScriptUrlWithHost",
                 R"J("navigationEndpoint": {"urlEndpoint": {"url": "javascript://example.org/%0Aalert(1)"}})J",
                 R"("x")", "x"},
        LinkCase{"OtherHostQuotes",
                 R"J("navigationEndpoint": {"urlEndpoint": {"url": "https://example.org/\" onmouseover=\"alert(1)"}})J",
                 R"J("x")J", R"J(<a href="https://example.org/&quot; onmouseover=&quot;alert(1)">x</a>)J"},
        LinkCase{
            "PageScript",
            R"J("navigationEndpoint": {"commandMetadata": {"webCommandMetadata": {"url": "JavaScript:alert(1)"}}})J",
            R"("@x")", "@x"},
        LinkCase{"WatchIdQuotes", R"("navigationEndpoint": {"watchEndpoint": {"videoId": "\"><img src=x>"}})", R"("v")",
                 R"(<a href="/watch?v=&quot;&gt;&lt;img src=x&gt;">v</a>)"},
        LinkCase{
            "EmojiAttributes",
            R"("emoji": {"isCustomEmoji": true, "image": {"thumbnails": [{"url": "https://h.example/a\"b?c='d'", "width": "1\" onerror=\"x", "height": 2}], "accessibility": {"accessibilityData": {"label": "\"><script>"}}}})",
            R"(":e:")",
            R"(<img alt="&quot;&gt;&lt;script&gt;" src="/ggpht/a&quot;b?c=&#39;d&#39;" )"
            R"(title="&quot;&gt;&lt;script&gt;" width="1&quot; onerror=&quot;x" height="2" )"
            R"(class="channel-emoji" />)"}),
    [](const testing::TestParamInfo<LinkCase>& info) { return info.param.name; });

TEST(ShortenLinkText, DropsTheSchemeAndCutsAtFiftyCharacters) {
  EXPECT_EQ(Pavona::shorten_link_text("https://example.com"), "example.com");
  EXPECT_EQ(Pavona::shorten_link_text("http://example.com"), "example.com");
  // Only the http and https prefixes are dropped; the ftp one stays.
  EXPECT_EQ(Pavona::shorten_link_text("ftp://example.com"), "ftp://example.com");
  std::string fifty(50, 'a');
  EXPECT_EQ(Pavona::shorten_link_text(fifty), fifty);
  // The limit counts the kept text alone: 51 characters become the first 50 plus the ellipsis.
  EXPECT_EQ(Pavona::shorten_link_text(fifty + "b"), fifty + "\u2026");
  // Characters, not bytes: fifty two-byte letters fit.
  std::string wide;
  for (int i = 0; i < 50; ++i) wide += "\u00e9";
  EXPECT_EQ(Pavona::shorten_link_text(wide), wide);
  // The cut has to fall between characters: 50 letters, which are 100 bytes, stay in front of the
  // ellipsis.
  EXPECT_EQ(Pavona::shorten_link_text(wide + "\u00e9"), wide + "\u2026");
}

}  // namespace
