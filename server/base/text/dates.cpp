/*
 * Tries the readings of a date text in a fixed order in decode_date, and the first that applies
 * decides, even if it then throws. The relative readings all count back from one `now`, taken once
 * per call: months and years go through the calendar in months_before, the shorter units are plain
 * seconds in seconds_before. read_date turns a TextError into nothing, and read_date_or_now turns
 * nothing into the current time.
 */
#include "server/base/text/dates.hpp"

#include "lib/regex/pattern.hpp"
#include "server/base/text/calendar_dates.hpp"
#include "server/base/text/date_words.hpp"
#include "server/base/text/integers.hpp"
#include "server/base/text/text_errors.hpp"
#include "server/base/text/unreadable.hpp"

#include <algorithm>
#include <string>
#include <utility>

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

std::int64_t seconds_of(Time t) { return floor<seconds>(t.time_since_epoch()).count(); }

Time start_of_year(std::string_view text) {
  std::int64_t number = to_int64(text);
  // Checked before the cast, since std::chrono::year holds no year beyond 32767.
  if (number < -30000 || number > 30000) throw TextError("Year out of range: " + std::string(text));
  sys_days day{year(static_cast<int>(number)) / January / 1};
  // Multiplied in 64 bits: the seconds pass int32 after day 24855, in January 2038.
  return from_unix_seconds(day.time_since_epoch().count() * std::int64_t{86400});
}

// Calendar months back from `now`, keeping the time of day and the day of the month, or the
// last day of a shorter month.
Time months_before(Time now, std::int32_t count) {
  sys_days today = floor<days>(now);
  auto time_of_day = now - today;
  year_month_day date{today};
  // Months numbered from January of year 0. One month before 31 March 2024 is 24288 + 3 - 1 - 1 =
  // 24289, which gives year 2024, remainder 1, so February.
  std::int64_t index =
      std::int64_t{static_cast<int>(date.year())} * 12 + std::int64_t{static_cast<unsigned>(date.month())} - 1 - count;
  if (index < -30000 * 12 || index > 30000 * 12) throw TextError("Time out of range");
  // Division rounding down, so that months before year 0 still count from January.
  std::int64_t target_year = index >= 0 ? index / 12 : (index - 11) / 12;
  // Index -1 gives year (-1 - 11) / 12 = -1 and month -1 + 12 + 1 = 12, the December before year
  // 0.
  auto target_month =
      year(static_cast<int>(target_year)) / std::chrono::month(static_cast<unsigned>(index - target_year * 12 + 1));
  day last_day = (target_month / last).day();
  // Without the cut to the last day, 31 February 2024 would convert to 2 March.
  sys_days target{target_month / std::min(date.day(), last_day)};
  Time midnight = from_unix_seconds(target.time_since_epoch().count() * std::int64_t{86400});
  return midnight + time_of_day;
}

Time seconds_before(Time now, std::int64_t count) {
  // The subtraction is done in whole seconds, so the fraction of a second in `now` is added back.
  return from_unix_seconds(seconds_of(now) - count) + (now - floor<seconds>(now));
}

Time before(Time now, std::int32_t count, TimeUnit unit) {
  if (unit == TimeUnit::Month) return months_before(now, count);
  if (unit == TimeUnit::Year) return months_before(now, checked_mul(count, 12));
  // The product is checked in int32, so more than 306783378 weeks throw instead of wrapping.
  if (unit == TimeUnit::Week) return seconds_before(now, std::int64_t{checked_mul(count, 7)} * 86400);
  const std::int64_t unit_seconds = unit == TimeUnit::Second   ? 1
                                    : unit == TimeUnit::Minute ? 60
                                    : unit == TimeUnit::Hour   ? 3600
                                                               : 86400;
  return seconds_before(now, count * unit_seconds);
}

