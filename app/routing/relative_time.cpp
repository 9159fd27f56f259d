// WatchEntry::relativeTimeText: ICU's calendar differences and relative date formatting.
#include "app/routing/watch_entry.hpp"

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <array>
#include <memory>

namespace Nimbrel {

namespace {

struct Unit {
  UCalendarDateFields field;
  URelativeDateTimeUnit relative;
};

// Tried in this order; the first with at least one whole unit decides.
constexpr std::array<Unit, 6> kUnits{{
    {UCAL_YEAR, UDAT_REL_UNIT_YEAR},
    {UCAL_MONTH, UDAT_REL_UNIT_MONTH},
    {UCAL_WEEK_OF_MONTH, UDAT_REL_UNIT_WEEK},
    {UCAL_DATE, UDAT_REL_UNIT_DAY},
    {UCAL_HOUR_OF_DAY, UDAT_REL_UNIT_HOUR},
    {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
}};

UDate millisecondsOf(Date date) { return date.time_since_epoch().count() * 1000.0; }

}  // namespace

std::string WatchEntry::relativeTimeText(Date date, Date reference, const Translate& translate) {
  return relativeTimeText(date, reference, currentAppLanguage(), translate);
}

std::string WatchEntry::relativeTimeText(Date date, Date reference, AppLanguage language, const Translate& translate) {
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status));
  if (U_FAILURE(status)) return translate("刚刚");
  for (const Unit& unit : kUnits) {
    // Each unit counts on its own from `date`, as a calendar's difference in that one unit.
    status = U_ZERO_ERROR;
    calendar->setTime(millisecondsOf(date), status);
    const std::int32_t count = calendar->fieldDifference(millisecondsOf(reference), unit.field, status);
    if (U_FAILURE(status) || count <= 0) continue;
    const icu::Locale locale = icu::Locale::forLanguageTag(languageCode(language), status);
    icu::RelativeDateTimeFormatter formatter(locale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
    icu::UnicodeString text;
    formatter.formatNumeric(-static_cast<double>(count), unit.relative, text, status);
    if (U_FAILURE(status)) break;
    std::string out;
    text.toUTF8String(out);
    return out;
  }
  return translate("刚刚");
}

}  // namespace Nimbrel
