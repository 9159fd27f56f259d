/*
 * Checks two URL helpers against tables of cases. One turns a request's referer parameter or
 * Referer header into a path on this host, and the other appends form-encoded pairs to a URL's
 * query. Each table row carries its inputs, the expected text and a name, and that name serves
 * both as the gtest case name and as the printed form of the row. The referer tests hand the
 * helper the context of a RequestHarness, so no server runs. The parameter tests put each row
 * through both overloads and expect the same text.
 */
#include "server/web/pipeline/url_helpers.hpp"

#include "tests/server/web/pipeline/request_harness.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using PipelineTest::RequestHarness;

// `target` is written as it stands on the request line, still percent-encoded, while `want` is the
// decoded and filtered result.
struct RefererCase {
  const char* name;
  std::string target;                 // the request's own target
  // Without a value the request has no such header line at all, which differs from an empty one.
  std::optional<std::string> header;  // its Referer header
  std::string fallback;
  bool unroll;
  std::string want;
};

// gtest finds this by argument-dependent lookup when it prints a parameter, so a failing row shows
// its name instead of a dump of the struct.
void PrintTo(const RefererCase& c, std::ostream* out) { *out << c.name; }

class GetReferer : public ::testing::TestWithParam<RefererCase> {};

TEST_P(GetReferer, GivesALocalReturnPath) {
  const RefererCase& c = GetParam();
  std::vector<std::pair<std::string, std::string>> headers;
  if (c.header) headers.emplace_back("Referer", *c.header);
  RequestHarness harness(c.target, headers);
  EXPECT_EQ(Pavona::get_referer(harness.ctx, c.fallback, c.unroll), c.want);
}

// Each nested level is encoded once more: "%25252F" is "%252F" after one decoding, "%2F" after two
// and "/" after three. With unrolling the result is the innermost "/watch?v=abc"; without it only
// the outer layer is decoded and the inner escapes stay. In the unsafe row quotes, angle brackets,
// the space from "+", the backslash and the accented letters all drop out, which leaves
// "scriptxt". The lambda's names must be unique and made of letters and digits, as gtest demands.
INSTANTIATE_TEST_SUITE_P(
    Cases, GetReferer,
    ::testing::Values(
        RefererCase{"ForeignHostKeepsOnlyPathAndQuery",
                    "/login?referer=https%3A%2F%2Fevil.example%3A8443%2Fwatch%3Fv%3Dabc%23t%3D5", std::nullopt, "/",
                    true, "/watch?v=abc"},
        RefererCase{"ParameterWinsOverHeader", "/login?referer=%2Ffeed%2Fpopular", "https://other.example/search?q=x",
                    "/", true, "/feed/popular"},
        RefererCase{"HeaderWhenNoParameter", "/login", "http://127.0.0.1:3000/search?q=x", "/", true, "/search?q=x"},
        RefererCase{"TwoLeadingSlashesAreAHost", "/login?referer=%2F%2Fevil.example%2Fpath", std::nullopt, "/", true,
                    "/path"},
        RefererCase{"LeadingSlashesOfAPathCollapse", "/login?referer=%2F%2F%2F%2Fpath", std::nullopt, "/", true,
                    "/path"},
        RefererCase{"LeadingBackslashes", "/login?referer=%5C%5Cevil.example%5Cx", std::nullopt, "/", true,
                    "/evil.examplex"},
        RefererCase{"ItsOwnPathGivesTheFallback", "/preferences?referer=%2Fpreferences", std::nullopt,
                    "/feed/subscriptions", true, "/feed/subscriptions"},
        RefererCase{"OwnPathWithAQueryIsAnotherPage", "/preferences?referer=%2Fpreferences%3Fa%3D1", std::nullopt, "/",
                    true, "/preferences?a=1"},
        // /watch?v=abc, wrapped in /a?referer=..., wrapped in /b?referer=..., each level encoded.
        RefererCase{"NestedReferersUnrollToTheInnermost",
                    "/login?referer=%2Fb%3Freferer%3D%252Fa%253Freferer%253D%25252Fwatch%25253Fv%25253Dabc",
                    std::nullopt, "/", true, "/watch?v=abc"},
        RefererCase{"NestedReferersKeptWithoutUnrolling",
                    "/login?referer=%2Fb%3Freferer%3D%252Fa%253Freferer%253D%25252Fwatch%25253Fv%25253Dabc",
                    std::nullopt, "/", false, "/b?referer=%2Fa%3Freferer%3D%252Fwatch%253Fv%253Dabc"},
        RefererCase{"UnsafeCharactersAreRemoved",
                    "/login?referer=%2Fsearch%3Fq%3D%22%3E%3Cscript%3E+%27x%27%5C%C3%A9t%C3%A9", std::nullopt, "/",
                    true, "/search?q=scriptxt"},
        RefererCase{"PercentEscapesStay", "/login?referer=%2Fsearch%3Fq%3Da%2520b%2Bc", std::nullopt, "/", true,
                    "/search?q=a%20b+c"},
        RefererCase{"NothingGivesTheFallbackFiltered", "/login", std::nullopt, "/feed/<x>", true, "/feed/x"},
        RefererCase{"FallbackEqualToOwnPathStaysTheFallback", "/", std::nullopt, "/", true, "/"},
        RefererCase{"EmptyQueryIsDropped", "/login?referer=%2Fwatch%3F", std::nullopt, "/", true, "/watch"},
        RefererCase{"EmptyPathIsTheRoot", "/login?referer=https%3A%2F%2Fevil.example", std::nullopt, "/x", true, "/"}),
    [](const auto& info) { return std::string(info.param.name); });

