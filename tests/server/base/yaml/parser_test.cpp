/*
 * Checks the tree that parse builds and the texts it refuses. The tests read styles, tags,
 * positions and alias targets from the nodes of a document, or catch the ParseError and look at
 * its position or message. Nesting and expansion through aliases are tested with texts from
 * alias_lines, with cases that go over a bound and one chain that just stays within it.
 */
#include "server/base/yaml/document.hpp"

#include "server/base/yaml/parse_error.hpp"
#include "server/base/yaml/readers.hpp"
#include "tests/server/base/yaml/alias_texts.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using Pavona::Yaml::Node;
using Pavona::Yaml::ParseError;
using Pavona::Yaml::ScalarStyle;
using YamlTests::alias_lines;
using YamlTests::flow_list;

struct StyleCase {
  std::string text;
  std::string value;
  ScalarStyle style;
};

class ScalarStyles : public testing::TestWithParam<StyleCase> {};

TEST_P(ScalarStyles, KeepTextAndStyle) {
  const auto doc = Pavona::Yaml::parse(GetParam().text);
  // Ends the test before value(0) is reached when there is no root or the root is no mapping.
  ASSERT_TRUE(doc.root() && doc.root()->is_mapping());
  const Node& value = doc.root()->value(0);
  EXPECT_EQ(value.value(), GetParam().value);
  EXPECT_EQ(value.scalar_style(), GetParam().style);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ScalarStyles,
    testing::Values(StyleCase{"a: plain text", "plain text", ScalarStyle::Plain},
                    StyleCase{"a:", "", ScalarStyle::Plain}, StyleCase{"a: 'it''s'", "it's", ScalarStyle::SingleQuoted},
                    StyleCase{"a: \"tab\\there \\u00e9\"", "tab\there \xC3\xA9", ScalarStyle::DoubleQuoted},
                    StyleCase{"a: |\n  one\n  two\n", "one\ntwo\n", ScalarStyle::Literal},
                    StyleCase{"a: >\n  one\n  two\n", "one two\n", ScalarStyle::Folded}));

TEST(Parser, KeepsTagsOrderDuplicatesAndPositions) {
  const auto doc = Pavona::Yaml::parse("b: 1\na: !!str 2\nb: [x, {y: z}]\n");
  const Node& root = *doc.root();
  // Both pairs with the key b stay in the tree, at indexes 0 and 2, so choosing between duplicates
  // is left to whoever reads the mapping.
  ASSERT_EQ(root.pair_count(), 3u);
  EXPECT_EQ(root.key(0).value(), "b");
  EXPECT_EQ(root.key(1).value(), "a");
  EXPECT_EQ(root.value(1).tag(), "tag:yaml.org,2002:str");
  EXPECT_EQ(root.key(2).value(), "b");
  const Node& list = root.value(2);
  ASSERT_TRUE(list.is_sequence());
  EXPECT_EQ(list.collection_style(), Pavona::Yaml::CollectionStyle::Flow);
  EXPECT_EQ(list.items()[1].value(0).value(), "z");
  // Lines and columns count from 1. In the third line the bracket is the 4th character and z the
  // 12th.
  EXPECT_EQ(list.start().line, 3u);
  EXPECT_EQ(list.start().column, 4u);
  EXPECT_EQ(list.items()[1].value(0).start().column, 12u);
}

TEST(Parser, AliasesPointAtTheNearestEarlierAnchor) {
  const auto doc = Pavona::Yaml::parse(
      "early: *a\n"
      "first: &a [1]\n"
      "second: *a\n"
      "again: &a {x: *a}\n"
      "third: *a\n"
      "unknown: *nowhere\n");
  const Node& root = *doc.root();
  // An alias ahead of its anchor does not fail the parse. It stays in the tree with a null target,
  // which callers have to check for.
  EXPECT_EQ(root.value(0).target(), nullptr);
  EXPECT_EQ(root.value(2).target(), &root.value(1));
  // Inside the node that redefines the anchor, the alias still finds the earlier one.
  EXPECT_EQ(root.value(3).value(0).target(), &root.value(1));
  // Once the redefining node is complete, later aliases lead to it.
  EXPECT_EQ(root.value(4).target(), &root.value(3));
  EXPECT_EQ(root.value(5).anchor(), "nowhere");
  EXPECT_EQ(root.value(5).target(), nullptr);
}

