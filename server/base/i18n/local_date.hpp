#pragma once
// Dates written in a locale's own words through ICU: month names and the order of day, month
// and year as the locale's readers write them.
#include "server/base/text/clock.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace I18n {

// `time` (UTC) as a long date of `locale` ("5. Januar 2026", "2026年1月5日"), or with
// `time_of_day` as its day and month, hours and minutes and " UTC" ("5. Januar um 14:30 UTC").
// Nothing for "en-US", whose pages write their dates themselves, and for a locale that ICU
// has no data for.
std::optional<std::string> local_date(std::string_view locale, Pavona::Time time, bool time_of_day);

}  // namespace I18n
