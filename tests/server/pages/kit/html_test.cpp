#include "server/pages/kit/html.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <string>
#include <vector>

namespace {

using Pavona::Html::Attr;
using Pavona::Html::Markup;
using Pavona::Html::Writer;

struct EscapeCase {
  std::string name;
  std::string input;
  std::string want;
};

class TextEscape : public ::testing::TestWithParam<EscapeCase> {};

// Text in element content and in attribute values is escaped the same way.
TEST_P(TextEscape, InContentAndAttributes) {
  const auto& c = GetParam();
  Writer out;
  out.element("p", {{"title", c.input}}, c.input);
  EXPECT_EQ(out.str(), "<p title=\"" + c.want + "\">" + c.want + "</p>");
}

INSTANTIATE_TEST_SUITE_P(Writer, TextEscape,
                         ::testing::Values(EscapeCase{"plain", "abc def", "abc def"},
                                           EscapeCase{"all_five", "&<>\"'", "&amp;&lt;&gt;&quot;&#39;"},
                                           EscapeCase{"attribute_break", "\" onload=\"x()", "&quot; onload=&quot;x()"},
                                           EscapeCase{"script_tag", "</p><script>x()</script>",
                                                      "&lt;/p&gt;&lt;script&gt;x()&lt;/script&gt;"},
                                           EscapeCase{"entity_is_escaped_again", "&amp;", "&amp;amp;"},
                                           EscapeCase{"utf8_unchanged", "caf\xC3\xA9 \xE2\x80\xA8",
                                                      "caf\xC3\xA9 \xE2\x80\xA8"}),
                         [](const auto& info) { return info.param.name; });

// Long runs are scanned many characters at a time: a special character is found wherever it
// stands in the run, also at its first and last place and next to another one.
TEST(Writer, SpecialCharacterAtEveryPlaceOfALongRun) {
  const std::pair<char, std::string> specials[] = {
      {'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}, {'\'', "&#39;"}};
  for (std::size_t length : {1, 15, 16, 17, 31, 32, 33, 48}) {
    for (std::size_t at = 0; at < length; ++at) {
      for (const auto& [special, entity] : specials) {
        std::string input(length, 'x');
        input[at] = special;
        if (at + 1 < length) input[at + 1] = '<';
        std::string want = std::string(at, 'x') + entity;
        if (at + 1 < length) want += "&lt;" + std::string(length - at - 2, 'x');
        Writer out;
        out.text(input);
        ASSERT_EQ(out.str(), want) << "length " << length << ", at " << at;
      }
    }
  }
}

// The end of a text shorter than a step is scanned again from inside the last full step: two
// special characters anywhere in texts of every length up to three steps are both found.
TEST(Writer, TwoSpecialCharactersAnywhereInTextsOfEveryLength) {
  for (std::size_t length = 2; length <= 48; ++length) {
    for (std::size_t first = 0; first < length; ++first) {
      for (std::size_t second = first + 1; second < length; ++second) {
        std::string input(length, 'x');
        input[first] = '\'';
        input[second] = '"';
        const std::string want = std::string(first, 'x') + "&#39;" + std::string(second - first - 1, 'x') + "&quot;" +
                                 std::string(length - second - 1, 'x');
        Writer out;
        out.text(input);
        ASSERT_EQ(out.str(), want) << "length " << length << ", at " << first << " and " << second;
      }
    }
  }
}

// A long text dense with special characters, after a writer already holding text: every one
// is escaped and nothing before it is touched.
TEST(Writer, LongTextDenseWithSpecialCharacters) {
  const std::string specials = "&<>\"'";
  const std::string entities[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&#39;"};
  std::string input;
  std::string want = "<p>";
  for (std::size_t i = 0; i < 3000; ++i) {
    const std::size_t run = i % 23;
    input += std::string(run, 'y');
    want += std::string(run, 'y');
    input += specials[i % specials.size()];
    want += entities[i % specials.size()];
  }
  Writer out;
  out.raw("<p>").text(input);
  EXPECT_EQ(out.str(), want);
}

// A value spelled out in the program is escaped like any other when it needs it.
TEST(Writer, ConstantAttributeValuesAreEscapedOnlyWhenTheyNeedIt) {
  Writer out;
  out.open("a", {{"href", "/feed?a=1&b=2"}, {"class", "pure-menu-heading"}, {"title", "say \"hi\""}});
  EXPECT_EQ(out.str(), "<a href=\"/feed?a=1&amp;b=2\" class=\"pure-menu-heading\" title=\"say &quot;hi&quot;\">");
}

TEST(Writer, MarkupIsWrittenAsItStands) {
  Writer out;
  const Markup banner = Markup::trusted("<b>Maintenance</b> &amp; more");
  out.element("h3", {{"title", banner}}, banner);
  EXPECT_EQ(out.str(), "<h3 title=\"<b>Maintenance</b> &amp; more\"><b>Maintenance</b> &amp; more</h3>");
}

// Elements whose pieces together come short of, reach and pass a few hundred bytes, around
// the room an element is gathered in before it is appended: every byte lands once, in order.
TEST(Writer, ElementsOfEveryLengthKeepTheirBytesInOrder) {
  std::vector<std::size_t> lengths;
  for (std::size_t length = 0; length <= 40; ++length) lengths.push_back(length);
  for (const std::size_t around : {220, 460, 480, 500, 960, 1500})
    for (std::size_t length = around - 24; length <= around + 24; ++length) lengths.push_back(length);
  for (const std::size_t length : lengths) {
    std::string value;
    for (std::size_t i = 0; i < length; ++i) value += static_cast<char>('a' + (i * 7 + length) % 26);
    const std::string plain = value + "&";
    const std::string escaped = value + "&amp;";
    const Markup trusted = Markup::trusted(value);
    Writer out(16);
    out.open("a", {{"href", trusted}, {"title", plain}, Attr::bare("hidden"), {"class", trusted}});
    out.element("span", {{"data-x", trusted}, {"data-y", trusted}}, trusted);
    out.element("p", {{"title", plain}}, plain).close("a");
    std::string want;
    want.append("<a href=\"").append(value).append("\" title=\"").append(escaped);
    want.append("\" hidden class=\"").append(value).append("\">");
    want.append("<span data-x=\"").append(value).append("\" data-y=\"").append(value).append("\">");
    want.append(value).append("</span>");
    want.append("<p title=\"").append(escaped).append("\">").append(escaped).append("</p></a>");
    EXPECT_EQ(out.str(), want) << length;
  }
}

TEST(Writer, BareAttributeAndVoidElement) {
  Writer out;
  out.open("input", {{"type", "search"}, Attr::bare("autofocus"), {"value", "a<b"}});
  EXPECT_EQ(out.str(), "<input type=\"search\" autofocus value=\"a&lt;b\">");
}

TEST(Writer, TakeEmptiesTheWriter) {
  Writer out;
  out.raw("<hr>").text("<").number(-12);
  const Markup taken = out.take();
  EXPECT_EQ(taken.str(), "<hr>&lt;-12");
  EXPECT_EQ(out.str(), "");
}

struct JsonCase {
  std::string name;
  std::string value;        // a string member's value
  std::string want_inside;  // what the element's text must hold for it
};

class ScriptJson : public ::testing::TestWithParam<JsonCase> {};

// A JSON block can hold any text: nothing in it ends the element, and the block reads back as
// the same document.
TEST_P(ScriptJson, CannotEndTheElementAndReadsBack) {
  const auto& c = GetParam();
  const std::string json = boost::json::serialize(boost::json::object{{"text", c.value}});
  Writer out;
  out.json_script("data", json);
  const std::string& html = out.str();
  ASSERT_TRUE(html.starts_with("<script id=\"data\" type=\"application/json\">"));
  ASSERT_TRUE(html.ends_with("</script>"));
  const std::string inside = html.substr(html.find('>') + 1, html.size() - html.find('>') - 1 - 9);
  EXPECT_EQ(inside.find('<'), std::string::npos) << inside;
  EXPECT_EQ(inside.find('>'), std::string::npos) << inside;
  EXPECT_EQ(inside.find('&'), std::string::npos) << inside;
  EXPECT_EQ(inside.find("\xE2\x80\xA8"), std::string::npos) << inside;
  EXPECT_EQ(inside.find("\xE2\x80\xA9"), std::string::npos) << inside;
  EXPECT_NE(inside.find(c.want_inside), std::string::npos) << inside;
  EXPECT_EQ(boost::json::parse(inside).at("text").as_string(), c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Writer, ScriptJson,
    ::testing::Values(JsonCase{"end_tag", "</script><script>alert(1)</script>", "\\u003c/script\\u003e"},
                      JsonCase{"comment_open", "<!--", "\\u003c!--"}, JsonCase{"ampersand", "a&b", "a\\u0026b"},
                      JsonCase{"line_separator",
                               "a\xE2\x80\xA8"
                               "b",
                               "a\\u2028b"},
                      JsonCase{"paragraph_separator",
                               "a\xE2\x80\xA9"
                               "b",
                               "a\\u2029b"},
                      JsonCase{"other_three_byte_text", "\xE2\x80\x94", "\xE2\x80\x94"},
                      // Long texts are scanned in blocks: a character to replace that straddles
                      // two blocks, or ends the text, is still found.
                      JsonCase{"separator_across_blocks",
                               "0123456789abcde\xE2\x80\xA8"
                               "0123456789abcdef<",
                               "0123456789abcde\\u20280123456789abcdef\\u003c"},
                      JsonCase{
                          "many_in_a_long_text",
                          std::string(40, 'x') + "<>&\xE2\x80\x94\xE2\x80\x94\xE2\x80\x94\xE2\x80\x94\xE2\x80\x94&",
                          "\\u003c\\u003e\\u0026\xE2\x80\x94\xE2\x80\x94\xE2\x80\x94\xE2\x80\x94\xE2\x80\x94\\u0026"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
