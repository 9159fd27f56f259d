/*
 * Checks two ways to write an integer for display: in full with commas between groups of three
 * digits, and shortened with K, M or B. Both tables share one case type, whose number is an int64.
 */
#include "server/base/text/numbers.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

namespace {

struct NumberCase {
  std::int64_t number;
  std::string want;
};

std::ostream& operator<<(std::ostream& out, const NumberCase& c) { return out << c.number << " -> " << c.want; }

class NumberWithSeparator : public testing::TestWithParam<NumberCase> {};

TEST_P(NumberWithSeparator, GroupsThreeDigitsFromTheRight) {
  EXPECT_EQ(Pavona::number_with_separator(GetParam().number), GetParam().want);
}

// The sign takes no part in the grouping, so -999 gets no comma. The smallest int64 is a case of
// its own, because its positive counterpart does not fit the type.
INSTANTIATE_TEST_SUITE_P(
    Numbers, NumberWithSeparator,
    testing::Values(NumberCase{0, "0"}, NumberCase{7, "7"}, NumberCase{999, "999"}, NumberCase{1000, "1,000"},
                    NumberCase{12345, "12,345"}, NumberCase{123456, "123,456"}, NumberCase{1234567, "1,234,567"},
                    NumberCase{-999, "-999"}, NumberCase{-1234, "-1,234"}, NumberCase{-1234567, "-1,234,567"},
                    NumberCase{std::numeric_limits<std::int64_t>::max(), "9,223,372,036,854,775,807"},
                    NumberCase{std::numeric_limits<std::int64_t>::min(), "-9,223,372,036,854,775,808"}));

class NumberToShortText : public testing::TestWithParam<NumberCase> {};

TEST_P(NumberToShortText, KeepsTheLeadingGroupAndOneCutDigit) {
  EXPECT_EQ(Pavona::number_to_short_text(GetParam().number), GetParam().want);
}

// Digits are cut, not rounded: 1999 gives "1.9K" and 999999 stays "999K". The extra digit appears
// when the leading group has one digit, so 12345 is "12K", and it is left out when it is 0:
// 1050000 gives "1M".
INSTANTIATE_TEST_SUITE_P(Numbers, NumberToShortText,
                         testing::Values(NumberCase{0, "0"}, NumberCase{5, "5"}, NumberCase{99, "99"},
                                         NumberCase{999, "999"}, NumberCase{1000, "1K"}, NumberCase{1234, "1.2K"},
                                         NumberCase{1999, "1.9K"}, NumberCase{12345, "12K"}, NumberCase{123456, "123K"},
                                         NumberCase{999999, "999K"}, NumberCase{1000000, "1M"},
                                         NumberCase{1050000, "1M"}, NumberCase{1999999, "1.9M"},
                                         NumberCase{25600000, "25M"}, NumberCase{1000000000, "1B"},
                                         NumberCase{2147483647, "2.1B"}));

}  // namespace
