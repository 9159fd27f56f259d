/*
 * Converts doubles, timestamps and one-dimensional arrays to and from PostgreSQL's text forms, and
 * names type OIDs. The time and array readers walk the text with one shared position, which
 * read_number and expect move only past what they matched. A reader gives a value only if the
 * whole text was used up, so trailing characters make it return nothing rather than a partial
 * result. Both array parsers run on read_array and differ only in what they do with a NULL
 * element.
 */
#include "server/base/pg/text_format.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace Pavona::Pg {

namespace {

using namespace std::chrono;

// Reads an unsigned decimal number of at least one digit at `pos`.
std::optional<std::int64_t> read_number(std::string_view text, std::size_t& pos, std::size_t max_digits) {
  // Stops after max_digits even when more digits follow; the leftover digit then fails the
  // caller's next expect() or its final end check. Callers ask for at most 7 digits, so the value
  // cannot overflow.
  const std::size_t start = pos;
  std::int64_t value = 0;
  while (pos < text.size() && pos - start < max_digits && text[pos] >= '0' && text[pos] <= '9')
    value = value * 10 + (text[pos++] - '0');
  if (pos == start) return std::nullopt;
  return value;
}

// Leaves `pos` alone on a mismatch, so it serves both for required characters and for testing
// whether an optional part follows.
bool expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

// Digits and minus signs never clash with the array syntax, so elements go unquoted: 1 and -2 give
// {1,-2}, and no items give {}.
template <class Int>
std::string format_ints(std::span<const Int> items) {
  std::string out = "{";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(items[i]);
  }
  out += '}';
  return out;
}

}  // namespace

std::string type_name(unsigned oid) {
  switch (oid) {
    case TypeOid::kBool: return "boolean";
    case TypeOid::kName: return "name";
    case TypeOid::kInt8: return "bigint";
    case TypeOid::kInt2: return "smallint";
    case TypeOid::kInt4: return "integer";
    case TypeOid::kText: return "text";
    case TypeOid::kFloat4: return "real";
    case TypeOid::kFloat8: return "double precision";
    case TypeOid::kNameArray: return "name[]";
    case TypeOid::kInt2Array: return "smallint[]";
    case TypeOid::kInt4Array: return "integer[]";
    case TypeOid::kTextArray: return "text[]";
    case TypeOid::kBpcharArray: return "character[]";
    case TypeOid::kVarcharArray: return "character varying[]";
    case TypeOid::kInt8Array: return "bigint[]";
    case TypeOid::kTimestamp: return "timestamp without time zone";
    case TypeOid::kTimestamptz: return "timestamp with time zone";
    case TypeOid::kNumeric: return "numeric";
    // The types from here on have no constant in TypeOid, so their OIDs are written as numbers.
    case 114: return "json";
    case 142: return "xml";
    case 1042: return "character";
    case 1043: return "character varying";
    case 1082: return "date";
    case 2950: return "uuid";
    case 3802: return "jsonb";
    default: return "type " + std::to_string(oid);
  }
}

std::string format_double(double value) {
  // std::to_chars would write "nan" and "inf"; these spellings are the ones parse_double compares
  // with first.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308, so
  // the conversion cannot run out of room and `ec` needs no check.
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, end);
}

