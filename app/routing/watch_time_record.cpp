/*
 * Reads, checks and writes the records of seconds played per video and day. fromJson checks only
 * keys and types; decodeCheckedWatchTime adds the checks on values and is all or nothing, since
 * one bad record throws away the whole list. isCalendarDayText does the day check with digitsAt.
 */
#include "app/routing/watch_time_record.hpp"

#include "app/api/record_reader.hpp"
#include "app/routing/video_route.hpp"

#include <boost/json/value.hpp>

#include <cmath>
#include <set>

namespace Nimbrel {

namespace {

// The caller makes sure that `at + count` stays within the text. A character other than a digit
// gives -1, which fails the caller's "less than 1" tests, so signs and spaces need no check of
// their own.
int digitsAt(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

bool isCalendarDayText(std::string_view day) {
  // The length comes first, because the indexes after it rely on ten characters.
  if (day.size() != 10 || day[4] != '-' || day[7] != '-') return false;
  const int year = digitsAt(day, 0, 4);
  const int month = digitsAt(day, 5, 2);
  const int date = digitsAt(day, 8, 2);
  if (year < 1 || month < 1 || month > 12 || date < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2024-02-29 and 2000-02-29 pass with 28 + 1 days; 1900-02-29 fails, as 1900 divides by 100 but
  // not by 400.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return date <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

boost::json::value WatchTimeRecord::toJson() const {
  return boost::json::object{{"videoID", videoID}, {"day", day}, {"seconds", seconds}};
}

WatchTimeRecord WatchTimeRecord::fromJson(const boost::json::value& value, const std::string& path) {
  const VideoAPI::RecordReader read(value, path);
  return {read.text("videoID"), read.text("day"), read.number("seconds")};
}

std::vector<WatchTimeRecord> decodeCheckedWatchTime(const boost::json::value& value) {
  std::vector<WatchTimeRecord> records =
      VideoAPI::RecordReader::readList<WatchTimeRecord>(value, "", WatchTimeRecord::fromJson);
  // The views point into `records`, which must not change while the set is in use.
  std::set<std::pair<std::string_view, std::string_view>> seen;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const WatchTimeRecord& record = records[i];
    const std::string where = "[" + std::to_string(i) + "]";
    if (!VideoRoute::watchURL(record.videoID)) throw VideoAPI::DecodingError(where + ": not a video id");
    // NaN is not below 0, so it takes the isfinite test to refuse it.
    if (!std::isfinite(record.seconds) || record.seconds < 0)
      throw VideoAPI::DecodingError(where + ": seconds out of range");
    if (!isCalendarDayText(record.day)) throw VideoAPI::DecodingError(where + ": not a day");
    if (!seen.emplace(record.day, record.videoID).second)
      throw VideoAPI::DecodingError(where + ": the video's day is there twice");
  }
  return records;
}

boost::json::value encodeWatchTime(const std::vector<WatchTimeRecord>& records) {
  boost::json::array list;
  list.reserve(records.size());
  for (const WatchTimeRecord& record : records) list.push_back(record.toJson());
  return list;
}

}  // namespace Nimbrel
