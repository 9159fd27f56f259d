/*
 * Checks how recode_date words the age of a moment, against the shipped English texts. Each case
 * subtracts an age from kFixedNow, so the wanted texts hold only while the clock stands there and
 * the global locale tables are loaded. A last test pushes the count out of int32.
 */
#include "server/base/i18n/age_text.hpp"

#include "server/base/i18n/locale_tables.hpp"
#include "server/base/text/text_errors.hpp"
#include "tests/server/base/text/text_test_support.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using namespace std::chrono;
using TestSupport::kFixedNow;

// The texts of the shipped translation files.
class RecodeDateTest : public testing::Test {
 protected:
  // The tables are global: loaded once per suite, and emptied afterwards so that suites run later
  // do not inherit them.
  static void SetUpTestSuite() { Pavona::LOCALE_TABLES = Pavona::LocaleTables::load(NIMBREL_SHIPPED_LOCALES); }
  static void TearDownTestSuite() { Pavona::LOCALE_TABLES = Pavona::LocaleTables(); }

  TestSupport::FixedClock clock_;
};

struct AgeCase {
  Pavona::Time::duration age;
  std::string locale;
  std::string want;
};

std::ostream& operator<<(std::ostream& out, const AgeCase& c) {
  return out << duration_cast<milliseconds>(c.age).count() << " ms " << c.locale;
}

class RecodeDate : public RecodeDateTest, public testing::WithParamInterface<AgeCase> {};

TEST_P(RecodeDate, NamesTheLargestUnitThatFits) {
  EXPECT_EQ(Pavona::recode_date(kFixedNow - GetParam().age, GetParam().locale), GetParam().want);
}

// A unit holds until its limit is strictly passed: 60 seconds stay seconds, 61 make 1 minute.
// Division truncates, so 30 days give 30 / 7 = 4 weeks and 59999 ms give 59 seconds. The unknown
// locale still gets English words.
INSTANTIATE_TEST_SUITE_P(
    Ages, RecodeDate,
    testing::Values(AgeCase{seconds(0), "en-US", "0 seconds"}, AgeCase{seconds(1), "en-US", "1 second"},
                    AgeCase{seconds(60), "en-US", "60 seconds"}, AgeCase{seconds(61), "en-US", "1 minute"},
                    AgeCase{minutes(60), "en-US", "60 minutes"}, AgeCase{minutes(61), "en-US", "1 hour"},
                    AgeCase{hours(24), "en-US", "24 hours"}, AgeCase{hours(25), "en-US", "1 day"},
                    AgeCase{days(7), "en-US", "7 days"}, AgeCase{days(8), "en-US", "1 week"},
                    AgeCase{days(30), "en-US", "4 weeks"}, AgeCase{days(31), "en-US", "1 month"},
                    AgeCase{days(365), "en-US", "12 months"}, AgeCase{days(400), "en-US", "1 year"},
                    AgeCase{days(800), "en-US", "2 years"}, AgeCase{milliseconds(59999), "en-US", "59 seconds"},
                    AgeCase{-seconds(5), "en-US", "-5 seconds"}, AgeCase{days(3), "xx-unknown", "3 days"}));

// The count here, -3'000'000'000, lies below int32's lowest value, -2'147'483'648.
TEST_F(RecodeDateTest, RefusesACountBeyondInt32) {
  // A time after now counts negative seconds, which leave int32 first.
  EXPECT_THROW(Pavona::recode_date(kFixedNow + seconds(3'000'000'000), "en-US"), Pavona::ArithmeticOverflow);
}

}  // namespace
