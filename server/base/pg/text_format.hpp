#pragma once
// PostgreSQL's text forms of the values this interface sends and reads: every parameter goes
// out as text and every result column comes back as text, so these are the only converters.
// Results are read with DateStyle ISO (set for every connection), whatever the time zone.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona::Pg {

// Type OIDs of the built-in types this interface knows by number.
namespace TypeOid {
inline constexpr unsigned kUnknown = 0;
inline constexpr unsigned kBool = 16;
inline constexpr unsigned kName = 19;
inline constexpr unsigned kInt8 = 20;
inline constexpr unsigned kInt2 = 21;
inline constexpr unsigned kInt4 = 23;
inline constexpr unsigned kText = 25;
inline constexpr unsigned kFloat4 = 700;
inline constexpr unsigned kFloat8 = 701;
inline constexpr unsigned kNameArray = 1003;
inline constexpr unsigned kInt2Array = 1005;
inline constexpr unsigned kInt4Array = 1007;
inline constexpr unsigned kTextArray = 1009;
inline constexpr unsigned kBpcharArray = 1014;
inline constexpr unsigned kVarcharArray = 1015;
inline constexpr unsigned kInt8Array = 1016;
inline constexpr unsigned kTimestamp = 1114;
inline constexpr unsigned kTimestamptz = 1184;
inline constexpr unsigned kNumeric = 1700;
}  // namespace TypeOid

using Microseconds = std::chrono::sys_time<std::chrono::microseconds>;

// The SQL name of a type ("bigint", "text[]"), or "type <oid>" for one not known here.
std::string type_name(unsigned oid);

// Shortest text that reads back as the same double; "Infinity", "-Infinity", "NaN".
std::string format_double(double value);
std::optional<double> parse_double(std::string_view text);

// "2024-02-29 13:45:01.123456+00" (UTC), with " BC" for years before 1.
std::string format_time(Microseconds time);
// Reads the ISO output of timestamp and timestamptz; an offset, when present, is applied.
// "infinity" and "-infinity" become the largest and smallest time.
std::optional<Microseconds> parse_time(std::string_view text);

// One-dimensional array literals: every text element quoted, so any content is safe.
std::string format_text_array(std::span<const std::string> items);
std::string format_int_array(std::span<const std::int64_t> items);
std::string format_int_array(std::span<const std::int32_t> items);

// Elements of a one-dimensional array's text form (NULL elements as nothing); nothing when
// the text is not such an array.
std::optional<std::vector<std::optional<std::string>>> parse_array(std::string_view text);
// The same read straight into strings, a NULL element setting `has_null` (and left out).
std::optional<std::vector<std::string>> parse_text_array(std::string_view text, bool& has_null);

}  // namespace Pavona::Pg
