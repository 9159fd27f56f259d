/*
 * Runs check_sender over a table of requests and checks whether a row's site rule refuses the
 * sender. One parameterised test builds the request from a row, calls the check and compares the
 * outcome with the row's flag, so a new case needs only a new row. A refusal arrives as a thrown
 * Refusal, and a plain return means the request may go on.
 */
#include "server/routing/site_rule.hpp"

#include "server/web/http/refusal.hpp"
#include "server/web/http/request.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Pavona::Routing::SiteRule;

struct SenderCase {
  std::string name;
  SiteRule rule;
  std::string method;
  std::vector<std::pair<std::string, std::string>> headers;
  bool refused;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of SenderCase; a failing row is then reported by its name.
void PrintTo(const SenderCase& c, std::ostream* os) { *os << c.name; }

class Senders : public testing::TestWithParam<SenderCase> {};

TEST_P(Senders, AreRefusedByTheirRowsRule) {
  const SenderCase& c = GetParam();
  Pavona::Http::Request request;
  request.set_method(c.method);
  request.set_target("/anything");
  // Own-site rows are measured against this Host. An Origin or Referer with the same host passes,
  // while a longer name that merely begins with it, as in ForeignReferer, is refused.
  request.headers().add("Host", "pavona.example");
  for (const auto& [name, value] : c.headers) request.headers().add(name, value);
  try {
    Pavona::Routing::check_sender(c.rule, request);
    // Reached only when check_sender returns without throwing, so a row that expects a refusal
    // fails here. An exception of another type is not caught below and fails the test as well.
    EXPECT_FALSE(c.refused);
  } catch (const Pavona::Http::Refusal& refusal) {
    EXPECT_TRUE(c.refused);
    EXPECT_EQ(refusal.status(), 403);
    EXPECT_EQ(std::string(refusal.what()), "Cross-site request refused");
  }
}

const SiteRule kByMethod = SiteRule::ByMethod;
const SiteRule kNavigation = SiteRule::Navigation;

// The two rules differ on missing evidence: with no sender headers ByMethod lets a POST through
// (NoBrowser), but Navigation refuses a GET (NothingToProveIt). They also differ on Sec-Fetch-Site
// "none", which passes in TypedIn and is refused in TypedInAddress. The generator at the end uses
// the row name as the test name, so names must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    SiteRule, Senders,
    testing::Values(
        // An unsafe method from another site's page is refused, whichever header tells it.
        SenderCase{"CrossSiteFetch", kByMethod, "POST", {{"Sec-Fetch-Site", "cross-site"}}, true},
        SenderCase{"SameSiteIsAnotherOrigin", kByMethod, "POST", {{"Sec-Fetch-Site", "same-site"}}, true},
        SenderCase{"ForeignOrigin", kByMethod, "POST", {{"Origin", "https://elsewhere.example"}}, true},
        SenderCase{"NullOrigin", kByMethod, "DELETE", {{"Origin", "null"}}, true},
        SenderCase{"OriginWithAPath", kByMethod, "POST", {{"Origin", "https://pavona.example/x"}}, true},
        SenderCase{"FetchHeaderOutranksOrigin",
                   kByMethod,
                   "PATCH",
                   {{"Sec-Fetch-Site", "cross-site"}, {"Origin", "https://pavona.example"}},
                   true},
        SenderCase{"OwnFetch", kByMethod, "POST", {{"Sec-Fetch-Site", "same-origin"}}, false},
        SenderCase{"TypedIn", kByMethod, "POST", {{"Sec-Fetch-Site", "none"}}, false},
        SenderCase{"OwnOrigin", kByMethod, "POST", {{"Origin", "https://PAVONA.example"}}, false},
        SenderCase{"ForwardedHost",
                   kByMethod,
                   "POST",
                   {{"Origin", "https://front.example"}, {"X-Forwarded-Host", "front.example"}},
                   false},
        SenderCase{"NoBrowser", kByMethod, "POST", {}, false},
        SenderCase{"ACrossSiteRead", kByMethod, "GET", {{"Sec-Fetch-Site", "cross-site"}}, false},
        SenderCase{"ATokenFromAnotherSite",
                   kByMethod,
                   "POST",
                   {{"Origin", "https://elsewhere.example"}, {"Authorization", "Bearer x"}},
                   false},
        SenderCase{"AnySite", SiteRule::AnySite, "POST", {{"Sec-Fetch-Site", "cross-site"}}, false},
        // A GET that writes wants proof of the server's own link.
        SenderCase{"OwnLink", kNavigation, "GET", {{"Sec-Fetch-Site", "same-origin"}}, false},
        SenderCase{"OwnLinkByReferer", kNavigation, "GET", {{"Referer", "https://pavona.example/feed?x=1"}}, false},
        SenderCase{"ForeignImage", kNavigation, "GET", {{"Sec-Fetch-Site", "cross-site"}}, true},
        SenderCase{"TypedInAddress", kNavigation, "GET", {{"Sec-Fetch-Site", "none"}}, true},
        SenderCase{"ForeignReferer", kNavigation, "GET", {{"Referer", "https://pavona.example.evil/"}}, true},
        SenderCase{
            "HostInTheRefererPath", kNavigation, "GET", {{"Referer", "https://evil.example/pavona.example"}}, true},
        SenderCase{"NothingToProveIt", kNavigation, "GET", {}, true}),
    [](const testing::TestParamInfo<SenderCase>& info) { return info.param.name; });

}  // namespace
