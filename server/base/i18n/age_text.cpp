#include "server/base/i18n/age_text.hpp"

#include "server/base/i18n/text_key.hpp"
#include "server/base/text/integers.hpp"

namespace Pavona {
namespace {

struct Age {
  I18n::CountKey unit;
  std::int32_t count;
};

Age age_of(Time time) {
  double seconds = std::chrono::duration<double>(current_time() - time).count();
  double minutes = seconds / 60;
  double hours = minutes / 60;
  double days = hours / 24;

  if (days > 365) return {"generic_count_years", truncate_to_int32(days) / 365};
  if (days > 30) return {"generic_count_months", truncate_to_int32(days) / 30};
  if (days > 7) return {"generic_count_weeks", truncate_to_int32(days) / 7};
  if (hours > 24) return {"generic_count_days", truncate_to_int32(days)};
  if (minutes > 60) return {"generic_count_hours", truncate_to_int32(hours)};
  if (seconds > 60) return {"generic_count_minutes", truncate_to_int32(minutes)};
  return {"generic_count_seconds", truncate_to_int32(seconds)};
}

}  // namespace

std::string recode_date(Time time, std::string_view locale) {
  const Age age = age_of(time);
  return I18n::translate_count(locale, age.unit, age.count, I18n::NumberFormatting::Plain);
}

}  // namespace Pavona
