#pragma once
// Statement parameters. Every value is bound as a parameter ($1, $2, ...) in PostgreSQL's text
// form with its type; nothing is ever spliced into the statement text.
//
// Strings go out untyped, so the server reads them as whatever the statement needs there
// (text, xml, an enum label such as a playlist's privacy). Other types are sent typed:
// bool, int32 (integer), int64 (bigint), double (double precision), Pg::Time (timestamptz,
// UTC), vectors of strings (text[]) and of int32/int64 (integer[], bigint[]). An empty
// std::optional is NULL of its type.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Pavona::Pg {

using Time = std::chrono::system_clock::time_point;

struct Param {
  unsigned type = 0;                 // type OID, 0 to let the server infer it
  std::optional<std::string> value;  // text form; nothing for NULL
};

Param to_param(bool value);
Param to_param(std::int32_t value);
Param to_param(std::int64_t value);
Param to_param(double value);
Param to_param(std::string_view value);
Param to_param(const char* value);
Param to_param(const std::string& value);
Param to_param(std::string&& value);
Param to_param(const std::vector<std::string>& values);
Param to_param(const std::vector<std::int64_t>& values);
Param to_param(const std::vector<std::int32_t>& values);
Param to_param(std::nullopt_t);
// Times are sent to the microsecond, as PostgreSQL stores them.
Param time_param(std::chrono::sys_time<std::chrono::microseconds> time);

template <class Duration>
Param to_param(std::chrono::time_point<std::chrono::system_clock, Duration> time) {
  return time_param(std::chrono::floor<std::chrono::microseconds>(time));
}

template <class T>
Param to_param(const std::optional<T>& value) {
  if (value) return to_param(*value);
  return Param{to_param(T{}).type, std::nullopt};
}

// The parameter list of one statement, in order. `to_param` is found by argument-dependent
// look-up too, so a module can bind its own types by giving them a `to_param`.
// A string handed over as a temporary (a document written for the statement) is moved in,
// not copied.
template <class... Args>
std::vector<Param> make_params(Args&&... args) {
  std::vector<Param> params;
  params.reserve(sizeof...(Args));
  (params.push_back(to_param(std::forward<Args>(args))), ...);
  return params;
}

}  // namespace Pavona::Pg
