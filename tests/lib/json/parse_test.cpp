/*
 * Feeds text to Json::parse and checks the result, mostly by writing the tree back with
 * Json::write, so these tests depend on the writer's number and escape forms too. Integers that
 * fit 64 bits have to stay exact, other numbers become the nearest double, and members keep their
 * order. The remaining tests cover the nesting limit and the position reported for bad text, which
 * ParseError carries as an offset, a line and a column.
 */
#include "lib/json/parse.hpp"

#include "lib/json/error.hpp"
#include "lib/json/lookup.hpp"
#include "lib/json/writer.hpp"

#include <gtest/gtest.h>
#include <boost/json/value.hpp>

#include <charconv>
#include <cstring>
#include <ostream>
#include <random>
#include <string>

namespace {

struct RoundTrip {
  const char* input;
  const char* want;
};

void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.input; }

class NumberRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(NumberRoundTrip, ParseThenWriteGivesTheNumberForm) {
  EXPECT_EQ(Json::write(Json::parse(GetParam().input)), GetParam().want);
}

// The number form is not the input's own: 1E2 is read as a double and comes back as 100.0.
// 18446744073709551616 is 2^64, one more than the largest unsigned 64-bit integer, so it becomes a
// double.
INSTANTIATE_TEST_SUITE_P(Table, NumberRoundTrip,
                         testing::Values(RoundTrip{"0", "0"}, RoundTrip{"-17", "-17"}, RoundTrip{"1.0", "1.0"},
                                         RoundTrip{"1.5", "1.5"}, RoundTrip{"0.1", "0.1"}, RoundTrip{"1E2", "100.0"},
                                         RoundTrip{"1e16", "1.0e+16"}, RoundTrip{"1e-5", "1.0e-5"},
                                         RoundTrip{"-0.0", "-0.0"},
                                         // 2^53 + 1 is not a double; as an integer it must survive.
                                         RoundTrip{"9007199254740993", "9007199254740993"},
                                         RoundTrip{"9223372036854775807", "9223372036854775807"},
                                         RoundTrip{"-9223372036854775808", "-9223372036854775808"},
                                         RoundTrip{"18446744073709551615", "18446744073709551615"},
                                         RoundTrip{"18446744073709551616", "1.8446744073709552e+19"},
                                         // Numbers Boost.JSON 1.81's own reader rounds to a neighbour.
                                         RoundTrip{"238.20188140736326", "238.20188140736326"},
                                         RoundTrip{"1.3927926388013963e-143", "1.3927926388013963e-143"}));

// Random bit patterns reach doubles of every magnitude, with a fixed seed so that a failure can be
// repeated.
TEST(Parse, ReadsEveryShortestDoubleBackExactly) {
  std::mt19937_64 random(20240611);
  for (int i = 0; i < 20000; ++i) {
    std::uint64_t bits = random();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    // Some patterns are NaN or infinity, which JSON cannot express.
    if (!std::isfinite(d)) continue;
    char text[64];
    // Without a precision to_chars writes the shortest text that reads back as the same double. It
    // adds no closing NUL, so the view below is cut by length.
    auto end = std::to_chars(text, text + sizeof text, d).ptr;
    boost::json::value v = Json::parse(std::string_view(text, end - text));
    // A whole value such as 3.0 is written as 3 and parsed as an integer; as_double turns it back.
    ASSERT_EQ(Json::as_double(v), d) << std::string_view(text, end - text);
  }
}

TEST(Parse, KeepsMemberOrderThroughAWrite) {
  const std::string text = R"({"z":1,"a":{"y":[3,2,1],"b":null},"m":"x","b":true})";
  EXPECT_EQ(Json::write(Json::parse(text)), text);
}

TEST(Parse, DecodesEscapesToUtf8) {
  boost::json::value v = Json::parse(R"(["caf\u00e9", "\ud83c\udf89", "tab\tquote\""])");
  EXPECT_EQ(Json::write(v), "[\"caf\xc3\xa9\",\"\xf0\x9f\x8e\x89\",\"tab\\tquote\\\"\"]");
}

// Filling the gap with the last member would be quicker but would give z, b, m. The second call
// finds nothing left to remove and returns false.
TEST(Parse, RemoveKeepsTheOrderOfTheOtherMembers) {
  boost::json::value v = Json::parse(R"({"z":1,"a":2,"m":3,"b":4})");
  EXPECT_TRUE(Json::remove(Json::as_object(v), "a"));
  EXPECT_FALSE(Json::remove(Json::as_object(v), "a"));
  EXPECT_EQ(Json::write(v), R"({"z":1,"m":3,"b":4})");
}

// A depth of 2 gives [[]], so the innermost array is empty.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(Parse, AcceptsNestingUpToTheLimit) {
  boost::json::value v = Json::parse(nested(Json::kMaxDepth));
  EXPECT_TRUE(v.is_array());
}

// The error has to come at the first bracket too many, whose offset counted from 0 equals
// kMaxDepth, however much text follows. A reader that went down a million levels by recursion
// could run out of stack.
TEST(Parse, RefusesDeeperNestingWithoutCrashing) {
  for (std::size_t depth : {Json::kMaxDepth + 1, std::size_t{1'000'000}}) {
    try {
      Json::parse(nested(depth));
      FAIL() << "accepted depth " << depth;
    } catch (const Json::ParseError& e) {
      EXPECT_NE(std::string(e.what()).find("nesting deeper than 4096 levels"), std::string::npos) << e.what();
      EXPECT_EQ(e.offset(), Json::kMaxDepth);
    }
  }
}

// Line and column both count from 1, so an empty text fails at 1, 1.
struct BadText {
  const char* label;
  const char* input;
  std::size_t line;
  std::size_t column;
};

void PrintTo(const BadText& c, std::ostream* os) { *os << c.label; }

class ParseErrorPosition : public testing::TestWithParam<BadText> {};

TEST_P(ParseErrorPosition, NamesWhereReadingStopped) {
  try {
    Json::parse(GetParam().input);
    FAIL() << "accepted " << GetParam().input;
  } catch (const Json::ParseError& e) {
    EXPECT_EQ(e.line(), GetParam().line) << e.what();
    EXPECT_EQ(e.column(), GetParam().column) << e.what();
    // The position must also stand in the message, for those who see only what().
    std::string want = "at line " + std::to_string(GetParam().line) + ", column " + std::to_string(GetParam().column);
    EXPECT_NE(std::string(e.what()).find(want), std::string::npos) << e.what();
  }
}

// The position is that of the first character that cannot be accepted: in {"a":1,} that is the
// brace in column 8, not the comma. An open string fails just past the end, in column 6 of a
// five-character text.
INSTANTIATE_TEST_SUITE_P(Table, ParseErrorPosition,
                         testing::Values(BadText{"empty", "", 1, 1}, BadText{"bad_token", "[1,\n 2,\n x]", 3, 2},
                                         BadText{"trailing_comma", R"({"a":1,})", 1, 8},
                                         BadText{"extra_data", "[1] 2", 1, 5},
                                         BadText{"missing_colon", "{\"a\" 1}", 1, 6},
                                         BadText{"open_string", "[\"abc", 1, 6}));

// Valid JSON with another kind at the top is a TypeError here and not a ParseError.
TEST(Parse, ObjectFormRefusesOtherKinds) {
  EXPECT_EQ(Json::parse_object(R"({"a":1})").size(), 1u);
  EXPECT_THROW(Json::parse_object("[1]"), Json::TypeError);
}

}  // namespace
