#include "server/platform/extractors/initial_data.hpp"

#include "lib/json/parse.hpp"
#include "lib/regex/pattern.hpp"

#include <boost/json/object.hpp>

#include <optional>
#include <string_view>

namespace Pavona::Helpers {
namespace {

// The assignment up to the object's opening brace.
const Regex::Pattern& assignment_pattern() {
  static const Regex::Pattern pattern(R"RE((window\["ytInitialData"\]|var\s*ytInitialData)\s*=\s*\{)RE");
  return pattern;
}

// The valid UTF-8 text from where the match starts: it ends before the first invalid byte.
const Regex::Pattern& valid_text_pattern() {
  static const Regex::Pattern pattern(".*", Regex::Options{.dot_all = true});
  return pattern;
}

constexpr std::string_view kEnd = "};</script>";

// The object's text. Read as one lazy pattern from the assignment to the end, a page with many
// assignments and no end took time in the square of its length, every assignment scanning to
// the end of the page. Only the first assignment in a stretch of valid UTF-8 can match (a
// later one sees fewer ends than it), and no match covers an invalid byte, so each stretch is
// searched once.
std::optional<std::string_view> initial_data_text(std::string_view page) {
  std::size_t from = 0;
  while (from < page.size()) {
    const std::optional<Regex::Match> assignment = assignment_pattern().match(page, from);
    if (!assignment) return std::nullopt;
    const std::size_t brace = assignment->end() - 1;
    const std::size_t valid_end = valid_text_pattern().match(page, brace, Regex::Anchor::kStart)->end();
    const std::size_t end = page.substr(0, valid_end).find(kEnd, brace + 1);
    if (end != std::string_view::npos) return page.substr(brace, end + 1 - brace);
    from = valid_end + 1;
  }
  return std::nullopt;
}

}  // namespace

boost::json::object extract_initial_data(std::string_view page) {
  return Json::parse_object(initial_data_text(page).value_or("{}"));
}

}  // namespace Pavona::Helpers
