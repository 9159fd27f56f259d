#pragma once
// Publication dates as the platform writes them, read into instants.
#include "server/base/text/clock.hpp"

#include <optional>
#include <string_view>

namespace Pavona {

// The first form that applies decides:
//   a calendar date anywhere in the text      midnight of that day in the local time zone
//   (find_calendar_date: "Jul 10, 2000",      (local_midnight);
//   "9 Sept 2010", "2010/09/09", ...)
//   "2019" (a text starting with four digits)  1 January of that year, 00:00 UTC; a text
//                                              that is not wholly a number throws
//                                              InvalidNumber, a year outside the time type
//                                              throws TextError;
//   "today", "yesterday" and their             now, now minus a day;
//   translations ("heute", "hier", ...)
//   "<n> <unit> ago" anywhere in the text      now minus n seconds (s...), minutes (mi...),
//                                              days (d...), weeks (w...), hours (h...),
//                                              calendar months (mo...) or twelve calendar
//                                              months (y...);
//   the same in other languages: a number,     the same with the unit unit_of_word reads
//   at most one blank and a unit word          ("vor 4 Jahren", "il y a 3 jours",
//   anywhere in a text that marks_past         "hace 2 semanas", "4 年前").
// Anything else, a lone "m" unit included, throws UnparsableDate ("Could not parse <text>"),
// as does a text longer than kMaxDateText. A count beyond int32 throws InvalidNumber, weeks or
// years beyond it ArithmeticOverflow. "Now" is current_time().
Time decode_date(std::string_view text);

// decode_date without the errors: nothing for a text it refuses, the first of each `kind`
// being logged (note_unreadable).
std::optional<Time> read_date(std::string_view text, std::string_view kind);

// read_date of `text`, now when there is no text or it cannot be read: the time of reading
// stands for a publication date that a list item does not show.
Time read_date_or_now(std::optional<std::string_view> text, std::string_view kind);

// A time text with the note the platform puts in parentheses after it when the item was
// edited ("3 days ago (edited)", "vor 4 Jahren (bearbeitet)", "4 年前（編集済み）"): the time
// without the note, and whether there was one.
struct NotedTime {
  std::string_view time;
  bool noted = false;
};
NotedTime split_time_note(std::string_view text);

}  // namespace Pavona
