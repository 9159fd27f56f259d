/*
 * Encodes JSON objects with Quillon::Any::from_json and compares the bytes, written as
 * hexadecimal, with the expected wire form. The member key supplies the field number and the kind,
 * and the kind decides how the value is written. The varint writer is also tested alone. The error
 * tests check the exception type, its message and what is left in the output after a failure.
 */
#include "lib/quillon/any.hpp"

#include "lib/quillon/error.hpp"
#include "lib/quillon/var_long.hpp"
#include "tests/lib/quillon/hex.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <limits>
#include <string>
#include <vector>

namespace {

using QuillonTest::bytes_of;
using QuillonTest::hex_of;

// Each instantiation is an ordinary function, so a table row can name its expected error type
// through a function pointer. The cast also accepts types derived from T.
template <class T>
bool is_a(const Quillon::Error& e) {
  return dynamic_cast<const T*>(&e) != nullptr;
}

// The text goes through the Boost.JSON parser first, so whether a number is an integer or a double
// depends on how the row spells it.
std::string encode(std::string_view json) {
  std::string out;
  Quillon::Any::from_json(boost::json::parse(json), out);
  return out;
}

struct WriteCase {
  const char* json;
  const char* want_hex;
};

class QuillonWrite : public testing::TestWithParam<WriteCase> {};

TEST_P(QuillonWrite, GivesTheProtobufBytes) { EXPECT_EQ(hex_of(encode(GetParam().json)), GetParam().want_hex); }

// The kinds int32 and int64 are fixed-width, four and eight bytes with the lowest first, and are
// not varints. A varint puts seven bits in each byte: 300 is 2 times 128 plus 44, which gives ac
// 02. Blanks around a field number are ignored. The largest unsigned 64-bit number has the same
// bits as -1 and so the same ten bytes.
INSTANTIATE_TEST_SUITE_P(
    Examples, QuillonWrite,
    testing::Values(WriteCase{R"({"2:varint": 0})", "10 00"}, WriteCase{R"({"1:string": "ab"})", "0a 02 61 62"},
                    WriteCase{R"({"3:varint": -1})", "18 ff ff ff ff ff ff ff ff ff 01"},
                    WriteCase{R"({"1:int32": 1})", "0d 01 00 00 00"},
                    WriteCase{R"({"1:float64": 1.0})", "09 00 00 00 00 00 00 f0 3f"},
                    WriteCase{R"({"2:embedded": {"1:varint": 5}})", "12 02 08 05"},
                    WriteCase{R"({"2:base64": {"1:varint": 5}})", "12 04 43 41 55 3d"},
                    WriteCase{R"({"1:bytes": [1, 2]})", "0a 02 01 02"},
                    // Multi-part keys: the first part is the field, the last the type.
                    WriteCase{R"({"1:0:varint": 5, "2:7:x:string": ""})", "08 05 12 00"},
                    WriteCase{R"({" 4 :varint": 300})", "20 ac 02"},
                    // Floats are truncated toward zero; integers keep their low 32 bits in an int32.
                    WriteCase{R"({"1:varint": -2.9})", "08 fe ff ff ff ff ff ff ff ff 01"},
                    WriteCase{R"({"1:int32": 4294967297})", "0d 01 00 00 00"},
                    WriteCase{R"({"1:int32": -1.5})", "0d ff ff ff ff"},
                    WriteCase{R"({"1:int64": -2})", "09 fe ff ff ff ff ff ff ff"},
                    WriteCase{R"({"1:float32": 1})", "0d 00 00 80 3f"},
                    WriteCase{R"({"1:varint": 18446744073709551615})", "08 ff ff ff ff ff ff ff ff ff 01"},
                    // Repeated field numbers stay in member order.
                    WriteCase{R"({"1:0:varint": 1, "2:1:string": "x", "1:2:varint": 2})", "08 01 12 01 78 08 02"},
                    WriteCase{R"({"80226972:embedded": {}})", "e2 a9 85 b2 02 00"}, WriteCase{R"({})", ""}));

// Negative numbers are written as their 64-bit pattern, so they take ten bytes: nine groups of
// seven bits hold just 63.
TEST(QuillonVarLong, WritesLeastSignificantGroupFirst) {
  struct Case {
    std::int64_t value;
    const char* want_hex;
  };
  const std::vector<Case> cases = {
      {0, "00"},
      {1, "01"},
      {127, "7f"},
      {128, "80 01"},
      {300, "ac 02"},
      {std::numeric_limits<std::int64_t>::max(), "ff ff ff ff ff ff ff ff 7f"},
      {std::numeric_limits<std::int64_t>::min(), "80 80 80 80 80 80 80 80 80 01"},
      {-1, "ff ff ff ff ff ff ff ff ff 01"},
  };
  for (const Case& c : cases) {
    // The leading x shows that to_io appends. Were it overwritten, cutting off the first character
    // would lose a byte of the number.
    std::string out = "x";
    Quillon::VarLong::to_io(out, c.value);
    EXPECT_EQ(hex_of(out.substr(1)), c.want_hex) << c.value;
  }
}

// A key without a colon is its own first and last part, so 7 fails as an unknown kind. Bytes must
// be integers from 0 to 255, and even 2.0 is refused for being a double. The field number
// 2305843009213693952 is 2 to the power 61, and the three-bit shift for the wire type carries it
// past 64 bits.
TEST(QuillonWriteErrors, NameWhatIsWrong) {
  struct Case {
    const char* json;
    bool (*is_kind)(const Quillon::Error&);
    const char* want;
  };
  const std::vector<Case> cases = {
      {R"([1, 2])", is_a<Quillon::ArgumentError>, "Invalid value [1,2]"},
      {R"({"1:foo": 1})", is_a<Quillon::MissingKey>, R"(Missing hash key: "foo")"},
      {R"({"x:varint": 1})", is_a<Quillon::ArgumentError>, R"(Invalid Int64: "x")"},
      {R"({"1.5:varint": 1})", is_a<Quillon::ArgumentError>, R"(Invalid Int64: "1.5")"},
      {R"({"99999999999999999999:varint": 1})", is_a<Quillon::ArgumentError>,
       R"(Invalid Int64: "99999999999999999999")"},
      {R"({"7": 1})", is_a<Quillon::MissingKey>, R"(Missing hash key: "7")"},
      {R"({"1:string": 5})", is_a<Quillon::TypeError>, R"(Expected string for "1:string", not int64)"},
      {R"({"1:varint": "5"})", is_a<Quillon::TypeError>, R"(Expected number for "1:varint", not string)"},
      {R"({"1:embedded": "x"})", is_a<Quillon::TypeError>, R"(Expected object for "1:embedded", not string)"},
      {R"({"1:bytes": [1, 2.0]})", is_a<Quillon::TypeError>, R"(Expected integer for "1:bytes", not double)"},
      {R"({"1:bytes": [1, 256]})", is_a<Quillon::OverflowError>, "Arithmetic overflow"},
      {R"({"1:bytes": [-1]})", is_a<Quillon::OverflowError>, "Arithmetic overflow"},
      {R"({"1:varint": 1e30})", is_a<Quillon::OverflowError>, "Arithmetic overflow"},
      {R"({"1:float32": 1e300})", is_a<Quillon::OverflowError>, "Arithmetic overflow"},
      {R"({"2305843009213693952:varint": 1})", is_a<Quillon::OverflowError>, "Arithmetic overflow"},
  };
  for (const Case& c : cases) {
    try {
      encode(c.json);
      // Without this line a row that throws nothing would pass unnoticed.
      ADD_FAILURE() << "no error for " << c.json;
    } catch (const Quillon::Error& e) {
      EXPECT_TRUE(c.is_kind(e)) << c.json << ": " << e.what();
      EXPECT_STREQ(e.what(), c.want) << c.json;
    }
  }
}

// The nested 1:varint is valid, yet nothing of it may remain once its sibling fails, not even the
// key of field 2. The ff stands for bytes the caller already had in the output.
TEST(QuillonWriteErrors, KeepEarlierMembersAndNothingOfTheFailingOne) {
  std::string out = bytes_of("ff");
  EXPECT_THROW(Quillon::Any::from_json(
                   boost::json::parse(R"({"1:varint": 5, "2:embedded": {"1:varint": 6, "3:nope": 0}})"), out),
               Quillon::MissingKey);
  EXPECT_EQ(hex_of(out), "ff 08 05");
}

TEST(QuillonWriteErrors, RefuseObjectsNestedPastTheLimit) {
  auto nest = [](int levels) {
    boost::json::value v = boost::json::object{{"1:varint", 1}};
    // Builds from the inside out: each round makes the previous object the sole member of a new
    // one, so levels counts the wrappers around the innermost object.
    for (int i = 0; i < levels; ++i) v = boost::json::object{{"1:embedded", v}};
    return v;
  };
  std::string out;
  // The writer accepts 32 nested levels, the same depth that from_io reads.
  EXPECT_NO_THROW(Quillon::Any::from_json(nest(32), out));
  out.clear();
  EXPECT_THROW(Quillon::Any::from_json(nest(33), out), Quillon::DepthError);
}

}  // namespace
