#pragma once
// HTTP dates (RFC 9110 section 5.6.7) of given times, and the times of dates that clients send.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Pavona::Http {

// "Sun, 06 Nov 1994 08:49:37 GMT" for `seconds` since 1970-01-01 UTC.
std::string format_http_date(std::int64_t seconds);

// Seconds since 1970-01-01 UTC of a date in any of the three forms a recipient must accept
// (IMF-fixdate, RFC 850 with a two-digit year, asctime); nothing for any other text.
std::optional<std::int64_t> parse_http_date(std::string_view text);

}  // namespace Pavona::Http
