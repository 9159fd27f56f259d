#pragma once
// Video lengths as display text, read ("1:02:03") and written.
#include <cstdint>
#include <string>
#include <string_view>

namespace Pavona {

// Seconds of a length text: every character but digits and colons is dropped, the parts
// between colons are seconds, minutes and hours from the right (an empty or overflowing part
// counts as 0). "1:02:03" gives 3723, ":30" 30, "LIVE" 0. Throws TextError for more than three
// parts and ArithmeticOverflow when the sum leaves int32.
std::int32_t decode_length_seconds(std::string_view text);

// "m:ss" below an hour and "h:mm:ss" from an hour on, without a leading zero: 5 gives
// "0:05", 3661 "1:01:01", 36000 "10:00:00". Zero or less gives the empty text.
std::string recode_length_seconds(std::int32_t seconds);

}  // namespace Pavona
