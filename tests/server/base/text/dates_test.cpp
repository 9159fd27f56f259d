/*
 * Checks decode_date, which turns one date text into an instant or throws. Relative texts are
 * compared against a fixed clock, month-day-year texts against a chosen local zone, and refused
 * texts by the type of error, for one group also by its message.
 */
#include "server/base/text/dates.hpp"

#include "server/base/text/text_errors.hpp"
#include "tests/server/base/text/text_test_support.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using namespace std::chrono;
using Pavona::Time;
using TestSupport::kFixedNow;

Time utc(year_month_day day, hours h = hours(0), minutes m = minutes(0), seconds s = seconds(0)) {
  return Time(sys_days(day)) + h + m + s;
}

struct DateCase {
  std::string text;
  Time want;
};

std::ostream& operator<<(std::ostream& out, const DateCase& c) {
  return out << '"' << c.text << "\" -> " << c.want.time_since_epoch().count();
}

// Sets the clock but no zone: the bare years in the table are expected at UTC midnight wherever
// the test runs.
class DecodeDate : public testing::TestWithParam<DateCase> {
 protected:
  TestSupport::FixedClock clock_;
};

TEST_P(DecodeDate, ReadsThePlatformsDateTexts) { EXPECT_EQ(Pavona::decode_date(GetParam().text), GetParam().want); }

// One month before 31 March 2024 would be 31 February, so the 29th is expected, that year being a
// leap year; 13 months back lands in 2023 and gives the 28th.
INSTANTIATE_TEST_SUITE_P(
    Dates, DecodeDate,
    testing::Values(DateCase{"2019", utc(year(2019) / 1 / 1)}, DateCase{"2019 ", utc(year(2019) / 1 / 1)},
                    DateCase{"today", kFixedNow}, DateCase{"yesterday", kFixedNow - hours(24)},
                    DateCase{"3 weeks ago", kFixedNow - days(21)}, DateCase{"15min ago", kFixedNow - minutes(15)},
                    DateCase{"20 hours ago", kFixedNow - hours(20)}, DateCase{"1 second ago", kFixedNow - seconds(1)},
                    DateCase{"4 days ago", kFixedNow - days(4)}, DateCase{"Streamed 2 hours ago", kFixedNow - hours(2)},
                    // Calendar months keep the time of day and the day, or the month's last day.
                    DateCase{"2 months ago", utc(year(2024) / 1 / 31, hours(12), minutes(34), seconds(56))},
                    DateCase{"1 month ago", utc(year(2024) / 2 / 29, hours(12), minutes(34), seconds(56))},
                    DateCase{"13 months ago", utc(year(2023) / 2 / 28, hours(12), minutes(34), seconds(56))},
                    DateCase{"1 year ago", utc(year(2023) / 3 / 31, hours(12), minutes(34), seconds(56))}));

TEST(DecodeDate, ReadsAMonthDayYearAsLocalMidnight) {
  // UTC-5, UTC-4 in summer.
  TestSupport::LocalTimeZone zone("EST5EDT,M3.2.0,M11.1.0");
  // July has summer time, UTC-4, so local midnight is 04:00 UTC; the January date below is at
  // UTC-5 and gives 05:00.
  EXPECT_EQ(Pavona::decode_date("Jul 10, 2000"), utc(year(2000) / 7 / 10, hours(4)));
  EXPECT_EQ(Pavona::decode_date("Jan 5, 2021"), utc(year(2021) / 1 / 5, hours(5)));
}

TEST(DecodeDate, RefusesTextsOfNoKnownForm) {
  TestSupport::FixedClock clock;
  // A leading space is refused, although the table above accepts "2019 " with a trailing one;
  // likewise "5m ago" fails where "15min ago" is read.
  for (std::string text : {"5m ago", "a while ago", "Jul 10 2000", "Feb 30, 2000", " 2019", ""}) {
    SCOPED_TRACE(text);
    try {
      Pavona::decode_date(text);
      // Reached when nothing was thrown. The try block is written out because the message is
      // checked as well as the type.
      ADD_FAILURE() << "no error";
    } catch (const Pavona::UnparsableDate& e) {
      EXPECT_EQ(std::string(e.what()), "Could not parse " + text);
    }
  }
}

TEST(DecodeDate, RefusesNumbersBeyondTheirTypes) {
  TestSupport::FixedClock clock;
  EXPECT_THROW(Pavona::decode_date("2019 edition"), Pavona::InvalidNumber);
  // 9,999,999,999 is itself past int32's 2,147,483,647. The two counts below fit, but 400,000,000
  // weeks are 2,800,000,000 days and 200,000,000 years are 2,400,000,000 months, hence the other
  // error type.
  EXPECT_THROW(Pavona::decode_date("9999999999 days ago"), Pavona::InvalidNumber);
  EXPECT_THROW(Pavona::decode_date("Streamed 400000000 weeks ago"), Pavona::ArithmeticOverflow);
  EXPECT_THROW(Pavona::decode_date("Streamed 200000000 years ago"), Pavona::ArithmeticOverflow);
  // std::chrono::year ends at 32767. EXPECT_THROW also accepts types derived from TextError.
  EXPECT_THROW(Pavona::decode_date("99999"), Pavona::TextError);
}

}  // namespace
