/*
 * Writes counts and bitrates in a locale's own form through ICU. Each make function builds a
 * formatter, or nothing when ICU lacks the language; formatted takes it from the thread's store,
 * runs it and gives nothing on any failure. The two count functions then fall back to the English
 * writers, while local_bitrate leaves the fallback to its caller.
 */
#include "server/base/i18n/local_count.hpp"

#include "server/base/i18n/icu_locale.hpp"
#include "server/base/text/numbers.hpp"

#include <unicode/measunit.h>
#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

#include <optional>
#include <type_traits>
#include <utility>

namespace I18n {

namespace {

using icu::number::LocalizedNumberFormatter;

// An empty result is stored like a formatter, so the search through ICU's languages is not
// repeated for a kept locale.
std::optional<LocalizedNumberFormatter> make_short_formatter(std::string_view locale) {
  const icu::Locale where = Icu::locale_of(locale);
  if (!Icu::has_language(where)) return std::nullopt;
  // The default rounding would turn 1999999 into two million; rounding down cuts towards zero.
  return icu::number::NumberFormatter::withLocale(where)
      .notation(icu::number::Notation::compactShort())
      .roundingMode(UNUM_ROUND_DOWN);
}

std::optional<LocalizedNumberFormatter> make_grouped_formatter(std::string_view locale) {
  const icu::Locale where = Icu::locale_of(locale);
  if (!Icu::has_language(where)) return std::nullopt;
  return icu::number::NumberFormatter::withLocale(where);
}

// One to three decimals, as the English form writes a bitrate in kilobits ("48.0", "130.517").
std::optional<LocalizedNumberFormatter> make_bitrate_formatter(std::string_view locale) {
  const icu::Locale where = Icu::locale_of(locale);
  if (!Icu::has_language(where)) return std::nullopt;
  // ICU calls do nothing when the status they get already holds a failure, so it has to start as
  // U_ZERO_ERROR.
  UErrorCode status = U_ZERO_ERROR;
  const icu::MeasureUnit unit = icu::MeasureUnit::forIdentifier("kilobit-per-second", status);
  if (U_FAILURE(status)) return std::nullopt;
  return icu::number::NumberFormatter::withLocale(where)
      .unit(unit)
      .unitWidth(UNUM_UNIT_WIDTH_SHORT)
      .precision(icu::number::Precision::minMaxFraction(1, 3));
}

// `number` through the thread's kept formatter of `make` for `locale`; nothing for English, a
// locale without ICU data, or a number ICU could not write.
template <auto make, class Number>
std::optional<std::string> formatted(std::string_view locale, Number number) {
  // Checked before the store is asked, so English takes none of its places.
  if (locale == "en-US" || locale.empty()) return std::nullopt;
  // Once the store is full, the reference may be to a single slot that the next call with the same
  // `make` on this thread overwrites, so use it only within this call.
  const std::optional<LocalizedNumberFormatter>& formatter = Icu::kept_per_thread<make>(locale);
  if (!formatter) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  const icu::number::FormattedNumber result = [&] {
    // Integers keep their own path because a double holds them exactly only up to 2^53.
    if constexpr (std::is_integral_v<Number>) {
      return formatter->formatInt(number, status);
    } else {
      return formatter->formatDouble(number, status);
    }
  }();
  std::string out;
  // A failure while formatting stays in status and passes through this call, so the one check
  // below covers both steps.
  result.toTempString(status).toUTF8String(out);
  if (U_FAILURE(status)) return std::nullopt;
  return out;
}

}  // namespace

std::string local_short_count(std::string_view locale, std::int64_t count) {
  std::optional<std::string> out = formatted<make_short_formatter>(locale, count);
  return out ? std::move(*out) : Pavona::number_to_short_text(count);
}

std::string local_grouped_count(std::string_view locale, std::int64_t count) {
  std::optional<std::string> out = formatted<make_grouped_formatter>(locale, count);
  return out ? std::move(*out) : Pavona::number_with_separator(count);
}

std::optional<std::string> local_bitrate(std::string_view locale, std::int64_t bits_per_second) {
  // Dividing as double keeps the fraction: 50325 gives 50.325, where integer division would give
  // 50.
  return formatted<make_bitrate_formatter>(locale, static_cast<double>(bits_per_second) / 1000.0);
}

}  // namespace I18n