// The two header names differ in case yet count as one header. Their values give "/a?x=1,b", so
// the second line ends up inside the query of the first and is not a path of its own.
TEST(GetRefererHeaders, SeveralRefererLinesAreJoinedWithACommaBeforeFiltering) {
  RequestHarness harness("/login", {{"Referer", "/a?x=1"}, {"referer", "b"}});
  EXPECT_EQ(Pavona::get_referer(harness.ctx), "/a?x=1,b");
}

struct AddParamsCase {
  const char* name;
  std::string url;
  // A vector, because the expected text depends on the order of the pairs: "list" has to come out
  // before "index".
  std::vector<std::pair<std::string, std::string>> params;
  std::string want;
};

void PrintTo(const AddParamsCase& c, std::ostream* out) { *out << c.name; }

class AddParamsToUrl : public ::testing::TestWithParam<AddParamsCase> {};

TEST_P(AddParamsToUrl, AppendsFormEncodedPairs) {
  const AddParamsCase& c = GetParam();
  Pavona::Web::QueryParams params;
  for (const auto& [key, value] : c.params) params.add(key, value);
  Pavona::Web::Url url = Pavona::HttpServer::Utils::add_params_to_url(c.url, params);
  EXPECT_EQ(url.text(), c.want);

  // The overload for an existing Url must change that object and return a reference to it, so the
  // address is compared as well as the text.
  Pavona::Web::Url in_place = Pavona::Web::Url::split(c.url);
  Pavona::Web::Url& same = Pavona::HttpServer::Utils::add_params_to_url(in_place, params);
  EXPECT_EQ(&same, &in_place);
  EXPECT_EQ(in_place.text(), c.want);
}

// The separator depends on the URL alone: "?" without a query, "&" after one, even when there is
// nothing to add. An encoded "&" or "=" in a value cannot split the pair, and added pairs land
// before the fragment.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddParamsToUrl,
    ::testing::Values(
        AddParamsCase{"AfterAnExistingQuery", "/search?q=cats", {{"page", "2"}}, "/search?q=cats&page=2"},
        AddParamsCase{"WithoutAQuery", "/playlist", {{"list", "PL1"}, {"index", "3"}}, "/playlist?list=PL1&index=3"},
        AddParamsCase{
            "KeysAndValuesAreFormEncoded", "/search", {{"q x", "a b&c=d/é"}}, "/search?q+x=a+b%26c%3Dd%2F%C3%A9"},
        AddParamsCase{"EmptySetAfterAQueryLeavesTheAmpersand", "/search?q=cats", {}, "/search?q=cats&"},
        AddParamsCase{"EmptySetWithoutAQueryGivesAnEmptyQuery", "/search", {}, "/search?"},
        AddParamsCase{"FullAddressKeepsItsParts",
                      "https://h.example:8443/a?b=1#frag",
                      {{"c", "2"}},
                      "https://h.example:8443/a?b=1&c=2#frag"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
