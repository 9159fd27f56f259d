/*
 * Turns a loosely typed JSON tree into checked values, with pointers, references and string views
 * that point into the tree instead of copying it. The kind checks sit in the one-argument readers:
 * find goes through as_object or as_array before looking anything up, at turns find's nullptr into
 * MissingMember, and the keyed readers chain at with a reader. Results that point into the tree
 * are good only while it lives and the part they refer to is unchanged.
 */
#include "lib/json/lookup.hpp"

#include "lib/json/error.hpp"

#include <boost/json/value.hpp>

#include <cmath>
#include <limits>

namespace Json {

using boost::json::kind;

// Held as uint64 so that comparing it with a uint64 value mixes no signed operand in.
constexpr auto kInt64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

namespace {

const boost::json::value* step(const boost::json::value& v, const Step& s) {
  return s.is_key() ? find(v, s.key()) : find(v, s.index());
}

// Reads the required member `key` with `read`, turning a TypeError about the member into one
// that names the key.
template <class Read>
decltype(auto) member(const boost::json::value& v, std::string_view key, kind expected, Read read) {
  // Stays outside the try: when v itself is not an object, the TypeError concerns the container
  // and must not be reported under the member's key.
  const boost::json::value& m = at(v, key);
  try {
    return read(m);
  } catch (const TypeError&) {
    throw TypeError(key, expected, m.kind());
  }
}

}  // namespace

const boost::json::value* find(const boost::json::value& v, std::string_view key) {
  return as_object(v).if_contains(key);
}

const boost::json::value* find(const boost::json::value& v, std::size_t index) {
  // A negative int given as a Step has become a huge size_t, so it ends here as absent.
  return as_array(v).if_contains(index);
}

boost::json::value* find(boost::json::value& v, std::string_view key) { return as_object(v).if_contains(key); }

const boost::json::value* dig(const boost::json::value& v, Path path) {
  const boost::json::value* current = &v;
  for (const Step& s : path) {
    // An absent step ends the walk, but a JSON null is a present value: for path {"a", "b"}, {}
    // gives nullptr while {"a": null} throws TypeError at "b". An empty path returns v itself.
    current = step(*current, s);
    if (!current) return nullptr;
  }
  return current;
}

const boost::json::value& at(const boost::json::value& v, std::string_view key) {
  const boost::json::value* found = find(v, key);
  if (!found) throw MissingMember(key);
  return *found;
}

const boost::json::value& at(const boost::json::value& v, std::size_t index) {
  const boost::json::value* found = find(v, index);
  if (!found) throw MissingMember(index);
  return *found;
}

const boost::json::value& at(const boost::json::value& v, Path path) {
  const boost::json::value* current = &v;
  for (const Step& s : path) {
    // The error names just the step that failed, not the path leading to it.
    current = s.is_key() ? &at(*current, s.key()) : &at(*current, s.index());
  }
  return *current;
}

std::string_view as_string(const boost::json::value& v) {
  if (!v.is_string()) throw TypeError(kind::string, v.kind());
  const boost::json::string& s = v.get_string();
  return {s.data(), s.size()};
}

std::int64_t as_int64(const boost::json::value& v) {
  if (v.is_int64()) return v.get_int64();
  // The range test must come before the cast: 9223372036854775808 would otherwise turn negative.
  // It ends in a TypeError that reports uint64 as the actual kind.
  if (v.is_uint64() && v.get_uint64() <= kInt64Max) {
    return static_cast<std::int64_t>(v.get_uint64());
  }
  throw TypeError(kind::int64, v.kind());
}

std::optional<std::int64_t> whole_int64(const boost::json::value& v) {
  // 2^63 is exact as a double, while the int64 maximum is not and would round up to it. Hence >=
  // above but < below, since -2^63 itself fits.
  constexpr double kBeyond = 9223372036854775808.0;  // 2^63
  if (v.is_int64()) return v.get_int64();
  if (v.is_uint64()) {
    if (v.get_uint64() > kInt64Max) return std::nullopt;
    return static_cast<std::int64_t>(v.get_uint64());
  }
  // 2e3 passes and gives 2000, and 2.5 falls through to the TypeError, as does NaN, which is
  // unequal to itself. An infinity passes here and is stopped by the range test, which also keeps
  // the cast defined.
  if (v.is_double() && std::trunc(v.get_double()) == v.get_double()) {
    const double whole = v.get_double();
    if (whole >= kBeyond || whole < -kBeyond) return std::nullopt;
    return static_cast<std::int64_t>(whole);
  }
  throw TypeError(kind::int64, v.kind());
}

double as_double(const boost::json::value& v) {
  switch (v.kind()) {
    case kind::double_: return v.get_double();
    // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
    case kind::int64: return static_cast<double>(v.get_int64());
    case kind::uint64: return static_cast<double>(v.get_uint64());
    default: throw TypeError(kind::double_, v.kind());
  }
}

bool as_bool(const boost::json::value& v) {
  if (!v.is_bool()) throw TypeError(kind::bool_, v.kind());
  return v.get_bool();
}

const boost::json::object& as_object(const boost::json::value& v) {
  if (!v.is_object()) throw TypeError(kind::object, v.kind());
  return v.get_object();
}

const boost::json::array& as_array(const boost::json::value& v) {
  if (!v.is_array()) throw TypeError(kind::array, v.kind());
  return v.get_array();
}

boost::json::object& as_object(boost::json::value& v) {
  if (!v.is_object()) throw TypeError(kind::object, v.kind());
  return v.get_object();
}

boost::json::array& as_array(boost::json::value& v) {
  if (!v.is_array()) throw TypeError(kind::array, v.kind());
  return v.get_array();
}

std::string_view as_string(const boost::json::value& v, std::string_view key) {
  // The lambda picks one overload; the bare name as_string is overloaded and could not be deduced
  // as Read.
  auto read = [](const boost::json::value& m) { return as_string(m); };
  return member(v, key, kind::string, read);
}

std::int64_t as_int64(const boost::json::value& v, std::string_view key) {
  auto read = [](const boost::json::value& m) { return as_int64(m); };
  return member(v, key, kind::int64, read);
}

double as_double(const boost::json::value& v, std::string_view key) {
  auto read = [](const boost::json::value& m) { return as_double(m); };
  return member(v, key, kind::double_, read);
}

bool as_bool(const boost::json::value& v, std::string_view key) {
  auto read = [](const boost::json::value& m) { return as_bool(m); };
  return member(v, key, kind::bool_, read);
}

const boost::json::object& as_object(const boost::json::value& v, std::string_view key) {
  // The explicit reference return type matters: without it the lambda would return a copy of the
  // object, and this function a reference to a dead temporary.
  auto read = [](const boost::json::value& m) -> const boost::json::object& { return as_object(m); };
  return member(v, key, kind::object, read);
}

const boost::json::array& as_array(const boost::json::value& v, std::string_view key) {
  auto read = [](const boost::json::value& m) -> const boost::json::array& { return as_array(m); };
  return member(v, key, kind::array, read);
}

bool remove(boost::json::object& obj, std::string_view key) {
  auto it = obj.find(key);
  if (it == obj.end()) return false;
  // Closes the gap by shifting the later members, so pointers to them obtained earlier from find
  // must not be used afterwards.
  obj.stable_erase(it);
  return true;
}

}  // namespace Json
