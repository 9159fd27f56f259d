#pragma once
// Lookups in parsed JSON, in three forms:
//
//   optional  find(v, "key"), find(v, 2), dig(v, {"a", 0, "b"}) -> pointer, nullptr when absent
//   required  at(v, "key"), at(v, {"a", 0, "b"})                -> reference, MissingMember
//   typed     as_string(v), as_int64(v), ...                     -> the value, TypeError
//
// A container of the wrong kind on the way is always a TypeError: find(v, "key") on an array
// throws rather than answering "absent". The member forms of the typed readers
// (as_string(obj, "title")) combine a required lookup with the type check and name the key in
// both errors.
//
// Objects keep insertion order. Remove members with Json::remove or `stable_erase`, never
// `erase`, which moves the last member into the gap.
#include <boost/json/fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <variant>

namespace Json {

// One step of a path: a member name or an array index.
class Step {
 public:
  Step(std::string_view key) : step_(key) {}
  Step(const char* key) : step_(std::string_view(key)) {}
  Step(std::size_t index) : step_(index) {}
  Step(int index) : step_(static_cast<std::size_t>(index)) {}

  bool is_key() const { return std::holds_alternative<std::string_view>(step_); }
  std::string_view key() const { return std::get<std::string_view>(step_); }
  std::size_t index() const { return std::get<std::size_t>(step_); }

 private:
  std::variant<std::string_view, std::size_t> step_;
};

using Path = std::initializer_list<Step>;

// Optional lookups. Throw TypeError when `v` (or a container on the path) has the wrong kind.
const boost::json::value* find(const boost::json::value& v, std::string_view key);
const boost::json::value* find(const boost::json::value& v, std::size_t index);
const boost::json::value* dig(const boost::json::value& v, Path path);
boost::json::value* find(boost::json::value& v, std::string_view key);

// Required lookups: MissingMember when absent, TypeError as above.
const boost::json::value& at(const boost::json::value& v, std::string_view key);
const boost::json::value& at(const boost::json::value& v, std::size_t index);
const boost::json::value& at(const boost::json::value& v, Path path);

// Typed readers. as_double accepts integers too; as_int64 accepts a uint64 that fits.
std::string_view as_string(const boost::json::value& v);
std::int64_t as_int64(const boost::json::value& v);
double as_double(const boost::json::value& v);
// A whole number of whichever kind the reader gave it: int64, uint64, or a double without a
// fraction ("2e3", or a number of more digits than 64 bits hold); nothing for one beyond
// int64. TypeError for anything else, a fraction included.
std::optional<std::int64_t> whole_int64(const boost::json::value& v);
bool as_bool(const boost::json::value& v);
const boost::json::object& as_object(const boost::json::value& v);
const boost::json::array& as_array(const boost::json::value& v);
boost::json::object& as_object(boost::json::value& v);
boost::json::array& as_array(boost::json::value& v);

// Required member of a given kind.
std::string_view as_string(const boost::json::value& v, std::string_view key);
std::int64_t as_int64(const boost::json::value& v, std::string_view key);
double as_double(const boost::json::value& v, std::string_view key);
bool as_bool(const boost::json::value& v, std::string_view key);
const boost::json::object& as_object(const boost::json::value& v, std::string_view key);
const boost::json::array& as_array(const boost::json::value& v, std::string_view key);

// Removes `key` from `obj` keeping the order of the other members; false when absent.
bool remove(boost::json::object& obj, std::string_view key);

}  // namespace Json
