/*
 * Finds a number and its magnitude letter with one regular expression, multiplies them as doubles
 * and truncates the product; each failure ends in 0.
 */
#include "server/text/short_count.hpp"

#include "lib/regex/pattern.hpp"

#include <charconv>
#include <cmath>
#include <exception>

namespace Pavona {
namespace {

const Regex::Pattern& count_pattern() {
  static const Regex::Pattern pattern(R"((?<number>\d+(\.\d+)?)\s?(?<suffix>[mMkKbB]?))");
  return pattern;
}

double magnitude(std::string_view suffix) {
  // The suffix group may match nothing, and front() on an empty view would be undefined.
  if (suffix.empty()) return 1.0;
  switch (suffix.front()) {
    case 'k':
    case 'K':
      return 1000.0;
    case 'm':
    case 'M':
      return 1000000.0;
    case 'b':
    case 'B':
      return 1000000000.0;
    default:
      return 1.0;
  }
}

}  // namespace

std::int64_t short_text_to_number(std::string_view text) {
  try {
    auto match = count_pattern().match(text);
    if (!match) return 0;
    std::string_view number = (*match)["number"];
    double value = 0;
    auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    if (result.ec != std::errc()) return 0;
    // The multiplication comes before the truncation so that the fraction counts: "2.5 B" gives
    // 2.5 * 1000000000 = 2500000000, while a plain "2.5" gives 2.
    double product = std::trunc(value * magnitude((*match)["suffix"]));
    // 2^63 is the first double above the int64 range.
    if (!(product >= -9223372036854775808.0 && product < 9223372036854775808.0)) return 0;
    return static_cast<std::int64_t>(product);
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace Pavona
