/*
 * Cuts the ytInitialData object out of a page with a regex and parses it; a page without a match
 * gives an empty object.
 */
#include "server/extractors/initial_data.hpp"

#include "lib/json/parse.hpp"
#include "lib/regex/pattern.hpp"

#include <boost/json/object.hpp>

namespace Pavona::Helpers {
namespace {

const Regex::Pattern& initial_data_pattern() {
  // The lazy match must end at "};</script>", so a "};" inside the JSON does not cut it short.
  static const Regex::Pattern pattern(
      R"RE((window\["ytInitialData"\]|var\s*ytInitialData)\s*=\s*(?<info>{.*?});</script>)RE",
      Regex::Options{.multiline = true, .dot_all = true, .extended = true});
  return pattern;
}

}  // namespace

boost::json::object extract_initial_data(std::string_view page) {
  auto match = initial_data_pattern().match(page);
  return Json::parse_object(match ? (*match)["info"] : std::string_view("{}"));
}

}  // namespace Pavona::Helpers
