/*
 * Decides which kind of value a YAML scalar is and converts booleans, integers and floats.
 * classify() settles tagged and quoted scalars itself and hands plain untagged text to
 * classify_plain(), which tries the kinds in a fixed order and ends at String. It recognises
 * numbers and booleans by calling the same parse functions that convert them, so both follow one
 * grammar. Those functions return nothing for text that does not match.
 */
#include "server/base/yaml/core_schema.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace Pavona::Yaml {
namespace {

// Forms are compared exactly, so a mixture such as "nULL" is a string.
constexpr std::array<std::string_view, 5> kNullForms = {"", "~", "null", "Null", "NULL"};
constexpr std::array<std::string_view, 9> kTrueForms = {"true", "True", "TRUE", "yes", "Yes", "YES", "on", "On", "ON"};
constexpr std::array<std::string_view, 9> kFalseForms = {"false", "False", "FALSE", "no", "No",
                                                         "NO",    "off",   "Off",   "OFF"};

template <std::size_t N>
bool one_of(std::string_view text, const std::array<std::string_view, N>& forms) {
  for (std::string_view form : forms)
    if (text == form) return true;
  return false;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // 99 is above every base in use, so the single test against the base in parse_int() refuses
  // letters, signs and points as well as digits too large for the base.
  return 99;
}

// Consumes `count_min`..`count_max` digits at `pos`.
bool digits(std::string_view text, std::size_t& pos, std::size_t count_min, std::size_t count_max) {
  // Takes as many digits as it may and leaves `pos` advanced even when there are too few, so a
  // caller must give up on false and not try another form from there.
  std::size_t n = 0;
  while (pos < text.size() && n < count_max && is_digit(text[pos])) {
    ++pos;
    ++n;
  }
  return n >= count_min;
}

bool literal(std::string_view text, std::size_t& pos, char c) {
  if (pos < text.size() && text[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

// Checks the shape only, not the ranges: "2024-99-99" passes. A date alone needs two-digit month
// and day, while one with a time may be shorter: "2024-1-2" is a string, "2024-1-2 3:04:05" a
// timestamp.
bool is_timestamp(std::string_view text) {
  std::size_t pos = 0;
  if (!digits(text, pos, 4, 4) || !literal(text, pos, '-')) return false;
  const std::size_t month = pos;
  if (!digits(text, pos, 1, 2)) return false;
  const bool two_digit_month = pos - month == 2;
  if (!literal(text, pos, '-')) return false;
  const std::size_t day = pos;
  if (!digits(text, pos, 1, 2)) return false;
  if (pos == text.size()) return two_digit_month && pos - day == 2;
  if (text[pos] == 'T' || text[pos] == 't') {
    ++pos;
  } else {
    const std::size_t blanks = pos;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    if (pos == blanks) return false;
  }
  if (!digits(text, pos, 1, 2) || !literal(text, pos, ':') || !digits(text, pos, 2, 2) || !literal(text, pos, ':') ||
      !digits(text, pos, 2, 2))
    return false;
  // The result is ignored because the fraction may be empty; the text's size serves as "no upper
  // limit".
  if (literal(text, pos, '.')) digits(text, pos, 0, text.size());
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  if (pos == text.size()) return true;
  if (literal(text, pos, 'Z')) return pos == text.size();
  // An offset is one or two hour digits with optional ":" and minutes: "+5" and "+05:30" pass,
  // "+0530" does not.
  if (!literal(text, pos, '+') && !literal(text, pos, '-')) return false;
  if (!digits(text, pos, 1, 2)) return false;
  if (literal(text, pos, ':') && !digits(text, pos, 2, 2)) return false;
  return pos == text.size();
}

// Decimal digits too many for 64 bits: still an integer to the core schema.
bool is_long_integer(std::string_view text) {
  // Covers decimal text only. A number with a base prefix that exceeds 64 bits is not caught here
  // and ends up as a string.
  std::size_t pos = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  if (pos >= text.size() || !is_digit(text[pos])) return false;
  for (; pos < text.size(); ++pos)
    if (!is_digit(text[pos]) && text[pos] != '_') return false;
  return true;
}

}  // namespace

std::optional<bool> parse_bool(std::string_view text) {
  if (one_of(text, kTrueForms)) return true;
  if (one_of(text, kFalseForms)) return false;
  return std::nullopt;
}

std::optional<std::int64_t> parse_int(std::string_view text) {
  std::size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  int base = 10;
  // A prefix counts only with something behind it: a bare "0x" stays in base 10 and fails at the
  // "x". A leading zero alone changes nothing, so "010" is ten.
  if (text.size() - pos > 2 && text[pos] == '0') {
    const char prefix = text[pos + 1];
    if (prefix == 'x') base = 16;
    if (prefix == 'o') base = 8;
    if (prefix == 'b') base = 2;
    if (base != 10) pos += 2;
  }
  // Accumulate as a negative number so that the smallest 64-bit value fits.
  std::int64_t value = 0;
  std::size_t count = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (; pos < text.size(); ++pos) {
    // Separators are skipped once a digit has been read: "1_000" is 1000, "_1" is refused.
    if (text[pos] == '_' && count > 0) continue;
    const int d = digit_value(text[pos]);
    if (d >= base) return std::nullopt;
    // Tests for overflow before it can happen. The division rounds toward zero, which gives the
    // lowest value that still has room for the digit. In base 10 with -922337203685477580 so far,
    // the digit 8 just fits, while for 9 the bound is -922337203685477579 and the text is refused.
    if (value < (kMin + d) / base) return std::nullopt;
    value = value * base - d;
    ++count;
  }
  if (count == 0) return std::nullopt;
  if (negative) return value;
  // 9223372036854775808 fits only with a minus sign; negating it would overflow.
  if (value == kMin) return std::nullopt;
  return -value;
}

std::optional<double> parse_float(std::string_view text) {
  std::size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  std::string_view rest = text.substr(pos);
  if (rest == ".inf" || rest == ".Inf" || rest == ".INF")
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  // Compares the whole text, unlike the infinity test, so a signed ".nan" is no float.
  if (text == ".nan" || text == ".NaN" || text == ".NAN") return std::numeric_limits<double>::quiet_NaN();
  // [0-9]+ ( . [0-9]* )? | . [0-9]+   followed by an optional exponent
  std::size_t i = 0;
  std::size_t int_digits = 0;
  while (i < rest.size() && is_digit(rest[i])) ++i, ++int_digits;
  std::size_t frac_digits = 0;
  if (i < rest.size() && rest[i] == '.') {
    ++i;
    while (i < rest.size() && is_digit(rest[i])) ++i, ++frac_digits;
  }
  // At least one digit must stand before or after the point, which refuses "", "." and ".e5".
  if (int_digits == 0 && frac_digits == 0) return std::nullopt;
  if (i < rest.size() && (rest[i] == 'e' || rest[i] == 'E')) {
    ++i;
    if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < rest.size() && is_digit(rest[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != rest.size()) return std::nullopt;
  double value = 0;
  // from_chars takes neither a leading "+" nor a bare "." before the exponent; both were
  // validated above, so a text it stops early on is "1." or "1.e5", which strtod-style
  // parsing reads as the digits before the point.
  std::string normal(rest);
// g++ 12 at -O3 reports a false overlap in the inlined std::string copy below.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  if (int_digits == 0) normal.insert(0, "0");
  // Together with the zero put in front above, this turns ".5" into "0.5", "1." into "1.0" and
  // "1.e5" into "1.0e5", so from_chars reads to the end of the text.
  const std::size_t point = normal.find('.');
  if (point != std::string::npos && (point + 1 == normal.size() || !is_digit(normal[point + 1])))
    normal.insert(point + 1, "0");
#pragma GCC diagnostic pop
  auto [end, ec] = std::from_chars(normal.data(), normal.data() + normal.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Too large is infinity, too small is zero: the value the text denotes, as near as a
    // double comes.
    const std::size_t e = normal.find_first_of("eE");
    // "1e-400" becomes 0 and "1e400" infinity. Reading one character past the "e" stays in bounds
    // because an exponent without digits was refused above.
    const bool tiny = e != std::string::npos && normal[e + 1] == '-';
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (ec != std::errc() || end != normal.data() + normal.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

// Int must be tried before Float, since parse_float() accepts "12" too. Separators are for
// integers only, so "1_000.5" matches nothing and is a string.
ScalarKind classify_plain(std::string_view text) {
  if (one_of(text, kNullForms)) return ScalarKind::Null;
  if (parse_bool(text)) return ScalarKind::Bool;
  if (parse_int(text) || is_long_integer(text)) return ScalarKind::Int;
  if (parse_float(text)) return ScalarKind::Float;
  if (is_timestamp(text)) return ScalarKind::Timestamp;
  return ScalarKind::String;
}

// A core tag wins over the quoting and the text is not checked against it: a scalar tagged as an
// integer is Int even when it holds "abc", so parse_int() can still return nothing for it.
ScalarKind classify(const Node& scalar) {
  const std::string& tag = scalar.tag();
  if (tag == kStrTag) return ScalarKind::String;
  if (tag == kNullTag) return ScalarKind::Null;
  if (tag == kBoolTag) return ScalarKind::Bool;
  if (tag == kIntTag) return ScalarKind::Int;
  if (tag == kFloatTag) return ScalarKind::Float;
  if (scalar.scalar_style() != ScalarStyle::Plain) return ScalarKind::String;
  if (!tag.empty()) return ScalarKind::String;
  return classify_plain(scalar.value());
}

bool is_plain_null(const Node& node) {
  return node.is_scalar() && node.scalar_style() == ScalarStyle::Plain && node.tag().empty() &&
         one_of(std::string_view(node.value()), kNullForms);
}

// Narrower than is_plain_null(): "~" and "null" are written nulls and do not count here.
bool is_empty_plain(const Node& node) {
  return node.is_scalar() && node.scalar_style() == ScalarStyle::Plain && node.tag().empty() && node.value().empty();
}

}  // namespace Pavona::Yaml
