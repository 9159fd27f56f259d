// Any::from_json: tagged maps held as JSON objects to protobuf bytes.
#include "lib/quillon/any.hpp"

#include "lib/quillon/base64.hpp"
#include "lib/quillon/error.hpp"
#include "lib/quillon/limits.hpp"
#include "lib/quillon/var_long.hpp"
#include "lib/quillon/wire_types.hpp"

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>

namespace Quillon {

namespace {

std::string kind_of(const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::null: return "null";
    case boost::json::kind::bool_: return "bool";
    case boost::json::kind::int64: return "int64";
    case boost::json::kind::uint64: return "uint64";
    case boost::json::kind::double_: return "double";
    case boost::json::kind::string: return "string";
    case boost::json::kind::array: return "array";
    case boost::json::kind::object: return "object";
  }
  return "unknown";
}

// Being [[noreturn]], it can end to_int64 and to_double, which have no return after it.
[[noreturn]] void wrong_kind(std::string_view key, std::string_view expected, const boost::json::value& value) {
  throw TypeError("Expected " + std::string(expected) + " for \"" + std::string(key) + "\", not " + kind_of(value));
}

// A decimal 64-bit integer with optional sign and blanks around it.
std::int64_t parse_field_number(std::string_view text) {
  // Only this view is trimmed; text stays whole so that the error message can quote it as given.
  std::string_view digits = text;
  while (!digits.empty() && std::isspace(static_cast<unsigned char>(digits.front()))) {
    digits.remove_prefix(1);
  }
  while (!digits.empty() && std::isspace(static_cast<unsigned char>(digits.back()))) {
    digits.remove_suffix(1);
  }
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  auto invalid = [&] { return ArgumentError("Invalid Int64: \"" + std::string(text) + "\""); };
  if (digits.empty()) throw invalid();
  // Accumulated negatively so that the most negative value fits.
  std::int64_t value = 0;
  // "-12" goes 0, -1, -12. Every step is checked for overflow, and a blank or a second sign
  // between digits is refused like any other character.
  for (char c : digits) {
    if (c < '0' || c > '9') throw invalid();
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_sub_overflow(value, c - '0', &value)) {
      throw invalid();
    }
  }
  // Restores the sign. "9223372036854775808" gets this far as the most negative value, whose
  // negation overflows, so it is refused, while the same digits with "-" are valid.
  if (!negative && __builtin_mul_overflow(value, -1, &value)) throw invalid();
  return value;
}

std::int64_t truncate(double number) {
  // 2^63 is exactly representable; anything at or above it (or NaN) does not fit.
  constexpr double kLimit = 9223372036854775808.0;
  // Written as a negated range test because every comparison with NaN is false, which sends NaN
  // into the error as well. The cast below is undefined for values outside the range.
  if (!(number >= -kLimit && number < kLimit)) {
    throw OverflowError("Arithmetic overflow");
  }
  // The fraction is cut off toward zero: 2.9 gives 2 and -2.9 gives -2.
  return static_cast<std::int64_t>(number);
}

std::int64_t to_int64(std::string_view key, const boost::json::value& value) {
  if (const auto* n = value.if_int64()) return *n;
  // Values above the signed range wrap to negative numbers with the same 64 bits, as Any's integer
  // constructor does.
  if (const auto* n = value.if_uint64()) return static_cast<std::int64_t>(*n);
  if (const auto* n = value.if_double()) return truncate(*n);
  wrong_kind(key, "number", value);
}

// Integers beyond 2^53 may be rounded to the nearest double, since not all of them have an exact
// one.
double to_double(std::string_view key, const boost::json::value& value) {
  if (const auto* n = value.if_int64()) return static_cast<double>(*n);
  if (const auto* n = value.if_uint64()) return static_cast<double>(*n);
  if (const auto* n = value.if_double()) return *n;
  wrong_kind(key, "number", value);
}

// Lowest byte first, the order in which the reader gathers them: 0x3f800000 goes out as 00 00 80
// 3f. T must be unsigned so that the shift brings in zeros.
template <class T>
void write_little_endian(std::string& out, T value) {
  static_assert(std::is_unsigned_v<T>);
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    out.push_back(static_cast<char>(value >> (8 * i) & 0xff));
  }
}

void write_length_delimited(std::string& out, std::string_view bytes) {
  VarLong::to_io(out, static_cast<std::int64_t>(bytes.size()));
  out.append(bytes);
}

// Declared ahead because the functions call each other in a ring: write_message, write_member,
// write_nested and back.
void write_message(const boost::json::value& value, std::string& out, int depth);

