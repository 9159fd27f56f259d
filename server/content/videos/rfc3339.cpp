/*
 * Converts between Time and date texts by reading digits at fixed positions and leaving the
 * calendar arithmetic to chrono. date_at_start checks the date for both the full time and the bare
 * date. The throwing functions only wrap the reading ones, so each pair accepts exactly the same
 * texts.
 */
#include "server/content/videos/rfc3339.hpp"

#include "server/base/text/text_errors.hpp"

#include <chrono>
#include <cstdio>
#include <optional>

namespace Pavona::Videos {

namespace {

using namespace std::chrono;

// The value of `count` decimal digits at `at`, or nothing.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::optional<sys_days> date_at_start(std::string_view text) {
  const auto y = digits(text, 0, 4);
  const auto m = digits(text, 5, 2);
  const auto d = digits(text, 8, 2);
  // The digit checks come first: once the day has been read the text has at least ten characters,
  // so indexing 4 and 7 stays inside it.
  if (!y || !m || !d || text[4] != '-' || text[7] != '-') return std::nullopt;
  // Checked before the conversion to days, since a year outside this range would not fit in Time.
  if (*y < kFirstTimeYear || *y > kLastTimeYear) return std::nullopt;
  const year_month_day date{year(*y), month(static_cast<unsigned>(*m)), day(static_cast<unsigned>(*d))};
  // Refuses days the month does not have, such as 2023-02-29.
  if (!date.ok()) return std::nullopt;
  return sys_days(date);
}

std::optional<Time> parse(std::string_view text) {
  const std::optional<sys_days> date = date_at_start(text);
  // Nineteen characters reach the end of the seconds and the zone needs at least one more, so
  // text[19] below exists.
  if (!date || text.size() < 20) return std::nullopt;
  const char separator = text[10];
  if (separator != 'T' && separator != 't' && separator != ' ') return std::nullopt;
  const auto h = digits(text, 11, 2);
  const auto mi = digits(text, 14, 2);
  const auto s = digits(text, 17, 2);
  // Second 60 is let through for leap seconds; the addition below carries it over, so 23:59:60Z
  // becomes midnight of the next day.
  if (!h || !mi || !s || text[13] != ':' || text[16] != ':' || *h > 23 || *mi > 59 || *s > 60) return std::nullopt;
  std::size_t at = 19;
  nanoseconds fraction{0};
  if (text[at] == '.') {
    ++at;
    // The first digit counts 100,000,000 ns and each later one a tenth of that: ".25" gives
    // 200,000,000 + 50,000,000 ns. After nine digits the scale is 0, so further digits are
    // accepted but add nothing.
    std::int64_t scale = 100'000'000;
    const std::size_t first = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      fraction += nanoseconds((text[at] - '0') * scale);
      scale /= 10;
      ++at;
    }
    if (at == first) return std::nullopt;
  }
  if (at >= text.size()) return std::nullopt;
  seconds offset{0};
  if (text[at] == 'Z' || text[at] == 'z') {
    ++at;
  } else if (text[at] == '+' || text[at] == '-') {
    const auto oh = digits(text, at + 1, 2);
    const auto om = digits(text, at + 4, 2);
    if (!oh || !om || at + 3 >= text.size() || text[at + 3] != ':' || *oh > 23 || *om > 59) return std::nullopt;
    offset = hours(*oh) + minutes(*om);
    if (text[at] == '-') offset = -offset;
    // Sign, two digits, colon and two digits make six characters; anything left after them is
    // refused below.
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  const auto local = *date + hours(*h) + minutes(*mi) + seconds(*s) + fraction;
  // The offset is how far local time is ahead of UTC, so it is subtracted: 12:00:00+02:00 is
  // 10:00:00 UTC.
  return time_point_cast<Time::duration>(local - offset);
}

}  // namespace

std::string format_rfc3339(Time time) {
  // floor goes towards the past for times before 1970 too, so the time of day below is never
  // negative: half a second before 1970 prints as 1969-12-31T23:59:59Z.
  const auto whole = floor<seconds>(time);
  const sys_days day_start = floor<days>(whole);
  const year_month_day date{day_start};
  const hh_mm_ss<seconds> clock{whole - day_start};
  char out[32];
  std::snprintf(out, sizeof out, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return out;
}

Time parse_rfc3339(std::string_view text) {
  const std::optional<Time> time = parse(text);
  if (!time) throw TextError("Invalid RFC 3339 time: " + std::string(text));
  return *time;
}

std::optional<Time> read_rfc3339(std::string_view text) { return parse(text); }

Time parse_utc_date(std::string_view text) {
  const std::optional<Time> date = read_utc_date(text);
  if (!date) throw TextError("Invalid date: " + std::string(text));
  return *date;
}

std::optional<Time> read_utc_date(std::string_view text) {
  const std::optional<sys_days> date = date_at_start(text);
  if (!date) return std::nullopt;
  return time_point_cast<Time::duration>(*date);
}

}  // namespace Pavona::Videos
