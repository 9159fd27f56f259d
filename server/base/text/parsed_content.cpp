/*
 * Builds a runs document from plain text, line by line. text_to_parsed_content splits at newlines
 * and append_line cuts each line into alternating text and link runs, appended to one shared array
 * in reading order.
 */
#include "server/base/text/parsed_content.hpp"

#include "lib/regex/pattern.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <string>
#include <vector>

namespace Pavona {
namespace {

const Regex::Pattern& url_pattern() {
  // Compiled once, on first use. Only a space ends a URL, so a tab or closing bracket directly
  // after it belongs to the match.
  static const Regex::Pattern pattern(R"(https?://[^ ]*)");
  return pattern;
}

boost::json::object text_run(std::string_view text) {
  boost::json::object run;
  run["text"] = text;
  return run;
}

// The nesting matches the urlEndpoint/url path that parse_link_endpoint looks up.
boost::json::object link_run(std::string_view url) {
  boost::json::object run;
  run["text"] = url;
  boost::json::object url_endpoint;
  url_endpoint["url"] = url;
  boost::json::object endpoint;
  endpoint["urlEndpoint"] = std::move(url_endpoint);
  run["navigationEndpoint"] = std::move(endpoint);
  return run;
}

void append_line(boost::json::array& runs, std::string_view line) {
  // The rest of the line not yet cut; it is always the text of the last run.
  std::string rest(line);
  std::vector<boost::json::object> line_runs;
  line_runs.push_back(text_run(rest));
  for (const Regex::Match& match : url_pattern().find_all(line)) {
    std::string url(match.str());
    // The first hit is the current match even when a URL repeats, because earlier matches have
    // already been cut from rest.
    std::size_t at = rest.find(url);
    std::string after = rest.substr(at + url.size());
    line_runs.back()["text"] = rest.substr(0, at);
    line_runs.push_back(link_run(url));
    // Copies the remainder into a run before it is moved into rest. A line with n URLs ends up
    // with 2n + 1 runs.
    line_runs.push_back(text_run(after));
    rest = std::move(after);
  }
  std::string last(line_runs.back()["text"].as_string());
  // The last run is a text run even after a closing URL, so the newline never lands in a link.
  line_runs.back()["text"] = last + "\n";
  for (auto& run : line_runs) runs.emplace_back(std::move(run));
}

}  // namespace

boost::json::object text_to_parsed_content(std::string_view text) {
  boost::json::array runs;
  std::size_t start = 0;
  while (true) {
    std::size_t newline = text.find('\n', start);
    // On the last line the count is oversized and substr clamps it. A text ending in a newline
    // yields one more, empty line.
    append_line(runs, text.substr(start, newline - start));
    if (newline == std::string_view::npos) break;
    start = newline + 1;
  }
  boost::json::object document;
  document["runs"] = std::move(runs);
  return document;
}

}  // namespace Pavona
