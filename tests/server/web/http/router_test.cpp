/*
 * Checks how paths are matched to registered patterns, first for the router, which picks one best
 * route, then for route lists, which only say whether a method and path are covered. Table tests
 * feed both: each row builds fresh objects, registers patterns and compares the answer. The router
 * tests pass null handlers, since find() only selects a route and fills in the path parameters.
 * The two differ on HEAD: the router falls back to a GET route, while a list does not.
 */
#include "server/web/http/router.hpp"

#include "server/web/http/route_list.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Pavona::Http::PathParams;
using Pavona::Http::RouteList;
using Pavona::Http::Router;

// The parameters are compared as a whole, so an empty `params` means that nothing may be captured,
// not that captures are ignored.
struct PrecedenceCase {
  std::vector<std::string> patterns;  // all registered for GET, in this order
  std::string path;
  std::string want;  // the chosen pattern, "" for none
  PathParams params;
};

// gtest finds this by argument-dependent lookup and uses it to show a failing row by its path.
void PrintTo(const PrecedenceCase& c, std::ostream* os) { *os << c.path; }

class RouterPrecedence : public ::testing::TestWithParam<PrecedenceCase> {};

// Registers the patterns in the given order and then reversed: the answer must not change.
TEST_P(RouterPrecedence, ChoosesTheSamePatternWhateverTheRegistrationOrder) {
  const PrecedenceCase& c = GetParam();
  for (const bool reversed : {false, true}) {
    // Each pass needs its own router, because adding the same method and pattern twice throws.
    Router router;
    std::vector<std::string> patterns = c.patterns;
    if (reversed) std::reverse(patterns.begin(), patterns.end());
    for (const std::string& p : patterns) router.add("GET", p, nullptr);
    PathParams params;
    const auto* route = router.find("GET", c.path, params);
    EXPECT_EQ(route ? route->pattern.text() : "", c.want) << c.path << (reversed ? " (reversed)" : "");
    // This is checked when no route is found too: a failed search must not leave captures behind
    // from a branch it tried.
    EXPECT_EQ(params, c.params) << c.path;
  }
}

