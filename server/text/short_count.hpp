#pragma once
// Abbreviated counts as the platform writes them: "1.2K subscribers", "3M views", "2.5 B".
#include <cstdint>
#include <string_view>

namespace Pavona {

// The first number in the text with an optional fraction, at most one white-space
// character and an optional magnitude letter (k, m or b in either case: a thousand, a
// million, a billion), truncated toward zero. No number, or a value outside int64, gives 0;
// it never throws. "1,234 views" gives 1 (the comma ends the number); "5 months" gives
// 5000000 (the letter after the number is read as the magnitude).
std::int64_t short_text_to_number(std::string_view text);

}  // namespace Pavona
