#pragma once
// Counts written in a locale's own form through ICU: short counts in its compact form
// ("1,2 Mio.", "1,2 k", "12万", "1,2 тыс."), full counts with its grouping ("22.111.847"),
// bitrates in its unit of kilobits per second ("50,325 kbit/s").
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace I18n {

// `count` as a short count of `locale`, cut off rather than rounded as the English form is
// (1999999 in "de" gives "1,9 Mio."), in the locale's own digits ("ar" writes "١٫٢ ألف").
// "en-US", and a locale that ICU has no data for, keep the English form of
// Pavona::number_to_short_text ("1.2K").
std::string local_short_count(std::string_view locale, std::int64_t count);

// `count` in full with the grouping of `locale` ("22.111.847" in "de", "22 111 847" with
// narrow no-break spaces in "fr", "1234" but "12.345" in "es"), in the locale's own digits.
// "en-US", and a locale that ICU has no data for, keep the English form of
// Pavona::number_with_separator ("22,111,847").
std::string local_grouped_count(std::string_view locale, std::int64_t count);

// `bits_per_second` in kilobits per second with one to three decimals, in the number form and
// the unit's short name of `locale`: "50,325 kb/s" in "de", "50,325 kbit/s" in "fr", "48.0 kb/秒"
// in "ja". Nothing for "en-US" and a locale that ICU has no data for, which keep the page's own
// English form ("50.325k").
std::optional<std::string> local_bitrate(std::string_view locale, std::int64_t bits_per_second);

}  // namespace I18n