// At each step literal text beats a parameter, and a parameter beats "*". With "/c/:user/live" and
// "/c/:user/:tab", "/c/name/live" takes the first and "/c/name/videos" the second. A literal
// prefix counts as well, so "/@someone" goes to "/@:user" and not "/:id". A parameter needs at
// least one character: "/embed/" does not match "/embed/:id". The "*" may stand for nothing, as
// "/profile/" shows, and captures no parameter. Values are decoded after the path is split, so
// "a%20b%2Fc" stays one segment and yields "a b/c".
INSTANTIATE_TEST_SUITE_P(
    Table, RouterPrecedence,
    ::testing::Values(
        PrecedenceCase{{"/channel/:ucid/about", "/channel/:ucid/*"},
                       "/channel/UC1/about",
                       "/channel/:ucid/about",
                       {{"ucid", "UC1"}}},
        PrecedenceCase{
            {"/channel/:ucid/about", "/channel/:ucid/*"}, "/channel/UC1/x/y", "/channel/:ucid/*", {{"ucid", "UC1"}}},
        PrecedenceCase{{"/channel/:ucid", "/channel/:ucid/videos", "/channel/:ucid/*"},
                       "/channel/UC1/videos",
                       "/channel/:ucid/videos",
                       {{"ucid", "UC1"}}},
        PrecedenceCase{{"/channel/:ucid", "/channel/:ucid/*"}, "/channel/UC1", "/channel/:ucid", {{"ucid", "UC1"}}},
        PrecedenceCase{
            {"/c/:user/live", "/c/:user/:tab", "/c/:user"}, "/c/name/live", "/c/:user/live", {{"user", "name"}}},
        PrecedenceCase{{"/c/:user/live", "/c/:user/:tab", "/c/:user"},
                       "/c/name/videos",
                       "/c/:user/:tab",
                       {{"user", "name"}, {"tab", "videos"}}},
        PrecedenceCase{{"/api/manifest/dash/id/:id", "/api/manifest/dash/id/videoplayback",
                        "/api/manifest/dash/id/videoplayback/*"},
                       "/api/manifest/dash/id/videoplayback",
                       "/api/manifest/dash/id/videoplayback",
                       {}},
        PrecedenceCase{{"/api/manifest/dash/id/:id", "/api/manifest/dash/id/videoplayback",
                        "/api/manifest/dash/id/videoplayback/*"},
                       "/api/manifest/dash/id/videoplayback/a/b",
                       "/api/manifest/dash/id/videoplayback/*",
                       {}},
        PrecedenceCase{{"/api/manifest/dash/id/:id", "/api/manifest/dash/id/videoplayback"},
                       "/api/manifest/dash/id/abc",
                       "/api/manifest/dash/id/:id",
                       {{"id", "abc"}}},
        PrecedenceCase{{"/embed/", "/embed/:id"}, "/embed/", "/embed/", {}},
        PrecedenceCase{{"/embed/", "/embed/:id"}, "/embed/xyz", "/embed/:id", {{"id", "xyz"}}},
        PrecedenceCase{{"/embed/:id"}, "/embed/", "", {}},
        PrecedenceCase{{"/@:user", "/@:user/:tab", "/:id"}, "/@someone", "/@:user", {{"user", "someone"}}},
        PrecedenceCase{{"/@:user", "/@:user/:tab", "/:id"},
                       "/@someone/videos",
                       "/@:user/:tab",
                       {{"user", "someone"}, {"tab", "videos"}}},
        PrecedenceCase{{"/@:user", "/:id"}, "/watch", "/:id", {{"id", "watch"}}},
        PrecedenceCase{{"/@:user"}, "/@", "", {}},
        // A literal branch that fails deeper gives way to the parameter.
        PrecedenceCase{{"/api/v1/channels/comments/:ucid", "/api/v1/channels/:ucid/comments"},
                       "/api/v1/channels/comments/comments",
                       "/api/v1/channels/comments/:ucid",
                       {{"ucid", "comments"}}},
        PrecedenceCase{{"/api/v1/channels/comments/:ucid", "/api/v1/channels/:ucid/comments"},
                       "/api/v1/channels/UC1/comments",
                       "/api/v1/channels/:ucid/comments",
                       {{"ucid", "UC1"}}},
        PrecedenceCase{{"/profile", "/profile/*"}, "/profile/", "/profile/*", {}},
        PrecedenceCase{{"/ggpht/*"}, "/ggpht/a/b/c.jpg", "/ggpht/*", {}}, PrecedenceCase{{"/"}, "", "/", {}},
        PrecedenceCase{{"/watch"}, "/Watch", "", {}},
        PrecedenceCase{{"/watch/:id"}, "/watch/a%20b%2Fc", "/watch/:id", {{"id", "a b/c"}}}));

TEST(Router, HeadFallsBackToTheGetRouteAndMethodsAreCaseSensitive) {
  Router router;
  router.add("GET", "/watch", nullptr);
  router.add("HEAD", "/only-head", nullptr);
  router.add("OPTIONS", "/videoplayback", nullptr);
  PathParams params;
  const auto* head = router.find("HEAD", "/watch", params);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->method, "GET");
  // A route registered for HEAD itself is found under its own method, with no GET route needed.
  EXPECT_EQ(router.find("HEAD", "/only-head", params)->method, "HEAD");
  EXPECT_EQ(router.find("get", "/watch", params), nullptr);
  EXPECT_EQ(router.find("POST", "/watch", params), nullptr);
  // The fallback serves HEAD alone: OPTIONS does not borrow the GET route, nor GET the OPTIONS
  // route.
  EXPECT_EQ(router.find("OPTIONS", "/watch", params), nullptr);
  EXPECT_EQ(router.find("GET", "/videoplayback", params), nullptr);
}