std::optional<double> parse_double(std::string_view text) {
  if (text == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (text == "Infinity") return std::numeric_limits<double>::infinity();
  if (text == "-Infinity") return -std::numeric_limits<double>::infinity();
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use, so "1.5x" is caught by the end check;
  // empty text and values out of range are caught by `ec`.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string format_time(Microseconds time) {
  // floor rounds towards the earlier day, also before 1970, which keeps in_day from going
  // negative: one microsecond before the epoch becomes 1969-12-31 23:59:59.999999. A duration_cast
  // would round towards zero and yield negative hours, minutes and seconds.
  const auto day = floor<days>(time);
  const year_month_day date{day};
  const auto in_day = time - day;
  const auto h = duration_cast<hours>(in_day);
  const auto m = duration_cast<minutes>(in_day - h);
  const auto s = duration_cast<seconds>(in_day - h - m);
  const auto us = (in_day - h - m - s).count();
  const int y = static_cast<int>(date.year());
  char buffer[64];
  // The calendar type counts a year 0, which the text form lacks: year 0 is written as 0001 BC and
  // year -43 as 0044 BC.
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u %02d:%02d:%02d.%06lld+00%s", y > 0 ? y : 1 - y,
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), static_cast<int>(h.count()),
                static_cast<int>(m.count()), static_cast<int>(s.count()), static_cast<long long>(us),
                y > 0 ? "" : " BC");
  return buffer;
}

std::optional<Microseconds> parse_time(std::string_view text) {
  if (text == "infinity") return Microseconds::max();
  if (text == "-infinity") return Microseconds::min();
  std::size_t pos = 0;
  auto y = read_number(text, pos, 7);
  if (!y || !expect(text, pos, '-')) return std::nullopt;
  auto mo = read_number(text, pos, 2);
  if (!mo || !expect(text, pos, '-')) return std::nullopt;
  auto d = read_number(text, pos, 2);
  if (!d || !expect(text, pos, ' ')) return std::nullopt;
  auto hh = read_number(text, pos, 2);
  if (!hh || !expect(text, pos, ':')) return std::nullopt;
  auto mi = read_number(text, pos, 2);
  if (!mi || !expect(text, pos, ':')) return std::nullopt;
  auto ss = read_number(text, pos, 2);
  if (!ss) return std::nullopt;
  std::int64_t fraction = 0;
  // The fraction is optional, but a point must be followed by at least one digit.
  if (expect(text, pos, '.')) {
    const std::size_t start = pos;
    auto digits = read_number(text, pos, 6);
    if (!digits) return std::nullopt;
    fraction = *digits;
    // Scales the digits read to microseconds: ".12" reads 12 from two digits, then four
    // multiplications by ten make 120000.
    for (std::size_t n = pos - start; n < 6; ++n) fraction *= 10;
  }
  std::int64_t offset = 0;
  // Without an offset the time is taken as UTC. Minutes and seconds of the offset are optional,
  // but each needs its colon: "+05:30" is read, while "+0530" leaves "30" over and is refused.
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    const int sign = text[pos++] == '-' ? -1 : 1;
    auto oh = read_number(text, pos, 2);
    if (!oh) return std::nullopt;
    std::int64_t om = 0;
    std::int64_t os = 0;
    if (expect(text, pos, ':')) {
      auto v = read_number(text, pos, 2);
      if (!v) return std::nullopt;
      om = *v;
      if (expect(text, pos, ':')) {
        auto w = read_number(text, pos, 2);
        if (!w) return std::nullopt;
        os = *w;
      }
    }
    // The sign covers the whole sum, so "-03:30" is -(10800 + 1800) = -12600 seconds.
    offset = sign * (*oh * 3600 + om * 60 + os);
  }
  std::int64_t year_value = *y;
  // The suffix comes after the offset. This reverses the year mapping of format_time, 44 BC
  // becoming year -43, and moves `pos` to the end so that the next check passes.
  if (text.substr(pos) == " BC") {
    year_value = 1 - year_value;
    pos = text.size();
  }
  if (pos != text.size()) return std::nullopt;
  const year_month_day date{year{static_cast<int>(year_value)}, month{static_cast<unsigned>(*mo)},
                            day{static_cast<unsigned>(*d)}};
  // Refuses dates that do not exist, such as 2023-02-29, which sys_days would otherwise carry over
  // to March 1.
  if (!date.ok()) return std::nullopt;
  // The offset says how far local time is ahead of UTC, so it is subtracted: 13:45:01+02 becomes
  // 11:45:01 UTC.
  return Microseconds{sys_days{date}} + hours{*hh} + minutes{*mi} + seconds{*ss} - seconds{offset} +
         microseconds{fraction};
}

