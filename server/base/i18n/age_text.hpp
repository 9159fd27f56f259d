#pragma once
// How long ago something was published, as a translated count of the largest fitting unit.
#include "server/base/text/clock.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace Pavona {

// The age (current_time() minus `time`) as "3 weeks" in `locale`: years above 365 days,
// months above 30 days, weeks above 7 days, days above 24 hours, hours above 60 minutes,
// minutes above 60 seconds, else seconds (negative for a time after now); the count is
// truncated and written plainly by I18n::translate_count with the keys
// "generic_count_<unit>". Throws ArithmeticOverflow when the count leaves int32.
std::string recode_date(Time time, std::string_view locale);

// The unit and count recode_date writes for `time` now: its text changes only when this does,
// so a text made from it may be kept while it stays the same. Throws as recode_date does.
struct AgeStep {
  int unit = -1;  // seconds 0 up to years 6; -1 for none
  std::int32_t count = 0;
  friend bool operator==(const AgeStep&, const AgeStep&) = default;
};
AgeStep age_step(Time time);
// recode_date's text for the age `step` (one age_step gave).
std::string recode_age(AgeStep step, std::string_view locale);

}  // namespace Pavona