std::optional<TimeUnit> english_unit(std::string_view span) {
  if (span.starts_with("s")) return TimeUnit::Second;
  // Minutes and months need two letters to be told apart; a span such as "m" matches neither and
  // gives nothing.
  if (span.starts_with("mi")) return TimeUnit::Minute;
  if (span.starts_with("d")) return TimeUnit::Day;
  if (span.starts_with("w")) return TimeUnit::Week;
  if (span.starts_with("h")) return TimeUnit::Hour;
  if (span.starts_with("mo")) return TimeUnit::Month;
  if (span.starts_with("y")) return TimeUnit::Year;
  return std::nullopt;
}

// A number, at most one blank and a unit word, in a text that marks the time as past.
std::optional<Time> other_language_age(std::string_view text, Time now) {
  // The mark may stand before or after the number, so the whole text is searched for it first.
  if (!marks_past(text)) return std::nullopt;
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] < '0' || text[at] > '9') {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    // A blank can take several bytes in UTF-8, so its size is skipped, not one byte.
    const std::size_t word = end + blank_size(text.substr(end));
    std::size_t word_end = word;
    while (word_end < text.size() && starts_word(text.substr(word_end))) ++word_end;
    // The number is converted only once a unit follows it, so an oversized number without a unit
    // is passed over and does not throw.
    if (const std::optional<TimeUnit> unit = unit_of_word(text.substr(word, word_end - word)))
      return before(now, to_int32(text.substr(at, end - at)), *unit);
    // Goes on after the whole number; one byte further, "12" would be tried again as "2".
    at = end;
  }
  return std::nullopt;
}

}  // namespace

Time decode_date(std::string_view text) {
  // The error carries only the first kMaxDateText bytes of an overlong text.
  if (text.size() > kMaxDateText) throw UnparsableDate(text.substr(0, kMaxDateText));
  if (const auto date = find_calendar_date(text)) {
    if (const auto midnight = local_midnight(*date)) return *midnight;
    throw UnparsableDate(text);
  }
  // Has to come after the calendar reading, or "2010/09/09" would be taken as a year and refused
  // by to_int64.
  if (year_pattern().matches(text)) return start_of_year(text);

  Time now = current_time();
  if (const std::optional<int> days = days_back_of(text)) return seconds_before(now, std::int64_t{*days} * 86400);

  if (auto match = age_pattern().match(text)) {
    const std::int32_t count = to_int32((*match)["count"]);
    const std::optional<TimeUnit> unit = english_unit((*match)["span"]);
    if (!unit) throw UnparsableDate(text);
    return before(now, count, *unit);
  }
  if (const std::optional<Time> age = other_language_age(text, now)) return *age;
  throw UnparsableDate(text);
}

std::optional<Time> read_date(std::string_view text, std::string_view kind) {
  try {
    return decode_date(text);
  } catch (const TextError&) {
    note_unreadable(kind, text);
    return std::nullopt;
  }
}

Time read_date_or_now(std::optional<std::string_view> text, std::string_view kind) {
  // A missing text is not reported as unreadable; only read_date does that.
  const std::optional<Time> time = text ? read_date(*text, kind) : std::nullopt;
  return time ? *time : current_time();
}

NotedTime split_time_note(std::string_view text) {
  const std::string_view time = without_blanks(text);
  for (const auto& [open, close] : {std::pair{"(", ")"}, std::pair{"\uFF08", "\uFF09"}}) {
    if (!time.ends_with(close)) continue;
    // The last opening parenthesis counts, so earlier ones stay in the time: "3 days ago (edited)"
    // is cut at byte 11.
    const std::size_t at = time.rfind(open);
    if (at == std::string_view::npos) continue;
    const std::string_view before_note = without_blanks(time.substr(0, at));
    // A text that is nothing but a note, such as "(edited)", is not split and comes back
    // unchanged.
    if (!before_note.empty()) return {before_note, true};
  }
  return {text, false};
}

}  // namespace Pavona
