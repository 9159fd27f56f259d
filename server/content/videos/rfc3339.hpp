#pragma once
// Instants written the way the information document keeps them.
#include "server/base/records/time.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace Pavona::Videos {

// "2024-03-05T17:45:10Z": UTC, whole seconds (a fraction is dropped, not rounded).
std::string format_rfc3339(Time time);

// Reads "YYYY-MM-DDTHH:MM:SS", an optional fraction, then "Z" or an offset "+HH:MM" /
// "-HH:MM" ("t", "z" and a blank for "T" are accepted too). Throws TextError
// "Invalid RFC 3339 time: <text>" for anything else, and for a year that Time cannot hold
// (before kFirstTimeYear or after kLastTimeYear).
Time parse_rfc3339(std::string_view text);
// The same, nothing where parse_rfc3339 throws.
std::optional<Time> read_rfc3339(std::string_view text);

// Midnight UTC of the date that `text` starts with ("YYYY-MM-DD", anything after it
// ignored). Throws TextError "Invalid date: <text>" when it does not start with one that
// Time can hold.
Time parse_utc_date(std::string_view text);
// The same, nothing where parse_utc_date throws.
std::optional<Time> read_utc_date(std::string_view text);

}  // namespace Pavona::Videos
