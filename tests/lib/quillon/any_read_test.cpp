/*
 * Feeds wire bytes, written as hexadecimal, to Quillon::Any::from_io and compares the result as
 * JSON. The wire format does not say what a length-delimited field holds, so the tables pin down
 * which kind is guessed and the key it is stored under. Malformed input is read twice: strict
 * reading must throw, and lenient reading must return the fields before the damage. Further tests
 * cover the size and depth limits and writing decoded messages back.
 */
#include "lib/quillon/any.hpp"

#include "lib/quillon/error.hpp"
#include "tests/lib/quillon/hex.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <string>
#include <vector>

namespace {

using QuillonTest::bytes_of;
using QuillonTest::hex_of;

std::string decoded_json(std::string_view bytes, bool ignore_errors) {
  return boost::json::serialize(Quillon::Any::cast_json(Quillon::Any::from_io(bytes, ignore_errors)));
}

// Parsing and serializing evens out spacing, escapes and number forms in the expectation.
// Boost.JSON keeps members in insertion order, so comparing the texts still checks field order.
std::string normal(std::string_view json) { return boost::json::serialize(boost::json::parse(json)); }

// Reading is strict here, so damaged input throws instead of giving a shortened copy.
std::string reencode(std::string_view bytes) {
  std::string out;
  Quillon::Any::from_json(Quillon::Any::cast_json(Quillon::Any::from_io(bytes, false)), out);
  return out;
}

struct ReadCase {
  const char* hex;
  const char* want_json;
};

class QuillonRead : public testing::TestWithParam<ReadCase> {};

// A key is field number, position in its message counted from 0 across all fields, and kind. The
// fourth field of a message, having number 1, is therefore 1:3:varint.
TEST_P(QuillonRead, GuessesTheKindOfEveryField) {
  std::string bytes = bytes_of(GetParam().hex);
  EXPECT_EQ(decoded_json(bytes, false), normal(GetParam().want_json));
}

// A wire key is the field number shifted left by three plus the wire type: 08 is field 1 with type
// 0, and 12 is field 2 with type 2. Text that is also Base64 of a readable message is reported as
// base64, not string. An empty value is a string, although no bytes at all would also make an
// empty message.
INSTANTIATE_TEST_SUITE_P(
    Examples, QuillonRead,
    testing::Values(ReadCase{"", "{}"}, ReadCase{"08 05", R"({"1:0:varint": 5})"},
                    ReadCase{"12 02 08 05", R"({"2:0:embedded": {"1:0:varint": 5}})"},
                    // "ab" read as Base64 is the byte 0x69: a key of wire type 1 with nothing after it.
                    ReadCase{"0a 02 61 62", R"({"1:0:string": "ab"})"},
                    ReadCase{"12 04 43 41 55 3d", R"({"2:0:base64": {"1:0:varint": 5}})"},
                    // Unpadded, standard alphabet, and form-encoded once or twice all read as Base64.
                    ReadCase{"12 03 43 41 55", R"({"2:0:base64": {"1:0:varint": 5}})"},
                    ReadCase{"12 06 43 41 55 25 33 44", R"({"2:0:base64": {"1:0:varint": 5}})"},
                    ReadCase{"12 08 43 41 55 25 32 35 33 44", R"({"2:0:base64": {"1:0:varint": 5}})"},
                    ReadCase{"0a 01 3d", R"({"1:0:base64": {}})"}, ReadCase{"0a 00", R"({"1:0:string": ""})"},
                    ReadCase{"0a 02 ff 00", R"({"1:0:bytes": [255, 0]})"},
                    // Text keeps tab, line feed and DEL; other control characters make it bytes.
                    ReadCase{"0a 03 61 09 7f", R"({"1:0:string": "a\t\u007f"})"},
                    ReadCase{"0a 02 c3 a9", R"({"1:0:string": "\u00e9"})"},
                    ReadCase{"0a 02 61 01", R"({"1:0:bytes": [97, 1]})"},
                    ReadCase{"08 ff ff ff ff ff ff ff ff ff 01", R"({"1:0:varint": -1})"},
                    ReadCase{"0d 00 00 80 3f", R"({"1:0:float32": 1.0})"},
                    ReadCase{"09 00 00 00 00 00 00 f0 3f", R"({"1:0:float64": 1.0})"},
                    ReadCase{"08 01 08 02 12 01 78 08 03",
                             R"({"1:0:varint": 1, "1:1:varint": 2, "2:2:string": "x", "1:3:varint": 3})"},
                    ReadCase{"e2 a9 85 b2 02 02 08 05", R"({"80226972:0:embedded": {"1:0:varint": 5}})"}));

// Both e2 and a9 carry the continuation bit, so the key never completes. That ends the message
// even in strict mode, while a value cut short is an error.
TEST(QuillonRead, AKeyCutShortEndsTheMessageQuietly) {
  for (bool ignore_errors : {false, true}) {
    EXPECT_EQ(decoded_json(bytes_of("08 05 e2 a9"), ignore_errors), normal(R"({"1:0:varint": 5})"));
  }
  // Inside a nested message too: a lone continuation byte is an empty message.
  EXPECT_EQ(decoded_json(bytes_of("0a 01 80"), false), normal(R"({"1:0:embedded": {}})"));
}

struct DamageCase {
  const char* hex;
  const char* message;
  // What reading with ignore_errors must still return. Each row begins with the intact field 08
  // 05, so there is something to keep.
  const char* lenient_json;
};

class QuillonDamaged : public testing::TestWithParam<DamageCase> {};

TEST_P(QuillonDamaged, FailsStrictlyAndKeepsTheFieldsBeforeWhenLenient) {
  std::string bytes = bytes_of(GetParam().hex);
  try {
    Quillon::Any::from_io(bytes, false);
    // ADD_FAILURE does not leave the test, so the lenient reading below is checked even when the
    // strict one fails to throw.
    ADD_FAILURE() << "no error for " << GetParam().hex;
  } catch (const Quillon::Error& e) {
    EXPECT_STREQ(e.what(), GetParam().message);
  }
  EXPECT_EQ(decoded_json(bytes, true), normal(GetParam().lenient_json));
}

// The length 81 80 80 02 is 4194305, and it fails as an invalid size though no data follows, so
// the limit is tested before the remaining bytes. The key 80 80 80 80 80 01 is 2 to the power 35;
// without its three type bits the field number is 2 to the power 32, which is out of range. A
// varint of eleven bytes is refused both as a key and as a value.
INSTANTIATE_TEST_SUITE_P(
    Malformed, QuillonDamaged,
    testing::Values(DamageCase{"08 05 10", "End of file reached", R"({"1:0:varint": 5})"},
                    DamageCase{"08 05 10 ff ff", "End of file reached", R"({"1:0:varint": 5})"},
                    DamageCase{"08 05 09 00 00", "End of file reached", R"({"1:0:varint": 5})"},
                    DamageCase{"08 05 0d 00", "End of file reached", R"({"1:0:varint": 5})"},
                    DamageCase{"08 05 12 05 01 02", "End of file reached", R"({"1:0:varint": 5})"},
                    // A count past the remaining bytes, as large as a varint allows.
                    DamageCase{"08 05 12 ff ff ff ff ff ff ff ff ff 01", "Invalid size", R"({"1:0:varint": 5})"},
                    DamageCase{"08 05 12 81 80 80 02", "Invalid size", R"({"1:0:varint": 5})"},
                    DamageCase{"08 05 0b", "Invalid type 3", R"({"1:0:varint": 5})"},
                    DamageCase{"08 05 0c", "Invalid type 4", R"({"1:0:varint": 5})"},
                    DamageCase{"08 05 0e 00", "Invalid type 6", R"({"1:0:varint": 5})"},
                    DamageCase{"08 05 0f", "Invalid type 7", R"({"1:0:varint": 5})"},
                    DamageCase{"08 05 10 80 80 80 80 80 80 80 80 80 80 01", "Invalid varint", R"({"1:0:varint": 5})"},
                    DamageCase{"08 05 80 80 80 80 80 80 80 80 80 80 01", "Invalid varint", R"({"1:0:varint": 5})"},
                    DamageCase{"08 05 80 80 80 80 80 01", "Field number out of range", R"({"1:0:varint": 5})"}));

// The length bytes 80 80 80 02 stand for 2 times 2097152, which is 4194304. The filler 01 is a
// control character, so the value cannot pass for text and is kept as bytes.
TEST(QuillonRead, ALengthAtTheLimitIsReadAndOneMoreIsRefused) {
  std::string at_limit = bytes_of("0a 80 80 80 02") + std::string(4194304, '\x01');
  Quillon::Any read = Quillon::Any::from_io(at_limit, false);
  EXPECT_EQ(read["1:0:bytes"].as_bytes().size(), 4194304u);

  // All the announced bytes are present, so the refusal comes from the limit and not from missing
  // data.
  std::string over = bytes_of("08 05 0a 81 80 80 02") + std::string(4194305, '\x01');
  EXPECT_THROW(Quillon::Any::from_io(over, false), Quillon::DecodeError);
  EXPECT_EQ(decoded_json(over, true), normal(R"({"1:0:varint": 5})"));
}

// Wraps `inner` in `levels` embedded messages of field 1.
std::string nested(int levels, std::string inner) {
  for (int i = 0; i < levels; ++i) {
    std::string wrapped = bytes_of("0a");
    std::size_t size = inner.size();
    // Writes the length as a varint, low seven bits first, with the high bit set while more
    // follow: 200 becomes c8 01.
    while (size >= 0x80) {
      wrapped += static_cast<char>((size & 0x7f) | 0x80);
      size >>= 7;
    }
    wrapped += static_cast<char>(size);
    inner.insert(0, wrapped);
  }
  return inner;
}

// Field 1 may be nested 32 deep. One level more throws DepthError instead of falling back to
// bytes, and lenient reading then drops the whole outermost field, not just its innermost part.
TEST(QuillonRead, RefusesMessagesNestedPastTheLimit) {
  std::string deepest = bytes_of("10 01");
  Quillon::Any ok = Quillon::Any::from_io(nested(32, deepest), false);
  const Quillon::Any* at = &ok;
  // A pointer steps down the tree without copying subtrees; it points into ok, which has to
  // outlive it.
  for (int i = 0; i < 32; ++i) at = &(*at)["1:0:embedded"];
  EXPECT_EQ((*at)["2:0:varint"].as_int64(), 1);

  std::string too_deep = bytes_of("08 07") + nested(33, deepest);
  EXPECT_THROW(Quillon::Any::from_io(too_deep, false), Quillon::DepthError);
  EXPECT_EQ(decoded_json(too_deep, true), normal(R"({"1:0:varint": 7})"));
}

TEST(QuillonRead, ManyNestedFieldsAreReadOnce) {
  // Thousands of small nested fields must decode without blowing up time or stack.
  std::string many;
  for (int i = 0; i < 20000; ++i) many += nested(3, bytes_of("08 01"));
  Quillon::Any read = Quillon::Any::from_io(many, false);
  EXPECT_EQ(read.as_map().size(), 20000u);
  // Positions run on across the outer message, so the last of 20000 fields has 19999, and they
  // start again at 0 inside each nested one.
  EXPECT_EQ(read["1:19999:embedded"]["1:0:embedded"]["1:0:embedded"]["1:0:varint"].as_int64(), 1);
}

class QuillonRoundTrip : public testing::TestWithParam<const char*> {};

TEST_P(QuillonRoundTrip, WritesBackTheSameBytes) {
  std::string bytes = bytes_of(GetParam());
  EXPECT_EQ(hex_of(reencode(bytes)), hex_of(bytes));
}

// The row 0d 00 00 c0 7f holds a float NaN. It survives because reencode hands over the JSON value
// itself and never turns it into text.
INSTANTIATE_TEST_SUITE_P(Examples, QuillonRoundTrip,
                         testing::Values("08 05", "18 ff ff ff ff ff ff ff ff ff 01", "0d 00 00 c0 7f",
                                         "09 18 2d 44 54 fb 21 09 40", "0a 02 61 62", "12 02 08 05", "0a 02 ff 00",
                                         "0a 00", "12 04 43 41 55 3d", "08 01 12 01 78 08 02 12 06 0a 04 43 41 55 3d",
                                         "e2 a9 85 b2 02 08 12 02 61 62 1a 02 08 05"));

// The varint 85 00 is 5 followed by an empty group, and writing it again gives the shortest form,
// 05. Base64 text comes back with plain padding whether it arrived unpadded or with %3D.
TEST(QuillonRoundTrip, NormalisesBase64TextAndLongVarints) {
  EXPECT_EQ(hex_of(reencode(bytes_of("12 03 43 41 55"))), "12 04 43 41 55 3d");
  EXPECT_EQ(hex_of(reencode(bytes_of("12 06 43 41 55 25 33 44"))), "12 04 43 41 55 3d");
  EXPECT_EQ(hex_of(reencode(bytes_of("08 85 00"))), "08 05");
}

}  // namespace