TEST(Router, AMethodMissingOnTheBestPatternFallsToTheNextOne) {
  Router router;
  // The literal pattern fits the path better but has no GET route, so the search must go on to the
  // wildcard instead of reporting no match.
  router.add("OPTIONS", "/videoplayback/x", nullptr);
  router.add("GET", "/videoplayback/*", nullptr);
  PathParams params;
  const auto* route = router.find("GET", "/videoplayback/x", params);
  ASSERT_NE(route, nullptr);
  EXPECT_EQ(route->pattern.text(), "/videoplayback/*");
}

TEST(Router, RefusesBadPathsAtRegistration) {
  Router router;
  // In order: an empty pattern, two without a leading slash, a "*" before the end, and a parameter
  // without a name.
  for (const char* bad : {"", "watch", "*", "/a/*/b", "/a/:"})
    EXPECT_THROW(router.add("GET", bad, nullptr), std::invalid_argument) << bad;
  router.add("GET", "/a", nullptr);
  EXPECT_THROW(router.add("GET", "/a", nullptr), std::invalid_argument);
  router.add("POST", "/a", nullptr);
  // Only GET and POST on "/a" count: the same pattern may serve several methods, and the six
  // refused calls add nothing.
  EXPECT_EQ(router.size(), 2u);
}

// `matches` is the answer expected of matches(); the result of applies() is derived from it
// according to the kind of list.
struct ListCase {
  RouteList::MethodMatch mode;
  std::string method;
  std::string path;
  bool matches;
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.method << " " << c.path; }

class RouteListMatch : public ::testing::TestWithParam<ListCase> {};

// The same entries go into an Only list and an Exclude list. An Only list applies where it
// matches, an Exclude list everywhere else, so one row checks both directions.
TEST_P(RouteListMatch, MatchesMethodAndPattern) {
  const ListCase& c = GetParam();
  RouteList list(RouteList::Kind::Only, c.mode);
  list.add("GET", {"/videoplayback", "/videoplayback/*", "/api/v1/videos/:id", "/embed/*"});
  list.add("POST", {"/data_control"});
  EXPECT_EQ(list.matches(c.method, c.path), c.matches) << c.method << " " << c.path;
  RouteList exclude(RouteList::Kind::Exclude, c.mode);
  exclude.add("GET", {"/videoplayback", "/videoplayback/*", "/api/v1/videos/:id", "/embed/*"});
  exclude.add("POST", {"/data_control"});
  EXPECT_EQ(exclude.applies(c.method, c.path), !c.matches);
  EXPECT_EQ(list.applies(c.method, c.path), c.matches);
}

using enum RouteList::MethodMatch;
INSTANTIATE_TEST_SUITE_P(
    Table, RouteListMatch,
    ::testing::Values(
        ListCase{Exact, "GET", "/videoplayback", true}, ListCase{Exact, "GET", "/videoplaybackx", false},
        ListCase{Exact, "GET", "/videoplayback/", true}, ListCase{Exact, "GET", "/api/v1/videos/abc", true},
        ListCase{Exact, "GET", "/api/v1/videos/abc/x", false}, ListCase{Exact, "HEAD", "/api/v1/videos/abc", false},
        ListCase{Exact, "get", "/videoplayback", false}, ListCase{LowerCase, "get", "/videoplayback", true},
        ListCase{LowerCase, "Post", "/data_control", true}, ListCase{Exact, "GET", "/data_control", false},
        ListCase{Exact, "GET", "/embed/abc", true}, ListCase{Exact, "POST", "/embed/abc", false}));

TEST(RouteList, EmptyOrBlankPathCountsAsRoot) {
  RouteList list(RouteList::Kind::Only, RouteList::MethodMatch::Exact);
  list.add("GET", {"/"});
  EXPECT_TRUE(list.matches("GET", ""));
  // A path of spaces alone is treated like the empty one, and both match the entry for "/".
  EXPECT_TRUE(list.matches("GET", "  "));
  EXPECT_FALSE(list.matches("GET", "/x"));
}

}  // namespace
