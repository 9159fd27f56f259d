#include "server/base/i18n/local_count.hpp"

#include "server/base/i18n/icu_locale.hpp"
#include "server/base/text/numbers.hpp"

#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

#include <optional>

namespace I18n {

namespace {

using icu::number::LocalizedNumberFormatter;

std::optional<LocalizedNumberFormatter> make_formatter(std::string_view locale) {
  const icu::Locale where = Icu::locale_of(locale);
  if (!Icu::has_language(where)) return std::nullopt;
  return icu::number::NumberFormatter::withLocale(where)
      .notation(icu::number::Notation::compactShort())
      .roundingMode(UNUM_ROUND_DOWN);
}

}  // namespace

std::string local_short_count(std::string_view locale, std::int64_t count) {
  if (locale == "en-US" || locale.empty()) return Pavona::number_to_short_text(count);
  const std::optional<LocalizedNumberFormatter>& formatter = Icu::kept_per_thread<make_formatter>(locale);
  if (!formatter) return Pavona::number_to_short_text(count);
  UErrorCode status = U_ZERO_ERROR;
  const icu::number::FormattedNumber formatted = formatter->formatInt(count, status);
  std::string out;
  formatted.toTempString(status).toUTF8String(out);
  if (U_FAILURE(status)) return Pavona::number_to_short_text(count);
  return out;
}

}  // namespace I18n