// The quotes keep an empty string an element and the word NULL a string, and let commas and braces
// stand as they are. Only quotes and backslashes need a backslash in front.
std::string format_text_array(std::span<const std::string> items) {
  std::string out = "{";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    out += '"';
    for (char c : items[i]) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  out += '}';
  return out;
}

std::string format_int_array(std::span<const std::int64_t> items) { return format_ints(items); }
std::string format_int_array(std::span<const std::int32_t> items) { return format_ints(items); }

namespace {

// Reads a one-dimensional array's text form, handing each element to `add` (a string, or
// nothing for NULL) in order; false when the text is not such an array. `reserve` is told an
// upper bound of the elements first, so that long lists (an account's subscriptions) are read
// without regrowing.
template <class Reserve, class Add>
bool read_array(std::string_view text, Reserve&& reserve, Add&& add) {
  // Arrays whose lower bound is not 1 carry their bounds first: "[0:1]={a,b}".
  if (!text.empty() && text.front() == '[') {
    // The bounds are dropped unread, since only the order of the elements is passed on.
    const auto eq = text.find('=');
    if (eq == std::string_view::npos) return false;
    text.remove_prefix(eq + 1);
  }
  std::size_t pos = 0;
  if (!expect(text, pos, '{')) return false;
  // An empty array ends here, before `reserve` or `add` is called.
  if (expect(text, pos, '}')) return pos == text.size();
  // Commas inside quoted elements are counted too, so the bound can be too high but not too low:
  // {"a,b",c} gives 3 for two elements.
  reserve(static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(pos), text.end(), ',')) + 1);
  for (;;) {
    // A brace where an element should start means a nested array, which is refused.
    if (pos >= text.size() || text[pos] == '{') return false;
    if (expect(text, pos, '"')) {
      std::string item;
      for (;;) {
        if (pos >= text.size()) return false;
        char c = text[pos++];
        if (c == '"') break;
        // A backslash makes the next character literal, so an escaped quote does not end the
        // element.
        if (c == '\\') {
          if (pos >= text.size()) return false;
          c = text[pos++];
        }
        item += c;
      }
      add(std::optional<std::string>(std::move(item)));
    } else {
      const std::size_t start = pos;
      while (pos < text.size() && text[pos] != ',' && text[pos] != '}') ++pos;
      const std::string_view item = text.substr(start, pos - start);
      // Only the unquoted word is a null; a quoted "NULL" took the branch above and stays a
      // string.
      if (item == "NULL")
        add(std::optional<std::string>());
      else
        add(std::optional<std::string>(std::in_place, item));
    }
    if (expect(text, pos, ',')) continue;
    if (expect(text, pos, '}')) break;
    return false;
  }
  // By now `add` has received the elements, so a caller must drop what it collected when the
  // result is false.
  return pos == text.size();
}

}  // namespace

std::optional<std::vector<std::optional<std::string>>> parse_array(std::string_view text) {
  std::vector<std::optional<std::string>> items;
  const bool read = read_array(
      text, [&](std::size_t most) { items.reserve(most); },
      [&](std::optional<std::string>&& item) { items.push_back(std::move(item)); });
  if (!read) return std::nullopt;
  return items;
}

std::optional<std::vector<std::string>> parse_text_array(std::string_view text, bool& has_null) {
  std::vector<std::string> items;
  // Reset first, so that a value left from an earlier call does not show. Since nulls are left
  // out, positions can shift: {a,NULL,b} gives a and b with has_null set.
  has_null = false;
  const bool read = read_array(
      text, [&](std::size_t most) { items.reserve(most); },
      [&](std::optional<std::string>&& item) {
        if (item)
          items.push_back(std::move(*item));
        else
          has_null = true;
      });
  if (!read) return std::nullopt;
  return items;
}

}  // namespace Pavona::Pg
