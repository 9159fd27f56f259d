#include "server/base/text/short_count.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace {

struct CountCase {
  std::string text;
  std::int64_t want;
};

std::ostream& operator<<(std::ostream& out, const CountCase& c) { return out << '"' << c.text << "\" -> " << c.want; }

class ShortTextToNumber : public testing::TestWithParam<CountCase> {};

TEST_P(ShortTextToNumber, ReadsTheFirstNumberWithItsMagnitude) {
  EXPECT_EQ(Pavona::short_text_to_number(GetParam().text), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Counts, ShortTextToNumber,
                         testing::Values(CountCase{"1.2K subscribers", 1200}, CountCase{"2.5 B", 2500000000},
                                         CountCase{"987 views", 987}, CountCase{"No views", 0},
                                         // A comma before three digits separates thousands; a word is a
                                         // magnitude only whole.
                                         CountCase{"1,234 views", 1234}, CountCase{"5 months", 5},
                                         CountCase{"3M views", 3000000}, CountCase{"1.2k", 1200}, CountCase{"", 0},
                                         CountCase{"0.5K", 500},
                                         // Only one white-space character may separate number and letter.
                                         CountCase{"7  K", 7},
                                         // Beyond int64 is not an error, it is 0.
                                         CountCase{"99999999999999B", 0}));

}  // namespace
