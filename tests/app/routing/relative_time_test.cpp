// How long ago an entry was watched, in the interface languages. The dates lie in the middle
// of a month, so that no time zone moves them into another month or day.
#include "app/routing/watch_entry.hpp"

#include "app/platform/settings_table.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/platform/user_defaults.hpp"
#include "tests/app/test_files.hpp"

using namespace Nimbrel;

namespace {

// 15 June 2024, 12:00 UTC.
const Date kReference = Date(Seconds(1718452800));

// Counts back from kReference, so a negative argument gives a later date: before(-3600) is one
// hour after it.
Date before(double seconds) { return kReference - Seconds(seconds); }

constexpr double kMinute = 60;
constexpr double kDay = 86400;

// Serves as the translator that relativeTimeText takes as its last argument. It knows the one
// source text "刚刚" and returns other text unchanged, so the English "Just now" in the table can
// only come through this function.
std::string justNow(std::string_view text) { return text == "刚刚" ? "Just now" : std::string(text); }

struct TimeCase {
  std::string name;
  // Age of the entry; a negative number puts it in the future.
  double secondsBefore;
  AppLanguage language;
  std::string text;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name in a failure
// instead of the bytes of the struct.
void PrintTo(const TimeCase& c, std::ostream* out) { *out << c.name; }

class RelativeTimes : public ::testing::TestWithParam<TimeCase> {};

TEST_P(RelativeTimes, NameTheLargestWholeUnitInTheLanguage) {
  EXPECT_EQ(WatchEntry::relativeTimeText(before(GetParam().secondsBefore), kReference, GetParam().language, justNow),
            GetParam().text);
}

// Units are rounded down: 5 * 3600 + 59 is 18059 seconds, still 5 hours, and 10 days are one week
// with three days dropped. Forty days lead back to 6 May, one month and nine days. 2 * 366 days
// are 732, one more than the 731 back to 15 June 2022, so the leap year cannot leave the age just
// short of two years.
INSTANTIATE_TEST_SUITE_P(
    Ages, RelativeTimes,
    ::testing::Values(TimeCase{"NinetySecondsIsAMinute", 90, AppLanguage::english, "1 minute ago"},
                      TimeCase{"ThirtySecondsIsJustNow", 30, AppLanguage::english, "Just now"},
                      TimeCase{"TheFutureIsJustNow", -3600, AppLanguage::english, "Just now"},
                      TimeCase{"FiveHours", 5 * 3600 + 59, AppLanguage::english, "5 hours ago"},
                      TimeCase{"TenDaysInTheMonthAreAWeek", 10 * kDay, AppLanguage::english, "1 week ago"},
                      TimeCase{"ThreeDays", 3 * kDay, AppLanguage::english, "3 days ago"},
                      TimeCase{"FortyDaysAreAMonth", 40 * kDay, AppLanguage::english, "1 month ago"},
                      TimeCase{"TwoYears", 2 * 366 * kDay, AppLanguage::english, "2 years ago"},
                      TimeCase{"German", 3 * kDay, AppLanguage::german, "vor 3 Tagen"},
                      TimeCase{"Spanish", 40 * kDay, AppLanguage::spanish, "hace 1 mes"},
                      TimeCase{"SimplifiedChinese", 3 * kDay, AppLanguage::zhHans, "3天前"},
                      TimeCase{"TraditionalChinese", 3 * kDay, AppLanguage::zhHant, "3 天前"},
                      TimeCase{"Japanese", 2 * kMinute, AppLanguage::japanese, "2 分前"},
                      TimeCase{"Korean", 2 * kMinute, AppLanguage::korean, "2분 전"},
                      TimeCase{"Thai", 3 * kDay, AppLanguage::thai, "3 วันที่ผ่านมา"}),
    [](const auto& info) { return info.param.name; });

TEST(RelativeTimesOfTheInterface, ReadTheLanguageAtEachUseAndAreSimplifiedChineseWithoutOne) {
  // The configuration folder is redirected before the first call that looks up the language, so
  // that no setting from the user's account decides the result.
  const NimbrelTest::TempFolder config("nimbrel-language");
  ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  // Both checks without a language must come before the set() below, which stores one for the
  // calls after it.
  EXPECT_EQ(WatchEntry::relativeTimeText(before(90), kReference), "1分钟前");
  EXPECT_EQ(WatchEntry::relativeTimeText(before(30), kReference), "刚刚");
  Platform::UserDefaults::standard().set(Platform::Settings::appLanguage.key, "german");
  // The same 90 seconds now give German text, which fails if the language is kept from the earlier
  // calls.
  EXPECT_EQ(WatchEntry::relativeTimeText(before(90), kReference), "vor 1 Minute");
}

}  // namespace