void write_nested(std::string_view key, const boost::json::value& value, std::string& out, int depth, bool as_base64) {
  if (!value.is_object()) wrong_kind(key, "object", value);
  if (depth + 1 > kMaxDepth) throw DepthError();
  // The length goes before the content and is unknown until the content is complete, so the nested
  // message is built in a string of its own. For Base64 it is the length of the encoded text that
  // counts.
  std::string nested;
  write_message(value, nested, depth + 1);
  write_length_delimited(out, as_base64 ? base64_url_encode(nested) : nested);
}

void write_bytes(std::string_view key, const boost::json::value& value, std::string& out) {
  const auto* array = value.if_array();
  if (array == nullptr) wrong_kind(key, "array", value);
  std::string bytes;
  bytes.reserve(array->size());
  for (const boost::json::value& element : *array) {
    std::int64_t byte = 0;
    if (const auto* n = element.if_int64()) {
      byte = *n;
    } else if (const auto* u = element.if_uint64()) {
      // Anything above 255 becomes 256, just enough to fail the range check below.
      byte = *u > 255 ? 256 : static_cast<std::int64_t>(*u);
    } else {
      wrong_kind(key, "integer", element);
    }
    if (byte < 0 || byte > 255) throw OverflowError("Arithmetic overflow");
    bytes.push_back(static_cast<char>(byte));
  }
  write_length_delimited(out, bytes);
}

// "1:0:varint" gives the field "1" and the type "varint"; the middle part is ignored. A key
// without a colon serves as both parts, so "varint" alone fails as a field number.
void write_member(std::string_view key, const boost::json::value& value, std::string& out, int depth) {
  std::string_view first = key.substr(0, key.find(':'));
  std::string_view type_name = key.substr(key.rfind(':') + 1);
  std::int64_t field = parse_field_number(first);
  const TypeName* type = find_type_name(type_name);
  if (type == nullptr) throw MissingKey(type_name);
  std::int64_t tag = 0;
  // The field number moves up three bits to make room for the wire type: field 2 with wire type 2
  // gives 2 * 8 + 2 = 18.
  if (__builtin_mul_overflow(field, 8, &tag) ||
      __builtin_add_overflow(tag, static_cast<std::int64_t>(type->wire_type), &tag)) {
    throw OverflowError("Arithmetic overflow");
  }
  // Goes out before the value has been checked. When the value then proves to be of the wrong
  // kind, write_message takes these bytes away again.
  VarLong::to_io(out, tag);

  if (type_name == "varint") {
    VarLong::to_io(out, to_int64(key, value));
  } else if (type_name == "int32") {
    // The cast to unsigned keeps the two's complement bits, so -1 is written as four ff bytes.
    write_little_endian(out, static_cast<std::uint32_t>(to_int64(key, value)));
  } else if (type_name == "int64") {
    write_little_endian(out, static_cast<std::uint64_t>(to_int64(key, value)));
  } else if (type_name == "float32") {
    double number = to_double(key, value);
    // A finite number beyond the float range is refused before the cast below. Infinities and NaN
    // have a float form and pass.
    if (std::isfinite(number) && std::fabs(number) > std::numeric_limits<float>::max()) {
      throw OverflowError("Arithmetic overflow");
    }
    std::uint32_t bits = 0;
    auto single = static_cast<float>(number);
    std::memcpy(&bits, &single, sizeof bits);
    write_little_endian(out, bits);
  } else if (type_name == "float64") {
    double number = to_double(key, value);
    std::uint64_t bits = 0;
    std::memcpy(&bits, &number, sizeof bits);
    write_little_endian(out, bits);
  } else if (type_name == "string") {
    const auto* text = value.if_string();
    if (text == nullptr) wrong_kind(key, "string", value);
    write_length_delimited(out, std::string_view(*text));
  } else if (type_name == "embedded" || type_name == "base64") {
    write_nested(key, value, out, depth, type_name == "base64");
  } else {
    // Reached by any name that find_type_name knows and no branch above handles; the value must be
    // an array of byte values.
    write_bytes(key, value, out);
  }
}

void write_message(const boost::json::value& value, std::string& out, int depth) {
  const auto* object = value.if_object();
  // Only the outermost value can fail here, since write_nested has already made sure of an object
  // and reports the key otherwise.
  if (object == nullptr) throw ArgumentError("Invalid value " + boost::json::serialize(value));
  for (const auto& member : *object) {
    // Marks where this member begins. On any exception the output is cut back to it, dropping a
    // tag or length already written while keeping the earlier members. Shrinking a string needs no
    // allocation, so the original exception is the one that goes on.
    std::size_t start = out.size();
    try {
      write_member(member.key(), member.value(), out, depth);
    } catch (...) {
      out.resize(start);
      throw;
    }
  }
}

}  // namespace

// Depth starts at 0 as it does in from_io, and both compare with kMaxDepth in the same way, so a
// map that could be read is not too deep to be written.
void Any::from_json(const boost::json::value& tagged_map, std::string& out) { write_message(tagged_map, out, 0); }

}  // namespace Quillon