TEST(Parser, EmptyStreamsHaveNoRootAndABareMarkerAnEmptyScalar) {
  EXPECT_EQ(Pavona::Yaml::parse("").root(), nullptr);
  EXPECT_EQ(Pavona::Yaml::parse("# only a comment\n").root(), nullptr);
  // root_or_empty gives an empty stream a scalar node where root() gives null.
  EXPECT_TRUE(Pavona::Yaml::parse("").root_or_empty().is_scalar());
  const auto marker = Pavona::Yaml::parse("---\n");
  ASSERT_NE(marker.root(), nullptr);
  EXPECT_EQ(marker.root()->value(), "");
  EXPECT_EQ(marker.root()->scalar_style(), ScalarStyle::Plain);
}

TEST(Parser, KeepsTheFirstDocumentAndChecksTheRest) {
  EXPECT_EQ(Pavona::Yaml::parse("--- first\n--- second\n").root()->value(), "first");
  // The second document is not kept, but its syntax is still checked, so an error there fails the
  // whole parse.
  EXPECT_THROW(Pavona::Yaml::parse("--- first\n--- [unclosed\n"), ParseError);
}

TEST(Parser, SyntaxErrorsCarryTheirPosition) {
  // Caught by hand because the position is read from the exception. Without FAIL, a text that
  // parsed would pass unnoticed.
  try {
    Pavona::Yaml::parse("a: 1\nb: [1, 2\n");
    FAIL() << "no error";
  } catch (const ParseError& e) {
    EXPECT_GE(e.line(), 2u);
    EXPECT_GT(e.column(), 0u);
    EXPECT_NE(std::string(e.what()).find(" at line "), std::string::npos) << e.what();
  }
}

TEST(Parser, RefusesNestingBeyondTheLimit) {
  const std::size_t depth = Pavona::Yaml::kMaxDepth + 1;
  // The brackets are balanced, which leaves the depth as the one reason to refuse the text.
  EXPECT_THROW(Pavona::Yaml::parse(std::string(depth, '[') + std::string(depth, ']')), ParseError);
  const std::size_t fine = Pavona::Yaml::kMaxDepth;
  EXPECT_NO_THROW(Pavona::Yaml::parse(std::string(fine, '[') + std::string(fine, ']')));
}

struct BoundCase {
  std::string name;
  std::string text;
  std::string error;  // what() of the ParseError
};

// GoogleTest finds this overload through the namespace of BoundCase when it prints a parameter.
// Without it, the output would show the contents of the case, whose text can exceed a million
// characters.
void PrintTo(const BoundCase& c, std::ostream* out) { *out << c.name; }

class Bounds : public testing::TestWithParam<BoundCase> {};

TEST_P(Bounds, RefuseDocumentsThatReachTooFar) {
  try {
    Pavona::Yaml::parse(GetParam().text);
    FAIL() << "parsed";
  } catch (const ParseError& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().error);
  }
}

// The root mapping is one level, and each link of a chain nests one more: the link on line
// 256 (its node starts at its anchor) reaches level 257. On line 7, each alias stands for
// a million scalars, and the second passes the size limit.
INSTANTIATE_TEST_SUITE_P(
    Documents, Bounds,
    testing::Values(BoundCase{"MergeChain", alias_lines("c", 30'000, 1, "{a: 1}", "{<<: ", "}"),
                              "Nesting deeper than 256 levels at line 256, column 7"},
                    BoundCase{"AliasChain", alias_lines("s", 300, 1, "[x]", "[", "]"),
                              "Nesting deeper than 256 levels at line 256, column 7"},
                    BoundCase{"AliasesOfAliases", alias_lines("lol", 9, 10, flow_list("x", 10), "[", "]"),
                              "Aliases expand the document past 4194304 nodes and characters at line 7, "
                              "column 21"},
                    BoundCase{"LongText", std::string(Pavona::Yaml::kMaxTextSize + 1, '\n'),
                              "YAML text longer than 1048576 bytes"}),
    [](const auto& info) { return info.param.name; });

TEST(Bounds, ChainsWithinTheLimitResolve) {
  // Levels: the root, "m", then 254 links down to "c0".
  const auto doc = Pavona::Yaml::parse(alias_lines("c", 253, 1, "{a: 1}", "{<<: ", "}") + "m: {<<: *c253}\n");
  // The line of m is appended after the chain, so it is the last pair of the root.
  const Node& m = doc.root()->value(doc.root()->pair_count() - 1);
  const auto pairs = Pavona::Yaml::mapping_pairs(m);
  // The merge keys are followed link by link down to c0, and none of the << pairs on the way
  // appears in the result.
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].key->value(), "a");
}

}  // namespace
