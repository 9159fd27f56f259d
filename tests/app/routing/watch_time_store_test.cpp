/*
 * Feeds short stretches of watching time, given by length and end, to a store that sums them by
 * video and calendar day in a chosen time zone. The tests look at the records in memory, at the
 * value in the defaults file and at a store reopened on it, because writing lags behind recording.
 * Closing a store writes too, so a test that judges the file has to mind when the store goes away.
 */
#include "app/routing/watch_time_store.hpp"

#include "app/platform/settings_table.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lib/json/parse.hpp"
#include "lib/json/writer.hpp"
#include "tests/app/test_files.hpp"

using namespace Nimbrel;
using Platform::UserDefaults;

namespace {

const std::string kVideo = "M4gD1WSo5mA";
const std::string kOther = "dQw4w9WgXcQ";

// 15 June 2024 00:00 in Berlin (summer time, two hours ahead of UTC).
const Date kBerlinMidnight = Date(Seconds(1718402400));

class WatchTime : public ::testing::Test {
 protected:
  std::unique_ptr<WatchTimeStore> open(const std::string& zone = "Europe/Berlin") {
    return std::make_unique<WatchTimeStore>(defaults_, DayCalendar(zone));
  }
  // Tells a value that was never written ("none") from an empty list, which would read "[]".
  std::string stored() const {
    const auto value = defaults_.readBack(Platform::Settings::watchTime.key);
    return value ? Json::write(*value) : "none";
  }

