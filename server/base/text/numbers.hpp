#pragma once
// Numbers written as display text for pages, feeds, JSON answers and counted translations.
#include <cstdint>
#include <string>

namespace Pavona {

// The decimal text with "," between groups of three digits counted from the right; a minus
// sign stays in front: 1234567 gives "1,234,567", -1234 gives "-1,234".
std::string number_with_separator(std::int64_t number);

// A short count: the leading group and at most one more digit, cut off rather than rounded,
// then "K", "M" or "B" from a thousand, a million or a billion on. 1234 gives "1.2K",
// 12345 gives "12K", 1000 gives "1K", 1999999 gives "1.9M", 999 gives "999".
std::string number_to_short_text(std::int64_t number);

}  // namespace Pavona
