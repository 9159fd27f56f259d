/*
 * Reads an abbreviated count in integer arithmetic. short_text_to_number finds the first digits,
 * collects separated digit groups, looks up the following word with factor_of and only then
 * decides whether the last group is a fraction, since that can depend on the factor. Digits that
 * overflow make the result 0.
 */
#include "server/base/text/short_count.hpp"

#include "server/base/text/date_words.hpp"

#include <string>
#include <vector>

namespace Pavona {
namespace {

// Latin words must be stored in lower case, because factor_of folds the input and not the table.
struct Magnitude {
  std::string_view word;
  std::int64_t factor;
};

constexpr std::int64_t kThousand = 1'000;
constexpr std::int64_t kMillion = 1'000'000;
constexpr std::int64_t kBillion = 1'000'000'000;

// Words starting with an ASCII letter match whole, so "mi", "mil" and "mill" can stand in any
// order. The others match as prefixes and the first hit wins, so a longer word would have to
// precede a shorter one it begins with.
constexpr Magnitude kMagnitudes[] = {
    {"k", kThousand},      {"thousand", kThousand}, {"tsd", kThousand},      {"tausend", kThousand},
    {"mil", kThousand},    {"mila", kThousand},     {"tys", kThousand},      {"тыс", kThousand},
    {"천", kThousand},     {"हज़ार", kThousand},     {"万", 10'000},          {"萬", 10'000},
    {"만", 10'000},        {"लाख", 100'000},        {"करोड़", 10'000'000},    {"m", kMillion},
    {"million", kMillion}, {"mio", kMillion},       {"millionen", kMillion}, {"mi", kMillion},
    {"mill", kMillion},    {"millón", kMillion},    {"millones", kMillion},  {"milhão", kMillion},
    {"milhões", kMillion}, {"mln", kMillion},       {"milioni", kMillion},   {"млн", kMillion},
    {"億", 100'000'000},   {"亿", 100'000'000},     {"억", 100'000'000},     {"b", kBillion},
    {"bn", kBillion},      {"billion", kBillion},   {"mrd", kBillion},       {"milliarden", kBillion},
    {"bi", kBillion},      {"md", kBillion},        {"mld", kBillion},       {"млрд", kBillion},
};

// More groups than int64 has digits for make no number.
constexpr std::size_t kMaxGroups = 7;
// Fraction digits beyond these cannot change a count of at least a thousandth.
constexpr std::size_t kMaxFractionDigits = 9;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Gives an empty view when no digit stands at this position; at must not exceed the text size.
std::string_view digits_at(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && is_ascii_digit(text[end])) ++end;
  return text.substr(at, end - at);
}

std::int64_t factor_of(std::string_view word) {
  std::string key(word);
  // Folds ASCII letters only; the bytes of other letters are compared as they are.
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const Magnitude& magnitude : kMagnitudes) {
    // The first byte decides, so "millón" counts as Latin despite its accent and must match whole.
    const bool other_script = static_cast<unsigned char>(magnitude.word.front()) >= 0x80;
    if (other_script ? std::string_view(key).starts_with(magnitude.word) : key == magnitude.word)
      return magnitude.factor;
  }
  // An unknown or empty word leaves the number unscaled: "months" is not "m".
  return 1;
}

// Both views point into the caller's text. The separator may be several bytes long, as U+00A0 is
// in UTF-8.
struct Group {
  std::string_view separator;  // before the digits
  std::string_view digits;
};

// Appends `digits` to `value`; false when it leaves int64.
bool append_digits(std::int64_t& value, std::string_view digits) {
  // A failed step leaves a wrapped number in value, so the caller must discard it.
  for (char c : digits)
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, c - '0', &value)) return false;
  return true;
}

}  // namespace

std::int64_t short_text_to_number(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && !is_ascii_digit(text[at])) ++at;
  if (at == text.size()) return 0;
  const std::string_view first = digits_at(text, at);
  at += first.size();

  std::vector<Group> groups;
  while (at < text.size()) {
    std::size_t separator = 0;
    // Marks take one byte. An ordinary space or tab leaves separator at 0 and ends the number, so
    // only a longer blank can join groups.
    if (text[at] == '.' || text[at] == ',' || text[at] == '\'') {
      separator = 1;
    } else if (text[at] != ' ' && text[at] != '\t') {
      separator = blank_size(text.substr(at));
    }
    if (separator == 0) break;
    const std::string_view digits = digits_at(text, at + separator);
    // A blank followed by other than a group of three ends the number: "12 k".
    if (digits.empty() || (separator > 1 && digits.size() != 3)) break;
    groups.push_back({text.substr(at, separator), digits});
    if (groups.size() > kMaxGroups) return 0;
    at += separator + digits.size();
  }

  // Skips at most one blank before the magnitude word.
  const std::size_t word = at + blank_size(text.substr(at));
  std::size_t word_end = word;
  while (word_end < text.size() && starts_word(text.substr(word_end))) ++word_end;
  const std::int64_t factor = factor_of(text.substr(word, word_end - word));

  // A single group is a fraction unless it has three digits and no magnitude follows: "1,234" is
  // 1234, but "1.234 Mio." is 1234000. With several groups the last separator must differ from the
  // first: "1.234,5" has a fraction, "1.234.567" has none. An apostrophe is never a decimal mark.
  bool decimal = false;
  if (!groups.empty()) {
    const Group& last = groups.back();
    const bool mark = last.separator == "." || last.separator == ",";
    decimal = mark && (groups.size() == 1 ? last.digits.size() != 3 || factor != 1
                                          : last.separator != groups.front().separator);
  }
  std::int64_t whole = 0;
  if (!append_digits(whole, first)) return 0;
  // Leaves out the last group when it is the fraction.
  for (std::size_t i = 0; i + (decimal ? 1 : 0) < groups.size(); ++i)
    if (!append_digits(whole, groups[i].digits)) return 0;
  std::int64_t count = 0;
  if (__builtin_mul_overflow(whole, factor, &count)) return 0;
  if (decimal) {
    // With nine digits at most, numerator stays below 10^9, so append_digits cannot fail here and
    // its result needs no check. "1.2K" adds 2 * 1000 / 10 = 200 to 1000; "1.2345K" adds 234, as
    // the division truncates.
    const std::string_view fraction = groups.back().digits.substr(0, kMaxFractionDigits);
    std::int64_t numerator = 0;
    std::int64_t denominator = 1;
    append_digits(numerator, fraction);
    for (std::size_t i = 0; i < fraction.size(); ++i) denominator *= 10;
    // factor < 10^9 and numerator < 10^9, so the product fits.
    if (__builtin_add_overflow(count, numerator * factor / denominator, &count)) return 0;
  }
  return count;
}

}  // namespace Pavona
