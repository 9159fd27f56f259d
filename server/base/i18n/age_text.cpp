/*
 * Turns a point in time into a translated age. age_step measures it against current_time() and
 * picks a unit number and a count, and recode_age uses that number as an index into kUnitKeys, so
 * the order of the keys must match the numbers age_step returns.
 */
#include "server/base/i18n/age_text.hpp"

#include "server/base/i18n/text_key.hpp"
#include "server/base/text/integers.hpp"

namespace Pavona {
namespace {

// The keys of AgeStep::unit's values.
constexpr I18n::CountKey kUnitKeys[] = {"generic_count_seconds", "generic_count_minutes", "generic_count_hours",
                                        "generic_count_days",    "generic_count_weeks",   "generic_count_months",
                                        "generic_count_years"};

}  // namespace

AgeStep age_step(Time time) {
  double seconds = std::chrono::duration<double>(current_time() - time).count();
  double minutes = seconds / 60;
  double hours = minutes / 60;
  double days = hours / 24;

  // The limits are strict and compare the untruncated age: 400 days give 400 / 365 = 1 year, while
  // exactly 365 days fall through to 365 / 30 = 12 months.
  if (days > 365) return {6, truncate_to_int32(days) / 365};
  if (days > 30) return {5, truncate_to_int32(days) / 30};
  if (days > 7) return {4, truncate_to_int32(days) / 7};
  if (hours > 24) return {3, truncate_to_int32(days)};
  if (minutes > 60) return {2, truncate_to_int32(hours)};
  if (seconds > 60) return {1, truncate_to_int32(minutes)};
  // A time after now passes none of the limits and ends here with a negative count.
  return {0, truncate_to_int32(seconds)};
}

std::string recode_age(AgeStep step, std::string_view locale) {
  // The unit must be 0 to 6; the -1 of a default AgeStep is no index.
  return I18n::translate_count(locale, kUnitKeys[step.unit], step.count, I18n::NumberFormatting::Plain);
}

std::string recode_date(Time time, std::string_view locale) { return recode_age(age_step(time), locale); }

}  // namespace Pavona
