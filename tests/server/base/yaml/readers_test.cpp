/*
 * Checks the functions that turn nodes into typed values, and mapping_pairs, which resolves merge
 * keys. Rows for the value readers go through read_value, which turns a result or an error into
 * one string, so accepted and refused values share a table. Merge rows go through merged, which
 * flattens a mapping into one string. Aliases are read through a ParseContext that remembers what
 * anchors gave, so there the order of the reads matters.
 */
#include "server/base/yaml/readers.hpp"

#include "server/base/yaml/document.hpp"
#include "tests/server/base/yaml/alias_texts.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>

namespace {

using Pavona::Yaml::Node;
using Pavona::Yaml::ParseContext;
using Pavona::Yaml::ParseError;
using YamlTests::alias_lines;

// Reads the value of key "v" of a one-pair document with `read` and gives the result as
// text, or the error's message prefixed with "error: ".
std::string read_value(const std::string& value, const std::function<std::string(ParseContext&, const Node&)>& read) {
  // Pasting the row in as YAML lets it carry quotes, tags or a collection, and an empty row
  // becomes an empty plain scalar. The parse stands outside the try, so a syntax error is not
  // mistaken for a refusal by the reader.
  const auto doc = Pavona::Yaml::parse("v: " + value);
  // A new context for each call keeps the anchors of one row from affecting another.
  ParseContext ctx;
  try {
    return read(ctx, doc.root()->value(0));
  } catch (const ParseError& e) {
    return "error: " + e.message();
  }
}

// This wrapper and those below give readers with different result types one signature, so that a
// plain function pointer in ReadCase can hold any of them.
std::string as_bool(ParseContext& ctx, const Node& node) {
  return Pavona::Yaml::read_bool(ctx, node) ? "true" : "false";
}
std::string as_int32(ParseContext& ctx, const Node& node) {
  return std::to_string(Pavona::Yaml::read_int32(ctx, node));
}
std::string as_float32(ParseContext& ctx, const Node& node) {
  const float value = Pavona::Yaml::read_float32(ctx, node);
  // The text that to_string makes of a NaN can differ between platforms or carry a sign, hence the
  // fixed word. Other values get six decimals, so 1.25 becomes 1.250000.
  return std::isnan(value) ? "nan" : std::to_string(value);
}
std::string as_string(ParseContext& ctx, const Node& node) { return Pavona::Yaml::read_string(ctx, node); }
std::string as_nil(ParseContext& ctx, const Node& node) {
  // Returning without an exception is the whole result here.
  Pavona::Yaml::read_nil(ctx, node);
  return "nil";
}

struct ReadCase {
  std::string value;
  std::string (*read)(ParseContext&, const Node&);
  std::string want;
};

class ValueReaders : public testing::TestWithParam<ReadCase> {};

TEST_P(ValueReaders, ReadOrNameTheExpectedType) {
  EXPECT_EQ(read_value(GetParam().value, GetParam().read), GetParam().want) << GetParam().value;
}

// Quotes matter by type: '42' is still read as an Int32, but quoted text is refused for Bool,
// Float32 and Nil. An integer is not widened, so 1 is no Float32. The value 2147483648 is one past
// the largest Int32, and read_string takes even ~ as its plain text.
INSTANTIATE_TEST_SUITE_P(Values, ValueReaders,
                         testing::Values(ReadCase{"true", as_bool, "true"}, ReadCase{"Off", as_bool, "false"},
                                         ReadCase{"YES", as_bool, "true"}, ReadCase{"!!bool true", as_bool, "true"},
                                         ReadCase{"'true'", as_bool, "error: Expected Bool, not \"true\""},
                                         ReadCase{"1", as_bool, "error: Expected Bool, not \"1\""},
                                         ReadCase{"[true]", as_bool, "error: Expected Bool, not sequence"},
                                         ReadCase{"42", as_int32, "42"}, ReadCase{"'42'", as_int32, "42"},
                                         ReadCase{"-0x10", as_int32, "-16"}, ReadCase{"1_000", as_int32, "1000"},
                                         ReadCase{"-2147483648", as_int32, "-2147483648"},
                                         ReadCase{"2147483648", as_int32, "error: Expected Int32, not \"2147483648\""},
                                         ReadCase{"1.0", as_int32, "error: Expected Int32, not \"1.0\""},
                                         ReadCase{"{a: 1}", as_int32, "error: Expected Int32, not mapping"},
                                         ReadCase{"1.25", as_float32, "1.250000"},
                                         ReadCase{"-.inf", as_float32, "-inf"}, ReadCase{".nan", as_float32, "nan"},
                                         ReadCase{"1", as_float32, "error: Expected Float32, not \"1\""},
                                         ReadCase{"'1.5'", as_float32, "error: Expected Float32, not \"1.5\""},
                                         ReadCase{"123", as_string, "123"}, ReadCase{"~", as_string, "~"},
                                         ReadCase{"'say \"hi\"'", as_string, "say \"hi\""},
                                         ReadCase{"[a]", as_string, "error: Expected String, not sequence"},
                                         ReadCase{"~", as_nil, "nil"}, ReadCase{"", as_nil, "nil"},
                                         ReadCase{"!!null ''", as_nil, "nil"},
                                         ReadCase{"'~'", as_nil, "error: Expected Nil, not \"~\""}));

TEST(ReadAnchored, AnAliasYieldsTheValueItsAnchorGaveForTheSameType) {
  const auto doc = Pavona::Yaml::parse("a: &n 5\nb: *n\nc: *n\nd: *missing\n");
  const Node& root = *doc.root();
  ParseContext ctx;
  try {
    // The anchor stands earlier in the document, yet the read fails, because the value comes from
    // the context and nothing has been read into it so far.
    Pavona::Yaml::read_int32(ctx, root.value(1));
    FAIL() << "an anchor not read yet resolved";
  } catch (const ParseError& e) {
    EXPECT_EQ(e.message(), "Error deserializing alias");
    EXPECT_EQ(e.line(), 2u);
  }
  // This read records 5 for the anchor n, and the next line depends on it.
  EXPECT_EQ(Pavona::Yaml::read_int32(ctx, root.value(0)), 5);
  EXPECT_EQ(Pavona::Yaml::read_int32(ctx, root.value(1)), 5);
  // Read as Int32, the anchor has no text value to give.
  EXPECT_THROW(Pavona::Yaml::read_string(ctx, root.value(2)), ParseError);
  // No node has this anchor, so no order of reads could make the alias resolve.
  EXPECT_THROW(Pavona::Yaml::read_int32(ctx, root.value(3)), ParseError);
}

// The pairs of the mapping under key "m" as "key=value" lines, the last value of a key
// winning, in key order.
std::string merged(const std::string& text) {
  const auto doc = Pavona::Yaml::parse(text);
  // The text must contain a key m, since the pointer is dereferenced below. With several, the last
  // one counts.
  const Node* mapping = nullptr;
  for (std::size_t i = 0; i < doc.root()->pair_count(); ++i)
    if (doc.root()->key(i).value() == "m") mapping = &doc.root()->value(i);
  // Assignment lets a later pair replace an earlier one, so the expected texts hold only if no
  // merged pair follows the mapping's own pair of the same key.
  std::map<std::string, std::string> values;
  for (const auto& pair : Pavona::Yaml::mapping_pairs(*mapping))
    values[pair.key->value()] = pair.value->is_alias()    ? "*" + pair.value->anchor()
                                : pair.value->is_scalar() ? pair.value->value()
                                                          : "<collection>";
  // Each entry ends with a space, the last one too, which is why the expected texts do.
  std::string out;
  for (const auto& [key, value] : values) out.append(key).append("=").append(value).append(" ");
  return out;
}

struct MergeCase {
  std::string text;
  std::string want;
};

class MergeKeys : public testing::TestWithParam<MergeCase> {};

TEST_P(MergeKeys, MergeUnderTheMappingsOwnKeys) {
  EXPECT_EQ(merged(GetParam().text), GetParam().want) << GetParam().text;
}

// In a list of mappings the earlier one wins, so a is 1 and not 2 in the third row. A << stays an
// ordinary key when it is tagged as a string, or when its value is a scalar or an alias without a
// target.
INSTANTIATE_TEST_SUITE_P(Documents, MergeKeys,
                         testing::Values(MergeCase{"m: {<<: {a: 1, b: 1}, b: 2}", "a=1 b=2 "},
                                         MergeCase{"m: {b: 2, <<: {a: 1, b: 1}}", "a=1 b=2 "},
                                         MergeCase{"m: {<<: [{a: 1}, {a: 2, c: 3}]}", "a=1 c=3 "},
                                         MergeCase{"base: &b {x: 1, y: 1}\nm: {<<: *b, y: 2}", "x=1 y=2 "},
                                         MergeCase{"a: &a {x: 1}\nb: &b {<<: *a, y: 2}\nm: {<<: *b}", "x=1 y=2 "},
                                         MergeCase{"a: &a {x: 1}\nm: {<<: [*a, {z: 3}]}", "x=1 z=3 "},
                                         MergeCase{"m: {!!str '<<': {a: 1}}", "<<=<collection> "},
                                         MergeCase{"m: {<<: 5, a: 1}", "<<=5 a=1 "},
                                         MergeCase{"m: {<<: *nowhere, a: 1}", "<<=*nowhere a=1 "},
                                         MergeCase{"m: {a: 1, a: 2}", "a=2 "}));

class MergeKeysLimit : public testing::TestWithParam<std::string> {};

// merged both parses and merges, and the ParseError may come from either step; the test does not
// tell them apart.
TEST_P(MergeKeysLimit, RefusesMergesThatCostWithoutBound) { EXPECT_THROW(merged(GetParam()), ParseError); }

// Two pairs doubled thirty times are 2 * 2^30, over two billion. In the second text p2 lists p1
// 1100 times and p1 lists p0 1100 times, which makes 1,210,000 merges, so a bound on the number of
// pairs alone would not stop it.
INSTANTIATE_TEST_SUITE_P(Documents, MergeKeysLimit,
                         testing::Values(
                             // Pairs doubled thirty times over.
                             alias_lines("p", 30, 2, "{a: 1, b: 2}", "{<<: [", "]}") + "m: {<<: *p30}\n",
                             // Over a million merges of empty mappings: no pair, yet each is work.
                             alias_lines("p", 2, 1100, "{}", "{<<: [", "]}") + "m: {<<: *p2}\n"));

TEST(Quoted, EscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(Pavona::Yaml::quoted("a\"b\\c\nd\x01"), "\"a\\\"b\\\\c\\nd\\u0001\"");
}

}  // namespace
