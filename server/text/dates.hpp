#pragma once
// Publication dates as the platform writes them, read into instants.
#include "server/text/clock.hpp"

#include <string_view>

namespace Pavona {

// The first form that applies decides:
//   "2019" (a text starting with four digits)  1 January of that year, 00:00 UTC; a text
//                                              that is not wholly a number throws
//                                              InvalidNumber, a year outside the time type
//                                              throws TextError;
//   "Jul 10, 2000"                             midnight of that day in the local time zone;
//   "today", "yesterday"                       now, now minus a day;
//   "<n> <unit> ago" anywhere in the text      now minus n seconds (s...), minutes (mi...),
//                                              days (d...), weeks (w...), hours (h...),
//                                              calendar months (mo...) or twelve calendar
//                                              months (y...).
// Anything else, a lone "m" unit included, throws UnparsableDate ("Could not parse <text>").
// A count beyond int32 throws InvalidNumber, weeks or years beyond it ArithmeticOverflow.
// "Now" is current_time().
Time decode_date(std::string_view text);

}  // namespace Pavona
