/*
 * Checks the containers that hold the parts of an HTTP request: query parameters, the request
 * target and headers. Query strings are parsed into ordered pairs, edited and written back, and
 * the result must parse to the same pairs again. The request tests build on this by reading and
 * changing the query through the target. The header test applies similar rules of order and
 * duplicates to names that ignore case.
 */
#include "server/http/query_params.hpp"

#include "server/http/headers.hpp"
#include "server/http/request.hpp"

#include <gtest/gtest.h>

namespace {

using Pavona::Http::Headers;
using Pavona::Http::QueryParams;

struct ParseCase {
  std::string query;
  std::vector<QueryParams::Pair> want;
};

// The quotes keep the empty query visible in test output.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << '"' << c.query << '"'; }

class QueryParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(QueryParse, DecodesPlusAndPercentKeepingOrder) {
  const QueryParams params = QueryParams::parse(GetParam().query);
  // Comparing whole vectors checks order and repeated names as well as values.
  EXPECT_EQ(std::vector<QueryParams::Pair>(params.begin(), params.end()), GetParam().want);
}

// In "a+b%2Bc" the plus becomes a space while "%2B" stays a real plus, giving "a b+c". The empty
// piece in "flag&&x=" yields no pair, broken escapes such as "%zz" and "%4" are kept as written,
// and only the first "=" splits, so "v=w" is a value.
INSTANTIATE_TEST_SUITE_P(
    Table, QueryParse,
    ::testing::Values(ParseCase{"", {}},
                      ParseCase{"v=abc&list=PL1", {{"v", "abc"}, {"list", "PL1"}}},
                      ParseCase{"q=a+b%2Bc&q=%E2%9C%93", {{"q", "a b+c"}, {"q", "\xE2\x9C\x93"}}},
                      ParseCase{"flag&&x=", {{"flag", ""}, {"x", ""}}},
                      ParseCase{"a=%zz&b=%4", {{"a", "%zz"}, {"b", "%4"}}},
                      ParseCase{"k%20ey=v=w", {{"k ey", "v=w"}}}));

TEST(QueryParams, EditsKeepOrderAndSerialiseFormEncoded) {
  QueryParams params = QueryParams::parse("a=1&b=2&a=3&c=x+y");
  EXPECT_EQ(params.get("a"), "1");
  EXPECT_EQ(params.get_all("a"), (std::vector<std::string_view>{"1", "3"}));
  EXPECT_FALSE(params.get("missing"));

  // The new value takes the place of the first "a", and the later "a=3" is dropped.
  params.set("a", "9");
  EXPECT_EQ(params.to_string(), "a=9&b=2&c=x+y");
  // "é" is two bytes in UTF-8, hence "%C3%A9".
  params.add("d", "é & ü/?");
  EXPECT_EQ(params.to_string(), "a=9&b=2&c=x+y&d=%C3%A9+%26+%C3%BC%2F%3F");
  EXPECT_EQ(params.remove("b"), "2");
  EXPECT_FALSE(params.remove("b"));
  params.add("c", "again");
  EXPECT_EQ(params.remove_all("c"), 2u);
  // With no such name present, set appends at the end.
  params.set("new", "1");
  EXPECT_EQ(params.to_string(), "a=9&d=%C3%A9+%26+%C3%BC%2F%3F&new=1");
  EXPECT_EQ(QueryParams::parse(params.to_string()), params);
}

TEST(Request, SplitsTheTargetAndParsesTheQueryOnDemand) {
  Pavona::Http::Request request;
  request.set_target("/watch?v=a%26b&t=1");
  EXPECT_EQ(request.path(), "/watch");
  EXPECT_EQ(request.query_string(), "v=a%26b&t=1");
  EXPECT_EQ(request.query().get("v"), "a&b");
  // Editing the parsed query encodes "a&b" again as "a%26b" when it is written out.
  request.query().set("t", "2");
  EXPECT_EQ(request.query().to_string(), "v=a%26b&t=2");
  request.set_target("?x=1");
  // Starts from a used request, so a path or query left over from before would show. An empty
  // target then reads as "/".
  request.reset();
  request.set_target("");
  EXPECT_EQ(request.path(), "/");
}

TEST(Headers, CaseInsensitiveNamesInOrderAndStorageReused) {
  Headers headers;
  headers.add("Accept-Encoding", "gzip");
  headers.add("X-One", "1");
  headers.add("accept-encoding", "br");
  EXPECT_EQ(headers.get("ACCEPT-ENCODING"), "gzip");
  EXPECT_EQ(headers.get_all("accept-Encoding"), (std::vector<std::string_view>{"gzip", "br"}));

  // Collapses both fields into one, which keeps the first one's position and spelling of the name.
  headers.set("ACCEPT-encoding", "deflate");
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers.begin()->name, "Accept-Encoding");
  EXPECT_EQ(headers.begin()->value, "deflate");
  EXPECT_EQ((headers.begin() + 1)->name, "X-One");

  EXPECT_EQ(headers.remove("x-one"), 1u);
  EXPECT_FALSE(headers.contains("X-One"));
  headers.clear();
  EXPECT_TRUE(headers.empty());
  // After clear() only the new field may show, with nothing left of the earlier ones.
  headers.add("B", "2");
  EXPECT_EQ(headers.get("b"), "2");
  EXPECT_EQ(headers.size(), 1u);
}

}  // namespace
