#pragma once
// The protobuf tagged-map codec.
//
// A tagged map names each field of a protobuf message by a key made of the field number and
// the kind of its value, so messages are written and read without a schema:
//
//   writing  a JSON object {"2:embedded": {"1:varint": 5}, "3:string": "ab"}, members in
//            order; the first part of a key is the field number, the last part its type name
//            (a key may have parts between: "1:0:varint" writes field 1 as a varint);
//   reading  a TaggedMap whose keys are "field:position:type" ("2:0:embedded"), the position
//            counting the fields of the message from 0 in wire order, so repeated fields keep
//            all their values. The reader guesses the type of every length-delimited field:
//            text that decodes as Base64 of a message is "base64", other text "string", other
//            bytes that parse as a message "embedded", the rest "bytes".
//
// A decoded map goes back to bytes through cast_json and from_json. Type names and their wire
// types are listed in wire_types.hpp; Base64 and the token form in base64.hpp and token.hpp.
#include "lib/quillon/tagged_map.hpp"

#include <boost/json/fwd.hpp>

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Quillon {

using Bytes = std::vector<std::uint8_t>;

// One decoded value: a tagged map ("embedded", "base64"), an integer ("varint"), a float
// ("float32", "float64"), a text ("string") or raw bytes ("bytes").
class Any {
 public:
  // The protobuf wire types the codec knows.
  enum class Tag : std::uint8_t { VarInt = 0, Bit64 = 1, LengthDelimited = 2, Bit32 = 5 };

  using Value = std::variant<TaggedMap, std::int64_t, double, std::string, Bytes>;

  // An empty map.
  Any();
  Any(TaggedMap map);
  // Unsigned values above the signed range keep their bit pattern, as a varint does.
  template <std::integral I>
  requires(!std::same_as<I, bool>) Any(I number) : value_(static_cast<std::int64_t>(number)) {}
  Any(double number);
  Any(std::string text);
  Any(std::string_view text);
  Any(const char* text);
  Any(Bytes bytes);

  // The value under `key` of a map. MissingKey when absent; TypeError when this is no map:
  // Expected Hash for #[](key : String), not Int64
  const Any& operator[](std::string_view key) const;

  // The value under `key` of a map, or nullptr when absent. TypeError when this is no map.
  const Any* find(std::string_view key) const;
  Any* find(std::string_view key);

  bool is_map() const;
  bool is_int64() const;
  bool is_double() const;
  bool is_string() const;
  bool is_bytes() const;

  // The value as one kind; TypeError when it holds another.
  const TaggedMap& as_map() const;
  TaggedMap& as_map();
  std::int64_t as_int64() const;
  double as_double() const;
  const std::string& as_string() const;
  const Bytes& as_bytes() const;

  // "Hash", "Int64", "Float64", "String" or "Bytes".
  std::string_view kind_name() const;

  const Value& value() const { return value_; }

  // Appends the protobuf encoding of a tagged map held as a JSON object to `out`.
  // Throws ArgumentError for a value that is no object or a field number that is no integer,
  // MissingKey for an unknown type name, TypeError for a member value of the wrong kind,
  // OverflowError for a number that does not fit, DepthError for objects nested deeper than
  // kMaxDepth. Members before the failing one stay in `out`; nothing of the failing one does.
  static void from_json(const boost::json::value& tagged_map, std::string& out);

  // Decodes a protobuf message into a map. Bytes that end inside a field's key end the
  // message quietly. Any other damage (DecodeError, OverflowError, DepthError) is thrown, or
  // with `ignore_errors` ends reading and returns the fields decoded before it.
  static Any from_io(std::string_view bytes, bool ignore_errors);

  // The JSON form that from_json takes: a map becomes an object with the same keys in the
  // same order, an integer a JSON integer, a float a JSON double, a text a string, bytes an
  // array of integers.
  static boost::json::value cast_json(const Any& value);

  friend bool operator==(const Any& a, const Any& b) { return a.value_ == b.value_; }

 private:
  Value value_;
};

}  // namespace Quillon
