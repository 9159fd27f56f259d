/*
 * Checks that a query string is decoded into an ordered list of pairs, edited by name and written
 * back form-encoded. Names may repeat, so the tests cover which pair each edit touches and where
 * new ones go.
 */
#include "server/base/web/query_params.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using Pavona::Web::QueryParams;

struct ParseCase {
  std::string query;
  std::vector<QueryParams::Pair> want;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << '"' << c.query << '"'; }

class QueryParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(QueryParse, DecodesPlusAndPercentKeepingOrder) {
  const QueryParams params = QueryParams::parse(GetParam().query);
  EXPECT_EQ(std::vector<QueryParams::Pair>(params.begin(), params.end()), GetParam().want);
}

// Empty parts between two ampersands are skipped, and a name without "=" gets an empty value.
// Broken escapes such as %zz and %4 stay as literal text. Names are decoded too, and only the
// first "=" splits.
INSTANTIATE_TEST_SUITE_P(
    Table, QueryParse,
    ::testing::Values(ParseCase{"", {}}, ParseCase{"v=abc&list=PL1", {{"v", "abc"}, {"list", "PL1"}}},
                      ParseCase{"q=a+b%2Bc&q=%E2%9C%93", {{"q", "a b+c"}, {"q", "\xE2\x9C\x93"}}},
                      ParseCase{"flag&&x=", {{"flag", ""}, {"x", ""}}},
                      ParseCase{"a=%zz&b=%4", {{"a", "%zz"}, {"b", "%4"}}}, ParseCase{"k%20ey=v=w", {{"k ey", "v=w"}}},
                      ParseCase{"a=1&&b=x%20y+z&c&d=%E2%82%AC~*",
                                {{"a", "1"}, {"b", "x y z"}, {"c", ""}, {"d", "\xE2\x82\xAC~*"}}}));

TEST(QueryParams, EditsKeepOrderAndSerialiseFormEncoded) {
  QueryParams params = QueryParams::parse("a=1&b=2&a=3&c=x+y");
  EXPECT_EQ(params.get("a"), "1");
  EXPECT_EQ(params.get_all("a"), (std::vector<std::string_view>{"1", "3"}));
  EXPECT_FALSE(params.get("missing"));

  // Rewrites the first "a" in place and drops the second, so 1 and 3 become a single 9 at the
  // front.
  params.set("a", "9");
  EXPECT_EQ(params.to_string(), "a=9&b=2&c=x+y");
  params.add("d", "é & ü/?");
  EXPECT_EQ(params.to_string(), "a=9&b=2&c=x+y&d=%C3%A9+%26+%C3%BC%2F%3F");
  EXPECT_EQ(params.remove("b"), "2");
  // The second removal finds nothing and returns an empty optional.
  EXPECT_FALSE(params.remove("b"));
  params.add("c", "again");
  EXPECT_EQ(params.remove_all("c"), 2u);
  params.set("new", "1");
  EXPECT_EQ(params.to_string(), "a=9&d=%C3%A9+%26+%C3%BC%2F%3F&new=1");
  EXPECT_EQ(QueryParams::parse(params.to_string()), params);
}

// Writing does not restore the original spelling: %20 comes back as a plus sign, the bare c gains
// an equals sign, and the asterisk is escaped while the tilde is not.
TEST(QueryParams, SerialiseEveryPairWithItsEqualsSign) {
  EXPECT_EQ(QueryParams::parse("a=1&&b=x%20y+z&c&d=%E2%82%AC~*").to_string(), "a=1&b=x+y+z&c=&d=%E2%82%AC~%2A");
}

}  // namespace
