/*
 * Turns the age of a time into a translated count, using the largest unit whose threshold the age
 * exceeds and dropping the remainder.
 */
#include "server/i18n/age_text.hpp"

#include "server/i18n/i18n.hpp"
#include "server/text/integers.hpp"

namespace Pavona {

std::string recode_date(Time time, std::string_view locale) {
  double seconds = std::chrono::duration<double>(current_time() - time).count();
  double minutes = seconds / 60;
  double hours = minutes / 60;
  double days = hours / 24;

  std::string_view key;
  std::int32_t count = 0;
  // The comparisons are strict and the division is whole: 400 days give 400 / 365 = 1 year, while
  // exactly 365 days fall through to 365 / 30 = 12 months.
  if (days > 365) {
    key = "generic_count_years";
    count = truncate_to_int32(days) / 365;
  } else if (days > 30) {
    key = "generic_count_months";
    count = truncate_to_int32(days) / 30;
  } else if (days > 7) {
    key = "generic_count_weeks";
    count = truncate_to_int32(days) / 7;
  } else if (hours > 24) {
    key = "generic_count_days";
    count = truncate_to_int32(days);
  } else if (minutes > 60) {
    key = "generic_count_hours";
    count = truncate_to_int32(hours);
  } else if (seconds > 60) {
    key = "generic_count_minutes";
    count = truncate_to_int32(minutes);
  } else {
    // Takes ages up to one minute, and also times in the future, whose age is negative.
    key = "generic_count_seconds";
    count = truncate_to_int32(seconds);
  }
  return I18n::translate_count(locale, key, count, I18n::NumberFormatting::Plain);
}

}  // namespace Pavona
