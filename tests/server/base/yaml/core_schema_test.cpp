/*
 * Checks how the text of a YAML scalar is given a kind and turned into a number. Two tables pass
 * bare strings to classify_plain and parse_int, and a further test does the same with parse_float,
 * so these need no document. The last test parses a small list and asks classify about its nodes,
 * because quotes and tags exist on a node but not in a bare string.
 */
#include "server/base/yaml/core_schema.hpp"

#include "server/base/yaml/document.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using Pavona::Yaml::ScalarKind;

struct KindCase {
  std::string text;
  ScalarKind want;
};

class PlainScalarKind : public testing::TestWithParam<KindCase> {};

TEST_P(PlainScalarKind, FollowsTheCoreSchema) {
  EXPECT_EQ(Pavona::Yaml::classify_plain(GetParam().text), GetParam().want) << GetParam().text;
}

// Letter case counts: null, Null and NULL are nulls, while nUll is a string. The kind follows the
// form and not the range, so the long run of nines is still Int. A prefix without digits (0x) or
// an exponent without digits (1e) falls back to String, as does a date with a one-digit month.
INSTANTIATE_TEST_SUITE_P(
    Texts, PlainScalarKind,
    testing::Values(
        KindCase{"", ScalarKind::Null}, KindCase{"~", ScalarKind::Null}, KindCase{"null", ScalarKind::Null},
        KindCase{"Null", ScalarKind::Null}, KindCase{"NULL", ScalarKind::Null}, KindCase{"nUll", ScalarKind::String},
        KindCase{"true", ScalarKind::Bool}, KindCase{"True", ScalarKind::Bool}, KindCase{"TRUE", ScalarKind::Bool},
        KindCase{"yes", ScalarKind::Bool}, KindCase{"On", ScalarKind::Bool}, KindCase{"OFF", ScalarKind::Bool},
        KindCase{"no", ScalarKind::Bool}, KindCase{"tRUE", ScalarKind::String}, KindCase{"y", ScalarKind::String},
        KindCase{"12", ScalarKind::Int}, KindCase{"-12", ScalarKind::Int}, KindCase{"+1_000", ScalarKind::Int},
        KindCase{"0x1F", ScalarKind::Int}, KindCase{"0o17", ScalarKind::Int}, KindCase{"0b101", ScalarKind::Int},
        KindCase{"0x", ScalarKind::String}, KindCase{"99999999999999999999999", ScalarKind::Int},
        KindCase{"1.5", ScalarKind::Float}, KindCase{".5", ScalarKind::Float}, KindCase{"1.", ScalarKind::Float},
        KindCase{"-2.5e3", ScalarKind::Float}, KindCase{"1e5", ScalarKind::Float}, KindCase{".inf", ScalarKind::Float},
        KindCase{"-.Inf", ScalarKind::Float}, KindCase{".NaN", ScalarKind::Float},
        KindCase{"0.0.0.0", ScalarKind::String}, KindCase{"1e", ScalarKind::String},
        KindCase{"2001-12-14", ScalarKind::Timestamp}, KindCase{"2001-12-14t21:59:43.10-05:00", ScalarKind::Timestamp},
        KindCase{"2001-12-14 21:59:43.10 -5", ScalarKind::Timestamp},
        KindCase{"2001-12-14 21:59:43Z", ScalarKind::Timestamp}, KindCase{"2001-1-14", ScalarKind::String},
        KindCase{"STDOUT", ScalarKind::String}, KindCase{"1h30m", ScalarKind::String}));

struct IntCase {
  std::string text;
  // Empty when parse_int must refuse the text.
  std::optional<std::int64_t> want;
};

class IntegerText : public testing::TestWithParam<IntCase> {};

TEST_P(IntegerText, ReadsSignsSeparatorsAndPrefixes) {
  EXPECT_EQ(Pavona::Yaml::parse_int(GetParam().text), GetParam().want) << GetParam().text;
}

