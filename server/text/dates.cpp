/*
 * Reads the date texts shown to people and gives a point in time. The forms are tried in a fixed
 * order: a leading four-digit year, a month-day-year date, "today" and "yesterday", then an age
 * such as "3 weeks ago". Ages are counted back from the current time, short spans as seconds and
 * months or years by the calendar. A text that fits no form raises UnparsableDate.
 */
#include "server/text/dates.hpp"

#include "lib/regex/pattern.hpp"
#include "server/text/integers.hpp"
#include "server/text/text_errors.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <ctime>
#include <optional>
#include <string>

namespace Pavona {
namespace {

using namespace std::chrono;

const Regex::Pattern& year_pattern() {
  static const Regex::Pattern pattern(R"(^\d{4})");
  return pattern;
}

const Regex::Pattern& age_pattern() {
  static const Regex::Pattern pattern(R"((?<count>\d+) ?(?<span>[smhdwy]\w*) ago)");
  return pattern;
}

// Rounds down, also before 1970: half a second before the epoch gives -1, not 0.
std::int64_t seconds_of(Time t) { return floor<seconds>(t.time_since_epoch()).count(); }

// Midnight UTC on 1 January, unlike month_day_year, which uses local time: "2000" is day 10957, so
// 946684800 seconds.
Time start_of_year(std::string_view text) {
  std::int64_t number = to_int64(text);
  // Keeps the number inside what std::chrono::year can hold, up to 32767 either way, before it is
  // narrowed to int.
  if (number < -30000 || number > 30000) throw TextError("Year out of range: " + std::string(text));
  sys_days day{year(static_cast<int>(number)) / January / 1};
  return from_unix_seconds(day.time_since_epoch().count() * std::int64_t{86400});
}

std::optional<int> digits_value(std::string_view text) {
  int value = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops quietly at the first character that is not a digit, so the end pointer must
  // be checked for "12x" to be refused.
  if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// "Jul 10, 2000": English month abbreviation, a blank, the day without a leading zero, a
// comma and a blank, a four-digit year, nothing more. Midnight in the local time zone.
std::optional<Time> month_day_year(std::string_view text) {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  auto month = std::find(kMonths.begin(), kMonths.end(), text.substr(0, 3));
  if (month == kMonths.end() || text.size() < 4 || text[3] != ' ') return std::nullopt;
  std::string_view rest = text.substr(4);
  std::size_t comma = rest.find(", ");
  // The day takes at most two characters; an empty one passes here and is refused by digits_value.
  if (comma == std::string_view::npos || comma > 2) return std::nullopt;
  std::string_view year_text = rest.substr(comma + 2);
  std::optional<int> day_value = digits_value(rest.substr(0, comma));
  std::optional<int> year_value = digits_value(year_text);
  if (!day_value || !year_value || year_text.size() != 4 || rest.front() == '0') {
    return std::nullopt;
  }
  int month_value = static_cast<int>(month - kMonths.begin()) + 1;
  year_month_day date{year(*year_value), std::chrono::month(static_cast<unsigned>(month_value)),
                      day(static_cast<unsigned>(*day_value))};
  // Refuses days such as Feb 30, which mktime would otherwise roll over into March.
  if (!date.ok()) return std::nullopt;

  // The local time zone is the C library's (TZ, else /etc/localtime).
  std::tm local{};
  // std::tm counts years from 1900 and months from 0, so "Jul 10, 2000" becomes 100, 6 and 10.
  local.tm_year = *year_value - 1900;
  local.tm_mon = month_value - 1;
  local.tm_mday = *day_value;
  // A negative value lets mktime work out whether daylight saving time applies on that date.
  local.tm_isdst = -1;
  std::time_t at = std::mktime(&local);
  if (at == static_cast<std::time_t>(-1)) return std::nullopt;
  return from_unix_seconds(static_cast<std::int64_t>(at));
}

// Calendar months back from `now`, keeping the time of day and the day of the month, or the
// last day of a shorter month.
Time months_before(Time now, std::int32_t count) {
  sys_days today = floor<days>(now);
  auto time_of_day = now - today;
  year_month_day date{today};
  // Months are numbered from January of year 0. March 2024 less 5 gives 24290 - 5 = 24285, which
  // splits into year 2023 and remainder 9, October.
  std::int64_t index = std::int64_t{static_cast<int>(date.year())} * 12 +
                       std::int64_t{static_cast<unsigned>(date.month())} - 1 - count;
  if (index < -30000 * 12 || index > 30000 * 12) throw TextError("Time out of range");
  // Division rounding down, so that months before year 0 still count from January.
  std::int64_t target_year = index >= 0 ? index / 12 : (index - 11) / 12;
  auto target_month = year(static_cast<int>(target_year)) /
                      std::chrono::month(static_cast<unsigned>(index - target_year * 12 + 1));
  // One month before 31 March 2024 is therefore 29 February.
  day last_day = (target_month / last).day();
  sys_days target{target_month / std::min(date.day(), last_day)};
  Time midnight = from_unix_seconds(target.time_since_epoch().count() * std::int64_t{86400});
  return midnight + time_of_day;
}

Time seconds_before(Time now, std::int64_t count) {
  // The shift is made in whole seconds and the fraction of now is added back: 10.4 less 3 gives
  // 7.4.
  return from_unix_seconds(seconds_of(now) - count) + (now - floor<seconds>(now));
}

}  // namespace

Time decode_date(std::string_view text) {
  if (year_pattern().matches(text)) return start_of_year(text);
  if (auto local = month_day_year(text)) return *local;

  Time now = current_time();
  if (text == "today") return now;
  if (text == "yesterday") return seconds_before(now, 86400);

  auto match = age_pattern().match(text);
  if (!match) throw UnparsableDate(text);
  // Read as 32 bits but held in 64, so that the multiplications by up to 86400 below cannot
  // overflow.
  std::int64_t count = to_int32((*match)["count"]);
  std::string_view span = (*match)["span"];

  if (span.starts_with("s")) return seconds_before(now, count);
  // Minutes and months need two letters to be told apart; a bare "m", as in "5m ago", matches
  // neither and ends in UnparsableDate.
  if (span.starts_with("mi")) return seconds_before(now, count * 60);
  if (span.starts_with("d")) return seconds_before(now, count * 86400);
  if (span.starts_with("w")) {
    return seconds_before(now,
                          std::int64_t{checked_mul(static_cast<std::int32_t>(count), 7)} * 86400);
  }
  if (span.starts_with("h")) return seconds_before(now, count * 3600);
  if (span.starts_with("mo")) return months_before(now, static_cast<std::int32_t>(count));
  if (span.starts_with("y")) {
    // Years go by the calendar as 12 months each, so one year before 29 February 2024 is 28
    // February 2023.
    return months_before(now, checked_mul(static_cast<std::int32_t>(count), 12));
  }
  throw UnparsableDate(text);
}

}  // namespace Pavona
