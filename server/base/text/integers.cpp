/*
 * Reads decimal integers with std::from_chars and does int32 arithmetic that throws on overflow.
 * The whole-text readers share whole_integer, which tells a malformed text (throws) from a
 * well-formed number too big for the type (nothing); to_integer makes the second case throw as
 * well, while int32_within passes it on.
 */
#include "server/base/text/integers.hpp"

#include "server/base/text/text_errors.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace Pavona {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// The whole text as an integer of type I; nothing for a whole integer text outside the type.
// Throws InvalidNumber for any other text.
template <class I>
std::optional<I> whole_integer(std::string_view text, std::string_view type) {
  // Only one sign is accepted: "+5" loses its "+" and reads as 5, while "+-5" keeps it and is
  // refused by from_chars.
  std::string_view digits = trimmed(text);
  // from_chars takes a "-" but not a "+".
  if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-') digits.remove_prefix(1);
  I value{};
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // On overflow from_chars still moves `end` past all the digits, so "99999999999" counts as whole
  // and "99999999999x" as malformed.
  if (digits.empty() || end != digits.data() + digits.size() ||
      (ec != std::errc() && ec != std::errc::result_out_of_range)) {
    throw InvalidNumber(type, text);
  }
  if (ec == std::errc::result_out_of_range) return std::nullopt;
  return value;
}

template <class I>
I to_integer(std::string_view text, std::string_view type) {
  const std::optional<I> value = whole_integer<I>(text, type);
  if (!value) throw InvalidNumber(type, text);
  return *value;
}

}  // namespace

std::int32_t to_int32(std::string_view text) { return to_integer<std::int32_t>(text, "Int32"); }

std::int64_t to_int64(std::string_view text) { return to_integer<std::int64_t>(text, "Int64"); }

std::optional<std::int32_t> int32_within(std::string_view text) { return whole_integer<std::int32_t>(text, "Int32"); }

std::optional<std::int64_t> leading_digits(std::string_view text) {
  // The first character is tested because from_chars would accept a "-".
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::int64_t value = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc()) return std::nullopt;
  return value;
}

std::int32_t checked_add(std::int32_t a, std::int32_t b) {
  std::int32_t out;
  if (__builtin_add_overflow(a, b, &out)) throw ArithmeticOverflow();
  return out;
}

std::int32_t checked_mul(std::int32_t a, std::int32_t b) {
  std::int32_t out;
  if (__builtin_mul_overflow(a, b, &out)) throw ArithmeticOverflow();
  return out;
}

std::int32_t truncate_to_int32(double value) {
  double whole = std::trunc(value);
  // Truncating first lets 2147483647.9 pass as 2147483647. The negated test also catches NaN, for
  // which both comparisons are false, and it must precede the cast, which is undefined outside
  // int32.
  if (!(whole >= static_cast<double>(std::numeric_limits<std::int32_t>::min()) &&
        whole <= static_cast<double>(std::numeric_limits<std::int32_t>::max()))) {
    throw ArithmeticOverflow();
  }
  return static_cast<std::int32_t>(whole);
}

}  // namespace Pavona
