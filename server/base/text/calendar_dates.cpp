/*
 * Finds a date in free text of several languages and turns a calendar date into an instant. The
 * text is first cut into number and word tokens, each with the gap before it; then runs of three
 * neighbouring tokens are tried in order against the known date forms, and the first real date
 * wins. The tokens are views into the caller's text, so they are valid only while it lives.
 */
#include "server/base/text/calendar_dates.hpp"

#include "server/base/text/date_words.hpp"
#include "server/base/text/text_errors.hpp"

#include <algorithm>
#include <ctime>
#include <vector>

namespace Pavona {
namespace {

using namespace std::chrono;

// The marks after the year and the month of Japanese, Chinese and Korean dates, and after the day.
constexpr std::string_view kDateMarks[] = {"年", "月", "日", "년", "월", "일"};
// Words between the parts of a Spanish or Portuguese date: "9 de set. de 2010".
constexpr std::string_view kFillers[] = {"de", "del"};

struct Token {
  bool number = false;
  std::string_view text;
  std::string_view gap;  // what stands between the previous token and this one, blanks trimmed
};

std::size_t sequence_at(std::string_view text, std::size_t at, const auto& sequences) {
  for (std::string_view sequence : sequences)
    if (text.substr(at).starts_with(sequence)) return sequence.size();
  return 0;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Without the mark test, "年" would count as a word and become a token of its own between 2010 and
// 9.
bool is_word_byte(std::string_view text, std::size_t at) {
  return starts_word(text.substr(at)) && sequence_at(text, at, kDateMarks) == 0;
}

bool is_filler(std::string_view word) {
  for (std::string_view filler : kFillers) {
    if (word.size() != filler.size()) continue;
    bool same = true;
    // Setting bit 0x20 makes an ASCII capital small, so "De" matches too.
    for (std::size_t i = 0; i < word.size(); ++i) same = same && (word[i] | 0x20) == filler[i];
    if (same) return true;
  }
  return false;
}

std::vector<Token> tokens_of(std::string_view text) {
  std::vector<Token> tokens;
  std::size_t gap_start = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = at;
    if (is_digit(text[at])) {
      while (end < text.size() && is_digit(text[end])) ++end;
    } else if (is_word_byte(text, at)) {
      while (end < text.size() && is_word_byte(text, end)) ++end;
      if (is_filler(text.substr(at, end - at))) {
        // `gap_start` stays put, so the filler becomes part of the gap: "9 de set. de 2010" gives
        // the tokens 9, set and 2010 with the gaps "de" and ". de" between them.
        at = end;
        continue;
      }
    } else {
      // A no-break space or a mark is stepped over whole; a step of one byte would leave its
      // remaining bytes to be read as a word.
      const std::size_t wide = std::max(blank_size(text.substr(at)), sequence_at(text, at, kDateMarks));
      at += wide ? wide : 1;
      continue;
    }
    const std::string_view gap = without_blanks(text.substr(gap_start, at - gap_start));
    tokens.push_back({is_digit(text[at]), text.substr(at, end - at), gap});
    at = end;
    gap_start = end;
  }
  return tokens;
}

// The value of a number token of `min` to `max` digits.
std::optional<int> number_of(const Token& token, std::size_t min, std::size_t max) {
  // The length limit also keeps the sum below from overflowing, as the callers allow at most four
  // digits.
  if (!token.number || token.text.size() < min || token.text.size() > max) return std::nullopt;
  int value = 0;
  for (char c : token.text) value = value * 10 + (c - '0');
  return value;
}

std::optional<unsigned> month_of(const Token& token) { return token.number ? std::nullopt : month_of_word(token.text); }

std::optional<year_month_day> date_of(std::optional<int> y, std::optional<unsigned> m, std::optional<int> d) {
  if (!y || !m || !d || *m < 1 || *m > 12) return std::nullopt;
  const year_month_day date{year(*y), month(*m), day(static_cast<unsigned>(*d))};
  return date.ok() ? std::optional(date) : std::nullopt;
}

std::optional<unsigned> as_month(std::optional<int> number) {
  return number ? std::optional(static_cast<unsigned>(*number)) : std::nullopt;
}

// The date the three tokens from `t` make in one of the forms, if any.
std::optional<year_month_day> date_at(const Token* t) {
  // "Jul 10, 2000": the comma tells it from a day and a year of other numbers.
  if (auto month_first = date_of(number_of(t[2], 4, 4), month_of(t[0]), number_of(t[1], 1, 2));
      month_first && (t[1].gap.empty() || t[1].gap == ".") && t[2].gap == ",") {
    return month_first;
  }
  // Gaps are not tested here: a month name between a day of one or two digits and a four-digit
  // year is enough.
  if (auto day_first = date_of(number_of(t[2], 4, 4), month_of(t[1]), number_of(t[0], 1, 2))) return day_first;
  const std::string_view g1 = t[1].gap, g2 = t[2].gap;
  const bool year_first_marks =
      (g1 == g2 && (g1 == "-" || g1 == "/" || g1 == ".")) || (g1 == "年" && g2 == "月") || (g1 == "년" && g2 == "월");
  if (year_first_marks) {
    if (auto date = date_of(number_of(t[0], 4, 4), as_month(number_of(t[1], 1, 2)), number_of(t[2], 1, 2))) return date;
  }
  // "09.09.2010" gets here because "09" is no four-digit year; "2010. 9. 9." has already matched
  // above.
  if (g1 == "." && g2 == ".")
    return date_of(number_of(t[2], 4, 4), as_month(number_of(t[1], 1, 2)), number_of(t[0], 1, 2));
  return std::nullopt;
}

}  // namespace

std::optional<year_month_day> find_calendar_date(std::string_view text) {
  if (text.size() > kMaxDateText) return std::nullopt;
  const std::vector<Token> tokens = tokens_of(text);
  // Adding 3 to `i`, rather than taking 3 from the size, avoids unsigned wrap-around with fewer
  // than three tokens.
  for (std::size_t i = 0; i + 3 <= tokens.size(); ++i)
    if (auto date = date_at(&tokens[i])) return date;
  return std::nullopt;
}

std::optional<Time> local_midnight(year_month_day date) {
  std::tm local{};
  // std::tm counts years from 1900 and months from 0, so September 2010 becomes 110 and 8.
  local.tm_year = static_cast<int>(date.year()) - 1900;
  local.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
  local.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
  // -1 lets mktime work out whether summer time is in force on that date.
  local.tm_isdst = -1;
  const std::time_t at = std::mktime(&local);
  if (at == static_cast<std::time_t>(-1)) return std::nullopt;
  try {
    return from_unix_seconds(static_cast<std::int64_t>(at));
  } catch (const TextError&) {
    return std::nullopt;
  }
}

}  // namespace Pavona
