#pragma once
// Decimal integers read from the platform's texts, and arithmetic that refuses to wrap.
#include <cstdint>
#include <optional>
#include <string_view>

namespace Pavona {

// The whole text as a decimal integer: ASCII white space around it and one leading "+" or
// "-" allowed, nothing else. Throws InvalidNumber naming the type ("Int32", "Int64") for
// any other text or a value outside the type.
std::int32_t to_int32(std::string_view text);
std::int64_t to_int64(std::string_view text);
// The same as to_int32, with nothing for a whole integer text outside int32.
std::optional<std::int32_t> int32_within(std::string_view text);

// The value of the decimal digits the text starts with (no sign, no white space); nothing
// when it does not start with a digit or the digits overflow.
std::optional<std::int64_t> leading_digits(std::string_view text);

// Throw ArithmeticOverflow when the result leaves the type.
std::int32_t checked_add(std::int32_t a, std::int32_t b);
std::int32_t checked_mul(std::int32_t a, std::int32_t b);

// A whole number of type int32 from a double, truncated toward zero; ArithmeticOverflow
// outside the type (NaN included).
std::int32_t truncate_to_int32(double value);

}  // namespace Pavona