  NimbrelTest::TempFolder folder_{"nimbrel-watch-time"};
  UserDefaults defaults_{folder_ / "defaults.json"};
};

// NaN needs its own case because ordered comparisons with it are false, so a check that looks for
// values out of range would let it through.
TEST_F(WatchTime, OnlyStretchesOfMoreThanNoTimeAndAtMostFiveSecondsCount) {
  auto store = open();
  const Date end = kBerlinMidnight + Seconds(3600);
  for (const double seconds : {0.0, -1.0, 5.001, std::nan(""), std::numeric_limits<double>::infinity()})
    store->record(kVideo, seconds, end);
  store->record("short", 3, end);
  EXPECT_TRUE(store->records().empty());
  store->record(kVideo, 5, end);
  EXPECT_EQ(store->records(), (std::vector<WatchTimeRecord>{{kVideo, "2024-06-15", 5}}));
}

TEST_F(WatchTime, AStretchOverMidnightIsSplitBetweenTheTwoDays) {
  auto store = open();
  // The stretch runs from 23:59:58 to 00:00:01, so two seconds fall before midnight and one after.
  store->record(kVideo, 3, kBerlinMidnight + Seconds(1));
  EXPECT_EQ(store->records(), (std::vector<WatchTimeRecord>{{kVideo, "2024-06-14", 2}, {kVideo, "2024-06-15", 1}}));
}

TEST_F(WatchTime, AMidnightThatTheClockSkipsStillParts) {
  // São Paulo's summer time began on 4 November 2018 at midnight: the day began at 01:00.
  const Date firstSecond = Date(Seconds(1541300400));
  // Midnight itself does not exist on that day, so the parting has to happen at the day's first
  // instant. Three seconds ending one second after it leave two for 3 November.
  auto store = open("America/Sao_Paulo");
  store->record(kVideo, 3, firstSecond + Seconds(1));
  EXPECT_EQ(store->records(), (std::vector<WatchTimeRecord>{{kVideo, "2018-11-03", 2}, {kVideo, "2018-11-04", 1}}));
}

TEST_F(WatchTime, OneRecordPerVideoAndDay) {
  auto store = open();
  const Date noon = kBerlinMidnight + Seconds(12 * 3600);
  store->record(kVideo, 2, noon);
  store->record(kOther, 1, noon);
  // Adds to the first record, 2 + 2.5 = 4.5, which keeps its place before the other video's.
  store->record(kVideo, 2.5, noon + Seconds(10));
  store->record(kVideo, 1, noon + Seconds(86400));
  EXPECT_EQ(store->records(), (std::vector<WatchTimeRecord>{
                                  {kVideo, "2024-06-15", 4.5}, {kOther, "2024-06-15", 1}, {kVideo, "2024-06-16", 1}}));
}

TEST_F(WatchTime, WritesOnceTenSecondsAreUnwrittenAndWhenFlushed) {
  auto store = open();
  const Date noon = kBerlinMidnight + Seconds(12 * 3600);
  // 3 × 3 = 9 stays below the ten that trigger a write; the single second after the loop reaches
  // ten exactly, which is enough.
  for (int i = 0; i < 3; ++i) store->record(kVideo, 3, noon + Seconds(10 * i));
  EXPECT_EQ(stored(), "none") << "nine seconds wait";
  EXPECT_EQ(store->unsavedSeconds(), 9);
  store->record(kVideo, 1, noon + Seconds(40));
  EXPECT_EQ(store->unsavedSeconds(), 0);
  EXPECT_EQ(stored(), R"([{"day":"2024-06-15","seconds":10.0,"videoID":"M4gD1WSo5mA"}])") << "keys sorted in the file";

  store->record(kOther, 2, noon + Seconds(50));
  store->flush();
  EXPECT_EQ(store->unsavedSeconds(), 0);
  store->record(kOther, 2, noon + Seconds(60));
  // Destroys the store with two seconds still unwritten; with the two flushed before, they make
  // the four read back.
  store.reset();
  EXPECT_EQ(open()->records(), (std::vector<WatchTimeRecord>{{kVideo, "2024-06-15", 10}, {kOther, "2024-06-15", 4}}))
      << "closing the store writes the rest";
}

TEST_F(WatchTime, AnEmptyStoredListAllowsRecording) {
  defaults_.setJson(Platform::Settings::watchTime.key, boost::json::array{});
  auto store = open();
  EXPECT_FALSE(store->storageFailed());
  store->record(kVideo, 1, kBerlinMidnight + Seconds(60));
  EXPECT_EQ(store->records().size(), 1u);
}

class DamagedWatchTime : public WatchTime, public ::testing::WithParamInterface<std::string> {};

TEST_P(DamagedWatchTime, MakesTheStoreInertAndIsKeptByteForByte) {
  defaults_.setJson(Platform::Settings::watchTime.key, Json::parse(GetParam()));
  const std::string file = NimbrelTest::contentOf(defaults_.file());
  {
    // The inner block ends the store before the file is compared, since its destructor must not
    // write either. The 25 seconds recorded are past the ten that would cause a write in a working
    // store.
    auto store = open();
    EXPECT_TRUE(store->storageFailed());
    EXPECT_TRUE(store->records().empty());
    for (int i = 0; i < 5; ++i) store->record(kVideo, 5, kBerlinMidnight + Seconds(60 + 10 * i));
    store->flush();
    EXPECT_TRUE(store->records().empty());
  }
  EXPECT_EQ(NimbrelTest::contentOf(defaults_.file()), file);
}

// One fault per value: a repeated video and day, a day that is unpadded, impossible or followed by
// a space, negative seconds, an id of ten characters, seconds as text or absent, and values that
// are no list.
INSTANTIATE_TEST_SUITE_P(
    Values, DamagedWatchTime,
    ::testing::Values(
        R"([{"videoID":"M4gD1WSo5mA","day":"2024-06-15","seconds":1},{"videoID":"M4gD1WSo5mA","day":"2024-06-15","seconds":2}])",
        R"([{"videoID":"M4gD1WSo5mA","day":"2024-6-15","seconds":1}])",
        R"([{"videoID":"M4gD1WSo5mA","day":"2024-02-30","seconds":1}])",
        R"([{"videoID":"M4gD1WSo5mA","day":"2024-06-15 ","seconds":1}])",
        R"([{"videoID":"M4gD1WSo5mA","day":"2024-06-15","seconds":-1}])",
        R"([{"videoID":"M4gD1WSo5m","day":"2024-06-15","seconds":1}])",
        R"([{"videoID":"M4gD1WSo5mA","day":"2024-06-15","seconds":"1"}])",
        R"([{"videoID":"M4gD1WSo5mA","day":"2024-06-15"}])", R"("a text")", R"({"videoID":"M4gD1WSo5mA"})", "3"));

TEST(CalendarDays, AreRealGregorianDatesWrittenInFull) {
  for (const std::string good : {"2024-02-29", "2000-02-29", "0001-01-01", "9999-12-31"})
    EXPECT_TRUE(isCalendarDayText(good)) << good;
  // 1900 is divisible by 100 but not by 400, so it has no 29 February, unlike 2000. Year 0000 is
  // refused, while 0001 is accepted.
  for (const std::string bad : {"2023-02-29", "1900-02-29", "0000-01-01", "2024-13-01", "2024-00-10", "2024-04-31",
                                "2024-4-01", "24-04-01", "2024/04/01", "2024-04-01x", ""})
    EXPECT_FALSE(isCalendarDayText(bad)) << bad;
}

}  // namespace
