/*
 * Turns seconds since 1970 into HTTP date text and such text back into seconds. Formatting splits
 * the seconds into days and the rest of a day, and civil_from_days() makes the date. Parsing picks
 * one of three layouts by where a comma stands, and Reader consumes it field by field. Reader
 * remembers a failure, so the steps go unchecked until done() tells whether the whole text fit;
 * seconds_of() then checks the ranges.
 */
#include "server/web/http/http_date_text.hpp"

#include <array>

namespace Pavona::Http {

namespace {

constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar (H. Hinnant's method).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so that a leap day comes last: January and February belong to
  // the year before. 1970-01-01 thus has y = 1969, era 4, yoe 369, doy 306 and doe 135080, and 4 *
  // 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  // An era is 400 years or 146097 days; the - 399 rounds down for negative years, where plain
  // division would round toward zero.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days so far, so that dividing by 365 gives the year of the era: doe 135080
  // gives (135080 - 92 + 3 - 0) / 365 = 369.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(std::int64_t y, unsigned m) {
  static constexpr std::array<unsigned, 12> kLengths = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : kLengths[m - 1];
}

// Reads the text a field at a time; any mismatch leaves it failed.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool literal(std::string_view word) {
    // ok_ is tested first because number() can step past the end as it fails, and substr() throws
    // for such a position.
    if (!ok_ || text_.substr(pos_, word.size()) != word) return ok_ = false;
    pos_ += word.size();
    return true;
  }
  // Exactly `width` digits; a leading blank stands for a zero when `blank_padded`.
  unsigned number(std::size_t width, bool blank_padded = false) {
    unsigned value = 0;
    for (std::size_t i = 0; i < width && ok_; ++i) {
      const char c = pos_ < text_.size() ? text_[pos_] : '\0';
      if (c >= '0' && c <= '9') {
        value = value * 10 + static_cast<unsigned>(c - '0');
      } else if (!(blank_padded && i == 0 && c == ' ')) {
        ok_ = false;
      }
      ++pos_;
    }
    return value;
  }
  template <std::size_t N>
  int one_of(const std::array<std::string_view, N>& words) {
    for (std::size_t i = 0; i < N && ok_; ++i)
      if (text_.substr(pos_, words[i].size()) == words[i]) {
        pos_ += words[i].size();
        return static_cast<int>(i);
      }
    ok_ = false;
    return -1;
  }
  bool done() const { return ok_ && pos_ == text_.size(); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

struct Fields {
  std::int64_t year = 0;
  unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

std::optional<std::int64_t> seconds_of(const Fields& f) {
  // The month is checked before days_in_month() uses it as an index. Second 60, a leap second, is
  // let through and counts as the first second of the next minute.
  if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > days_in_month(f.year, f.month) || f.hour > 23 ||
      f.minute > 59 || f.second > 60)
    return std::nullopt;
  // The weekday is only checked for its form: a wrong one does not make the date unusable.
  const std::int64_t days = days_from_civil(f.year, f.month, f.day);
  return days * 86400 + f.hour * 3600 + f.minute * 60 + f.second;
}

void read_time(Reader& r, Fields& f) {
  f.hour = r.number(2);
  r.literal(":");
  f.minute = r.number(2);
  r.literal(":");
  f.second = r.number(2);
}

// "<weekday>, DD<sep>Mon<sep>YYYY hh:mm:ss GMT" with a year of `year_digits` digits.
template <std::size_t N>
void read_day_first(Reader& r, Fields& f, const std::array<std::string_view, N>& weekdays, char separator,
                    std::size_t year_digits) {
  const char sep[] = {separator, '\0'};
  r.one_of(weekdays);
  r.literal(", ");
  f.day = r.number(2);
  r.literal(sep);
  f.month = static_cast<unsigned>(r.one_of(kMonths) + 1);
  r.literal(sep);
  f.year = r.number(year_digits);
  r.literal(" ");
  read_time(r, f);
  r.literal(" GMT");
}

}  // namespace

std::string format_http_date(std::int64_t seconds) {
  // Rounds down, so that times before 1970 keep a rest of 0 to 86399: -1 gives day -1 and rest
  // 86399, which is 23:59:59.
  const std::int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  const std::int64_t rest = seconds - days * 86400;
  std::int64_t year = 0;
  unsigned month = 0, day = 0;
  civil_from_days(days, year, month, day);
  // Day 0 was a Thursday: (0 + 11) % 7 = 4. Adding 11 rather than 4 keeps the index from going
  // negative for days before 1970, whose remainder goes down to -6.
  std::string out{kDays[static_cast<std::size_t>(((days % 7) + 11) % 7)]};
  auto two = [&out](std::int64_t v) {
    out += static_cast<char>('0' + v / 10);
    out += static_cast<char>('0' + v % 10);
  };
  out += ", ";
  two(day);
  out += ' ';
  out += kMonths[month - 1];
  out += ' ';
  out += std::to_string(year);
  out += ' ';
  two(rest / 3600);
  out += ':';
  two(rest / 60 % 60);
  out += ':';
  two(rest % 60);
  out += " GMT";
  return out;
}

std::optional<std::int64_t> parse_http_date(std::string_view text) {
  if (text.size() > 64) return std::nullopt;
  Fields f;
  Reader r(text);
  if (text.size() > 3 && text[3] == ',') {  // Sun, 06 Nov 1994 08:49:37 GMT
    read_day_first(r, f, kDays, ' ', 4);
  } else if (text.find(',') != std::string_view::npos) {  // Sunday, 06-Nov-94 08:49:37 GMT
    read_day_first(r, f, kLongDays, '-', 2);
    // 94 becomes 1994 and 69 becomes 2069; 70 is the first year taken as 19xx.
    f.year += f.year < 70 ? 2000 : 1900;
  } else {  // Sun Nov  6 08:49:37 1994
    r.one_of(kDays);
    r.literal(" ");
    f.month = static_cast<unsigned>(r.one_of(kMonths) + 1);
    r.literal(" ");
    f.day = r.number(2, true);
    r.literal(" ");
    read_time(r, f);
    r.literal(" ");
    f.year = r.number(4);
  }
  if (!r.done()) return std::nullopt;
  return seconds_of(f);
}

}  // namespace Pavona::Http
