#pragma once
// Short counts written in a locale's own words through ICU's compact form: "1,2 Mio.",
// "1,2 k", "12万", "1,2 тыс.".
#include <cstdint>
#include <string>
#include <string_view>

namespace I18n {

// `count` as a short count of `locale`, cut off rather than rounded as the English form is
// (1999999 in "de" gives "1,9 Mio."), in the locale's own digits ("ar" writes "١٫٢ ألف").
// "en-US", and a locale that ICU has no data for, keep the English form of
// Pavona::number_to_short_text ("1.2K").
std::string local_short_count(std::string_view locale, std::int64_t count);

}  // namespace I18n
