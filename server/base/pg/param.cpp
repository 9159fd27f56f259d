/*
 * Turns C++ values into the type and text pair that a statement binds, with overloads choosing the
 * type from the argument. Each Param owns its text, so the source value may die before the
 * statement runs.
 */
#include "server/base/pg/param.hpp"

#include "server/base/pg/text_format.hpp"

#include <utility>

namespace Pavona::Pg {

Param to_param(bool value) { return {TypeOid::kBool, value ? "t" : "f"}; }
Param to_param(std::int32_t value) { return {TypeOid::kInt4, std::to_string(value)}; }
Param to_param(std::int64_t value) { return {TypeOid::kInt8, std::to_string(value)}; }
Param to_param(double value) { return {TypeOid::kFloat8, format_double(value)}; }
Param to_param(std::string_view value) { return {TypeOid::kUnknown, std::string(value)}; }
// Without this overload a string literal would bind as a bool, since pointer to bool is a standard
// conversion and is preferred to building a string_view. The pointer must not be null.
Param to_param(const char* value) { return {TypeOid::kUnknown, std::string(value)}; }
Param to_param(const std::string& value) { return {TypeOid::kUnknown, value}; }
Param to_param(std::string&& value) { return {TypeOid::kUnknown, std::move(value)}; }
// A bare nullopt has no type to name, unlike an empty optional.
Param to_param(std::nullopt_t) { return {TypeOid::kUnknown, std::nullopt}; }

Param to_param(const std::vector<std::string>& values) { return {TypeOid::kTextArray, format_text_array(values)}; }

Param to_param(const std::vector<std::int64_t>& values) {
  return {TypeOid::kInt8Array, format_int_array(std::span<const std::int64_t>(values))};
}

Param to_param(const std::vector<std::int32_t>& values) {
  return {TypeOid::kInt4Array, format_int_array(std::span<const std::int32_t>(values))};
}

Param time_param(std::chrono::sys_time<std::chrono::microseconds> time) {
  return {TypeOid::kTimestamptz, format_time(time)};
}

}  // namespace Pavona::Pg
