/*
 * Turns HTML into text in two passes: line breaks are replaced before parsing, because the tags
 * are gone from the text taken from the parsed document.
 */
#include "server/base/text/html_to_content.hpp"

#include "lib/regex/pattern.hpp"
#include "lib/xml/document.hpp"

namespace Pavona::Helpers {
namespace {

const Regex::Pattern& line_break_pattern() {
  static const Regex::Pattern pattern(R"((<br>)|(<br/>))");
  return pattern;
}

}  // namespace

std::string html_to_content(std::string_view html) {
  std::string text = line_break_pattern().replace_all(html, "\n");
  // An empty text returns here and never reaches the parser.
  if (text.empty()) return text;
  std::string content = Xml::Document::parse_html(text).node().text();
  std::size_t first = content.find_first_not_of("\n ");
  if (first == std::string::npos) return {};
  std::size_t last = content.find_last_not_of("\n ");
  return content.substr(first, last - first + 1);
}

}  // namespace Pavona::Helpers
