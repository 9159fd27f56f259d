#pragma once
// Calendar dates as the platform writes them in its texts, in the languages it answers in.
#include "server/base/text/clock.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>

namespace Pavona {

// Longer texts are no date texts: the date readers refuse them unread.
inline constexpr std::size_t kMaxDateText = 256;

// The first calendar date in `text` (anything may stand around it: "Premiered on Mar 3, 2021",
// "Streamed live on 26 Nov 2022"), in one of these forms, each with a four-digit year:
//   "Jul 10, 2000", "Sept. 9, 2010", "September 9, 2010"       month name, day, comma, year
//   "9 Sept 2010", "9. Sept. 2010", "9 de set. de 2010",
//   "9 сент. 2010 г."                                          day, month name, year
//   "2010-09-09", "2010/09/09", "2010. 9. 9.", "2010年9月9日",
//   "2010년 9월 9일"                                            year, month, day
//   "09.09.2010"                                               day, month, year (dots only)
// Month names are read by month_of_word. Nothing when the text holds none of these, only days
// that do not exist (30 February), or is longer than kMaxDateText bytes.
std::optional<std::chrono::year_month_day> find_calendar_date(std::string_view text);

// Midnight of `date` in the local time zone (TZ, else /etc/localtime); nothing where the C
// library cannot place it or Time cannot hold it.
std::optional<Time> local_midnight(std::chrono::year_month_day date);

}  // namespace Pavona
