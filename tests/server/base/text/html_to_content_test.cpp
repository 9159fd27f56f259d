/*
 * Checks that html_to_content drops tags, decodes entities and turns line breaks into newlines.
 */
#include "server/base/text/html_to_content.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct HtmlCase {
  std::string html;
  std::string want;
};

std::ostream& operator<<(std::ostream& out, const HtmlCase& c) { return out << c.html; }

class HtmlToContent : public testing::TestWithParam<HtmlCase> {};

TEST_P(HtmlToContent, GivesTheTextWithBreaksAsNewlines) {
  EXPECT_EQ(Pavona::Helpers::html_to_content(GetParam().html), GetParam().want);
}

// "<br />" with a space is dropped like other tags and gives no newline. Spaces and newlines at
// the ends are trimmed, so a lone "<br>" gives an empty text, yet tabs inside a paragraph stay.
// Script content is kept as plain text.
INSTANTIATE_TEST_SUITE_P(Descriptions, HtmlToContent,
                         testing::Values(HtmlCase{"", ""}, HtmlCase{"a<br>b<br/>c", "a\nb\nc"},
                                         HtmlCase{"a<br />b", "ab"}, HtmlCase{"Tom &amp; Jerry", "Tom & Jerry"},
                                         HtmlCase{"<a href=\"/watch?v=x\">link</a> &lt;3", "link <3"},
                                         HtmlCase{" \n text \n ", "text"}, HtmlCase{"<p>\ttext\t</p>", "\ttext\t"},
                                         HtmlCase{"<br>", ""}, HtmlCase{"<b>bold</b><script>x</script>", "boldx"}));

}  // namespace