// A leading zero does not mean octal: 0777 reads as 777, while 0o777 is 7*64 + 7*8 + 7 = 511. The
// two longest accepted rows are the ends of the 64-bit range, and one past the upper end gives no
// value instead of wrapping around.
INSTANTIATE_TEST_SUITE_P(Texts, IntegerText,
                         testing::Values(IntCase{"0", 0}, IntCase{"-17", -17}, IntCase{"+17", 17},
                                         IntCase{"1_000_000", 1000000}, IntCase{"0x1f", 31}, IntCase{"-0x10", -16},
                                         IntCase{"0o777", 511}, IntCase{"0b1010", 10}, IntCase{"0777", 777},
                                         IntCase{"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
                                         IntCase{"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
                                         IntCase{"9223372036854775808", std::nullopt}, IntCase{"_1", std::nullopt},
                                         IntCase{"0o8", std::nullopt}, IntCase{"0X1F", std::nullopt},
                                         IntCase{"1.0", std::nullopt}, IntCase{"", std::nullopt},
                                         IntCase{"-", std::nullopt}));

TEST(FloatText, ReadsDecimalExponentAndSpecialForms) {
  EXPECT_EQ(Pavona::Yaml::parse_float("1.25"), 1.25);
  EXPECT_EQ(Pavona::Yaml::parse_float("+.5"), 0.5);
  EXPECT_EQ(Pavona::Yaml::parse_float("1."), 1.0);
  EXPECT_EQ(Pavona::Yaml::parse_float("-2.5e3"), -2500.0);
  // Too large an exponent gives infinity and still counts as read, unlike parse_int, which yields
  // nothing out of range.
  EXPECT_EQ(Pavona::Yaml::parse_float("1e400"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(Pavona::Yaml::parse_float("-.inf"), -std::numeric_limits<double>::infinity());
  // NaN compares unequal even to itself, so EXPECT_EQ could not check it.
  EXPECT_TRUE(std::isnan(*Pavona::Yaml::parse_float(".nan")));
  EXPECT_FALSE(Pavona::Yaml::parse_float("."));
  EXPECT_FALSE(Pavona::Yaml::parse_float("1.5x"));
}

TEST(ScalarNodeKind, QuotingAndTagsDecide) {
  const auto doc = Pavona::Yaml::parse(
      "- true\n- 'true'\n- \"12\"\n- !!str 12\n- !!int \"12\"\n- !!float 1\n- |\n  x\n"
      "- ~\n- !!null ''\n");
  const auto& items = doc.root()->items();
  // An assertion that ends the test, since the indexes below would run past a shorter list.
  ASSERT_EQ(items.size(), 9u);
  EXPECT_EQ(Pavona::Yaml::classify(items[0]), ScalarKind::Bool);
  EXPECT_EQ(Pavona::Yaml::classify(items[1]), ScalarKind::String);
  EXPECT_EQ(Pavona::Yaml::classify(items[2]), ScalarKind::String);
  EXPECT_EQ(Pavona::Yaml::classify(items[3]), ScalarKind::String);
  // The tag outweighs the quotes: the same quoted 12 without a tag is a String at index 2.
  EXPECT_EQ(Pavona::Yaml::classify(items[4]), ScalarKind::Int);
  EXPECT_EQ(Pavona::Yaml::classify(items[5]), ScalarKind::Float);
  EXPECT_EQ(Pavona::Yaml::classify(items[6]), ScalarKind::String);
  EXPECT_TRUE(Pavona::Yaml::is_plain_null(items[7]));
  // The tag makes this node Null for classify, yet it is no plain null, so the two functions
  // cannot replace each other.
  EXPECT_FALSE(Pavona::Yaml::is_plain_null(items[8]));
  EXPECT_EQ(Pavona::Yaml::classify(items[8]), ScalarKind::Null);
}

}  // namespace
