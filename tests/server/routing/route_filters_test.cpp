/*
 * Checks which of the six filter lists a request's method and path fall into, and whether a filter
 * then acts. Each table row goes through matching_lists, which asks the lists of a built
 * RouteFilters one by one and gathers the labels of those that match. The second test asks
 * applies() instead, because a match makes some filters act and others stay away.
 */
#include "server/routing/route_filters.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>

namespace {

using Pavona::Routing::RouteFilters;

// The set must be complete: a label left out says that list must not match, and an empty set that
// none may.
struct FilterCase {
  std::string method;
  std::string path;
  std::set<std::string> matching;  // the lists with an entry for the request
};

// GoogleTest finds this by argument-dependent lookup and prints a failing row as its method and
// path.
void PrintTo(const FilterCase& c, std::ostream* out) { *out << c.method << " " << c.path; }

std::set<std::string> matching_lists(const RouteFilters& filters, const FilterCase& c) {
  // The labels are what the table rows spell, so renaming one means changing the rows too.
  const std::pair<const char*, const Pavona::Http::RouteList*> lists[] = {{"exception", &filters.exception},
                                                                          {"compress", &filters.compress},
                                                                          {"auth", &filters.auth},
                                                                          {"api", &filters.api},
                                                                          {"abusable", &filters.disable_abusable_api},
                                                                          {"frame", &filters.deny_frame}};
  std::set<std::string> names;
  for (const auto& [name, list] : lists)
    if (list->matches(c.method, c.path)) names.insert(name);
  return names;
}

class RouteFilterTable : public ::testing::TestWithParam<FilterCase> {};

TEST_P(RouteFilterTable, MatchesExactlyTheExpectedLists) {
  // Built once, on the first row run in the process, and then only read.
  static const RouteFilters filters = RouteFilters::build();
  EXPECT_EQ(matching_lists(filters, GetParam()), GetParam().matching);
}

// Neighbouring rows pin the edges. GET /api/v1/videos/abc is in "abusable", but POST or one more
// path segment takes it out; lowercase "get" also loses "api" yet keeps "exception". Tests are
// named by index, so a row inserted midway renames those after it.
INSTANTIATE_TEST_SUITE_P(
    Requests, RouteFilterTable,
    ::testing::Values(FilterCase{"GET", "/api/v1/videos/abc", {"api", "abusable", "exception"}},
                      FilterCase{"GET", "/api/v1/auth/feed", {"auth", "api", "exception"}},
                      FilterCase{"GET", "/api/v1/", {"api", "exception"}},
                      FilterCase{"HEAD", "/api/v1/clips/x", {"api", "abusable", "exception"}},
                      FilterCase{"POST", "/api/v1/videos/x", {"api", "exception"}},
                      FilterCase{"GET", "/api/v1/videos/x/y", {"api", "exception"}},
                      FilterCase{"OPTIONS", "/api/v1/transcripts/x", {"api", "exception"}},
                      FilterCase{"get", "/api/v1/videos/abc", {"exception"}},
                      FilterCase{"get", "/vi/abc/hq.jpg", {"compress"}},
                      FilterCase{"GET", "/videoplayback", {"compress"}},
                      FilterCase{"GET", "/videoplayback/id/1", {"compress"}}, FilterCase{"GET", "/videoplaybacks", {}},
                      FilterCase{"GET", "/ggpht/a/b", {"compress"}},
                      FilterCase{"GET", "/api/v1/auth/notifications", {"compress", "auth", "api", "exception"}},
                      FilterCase{"POST", "/api/v1/auth/notifications", {"compress", "auth", "api", "exception"}},
                      FilterCase{"POST", "/data_control", {"compress"}}, FilterCase{"GET", "/data_control", {}},
                      FilterCase{"GET", "/embed/abc", {"frame"}}, FilterCase{"POST", "/embed/abc", {}},
                      FilterCase{"HEAD", "/embed/abc", {}}, FilterCase{"GET", "/watch", {}}, FilterCase{"GET", "", {}},
                      FilterCase{"GET", "/API/v1/videos/abc", {}}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(RouteFilters, KindsDecideWhoActs) {
  const RouteFilters filters = RouteFilters::build();
  // Exclusion lists act on everything they do not match.
  EXPECT_TRUE(filters.deny_frame.applies("GET", "/watch"));
  // GET /embed/abc matches the list, as the table shows, and is therefore left alone.
  EXPECT_FALSE(filters.deny_frame.applies("GET", "/embed/abc"));
  EXPECT_TRUE(filters.compress.applies("GET", "/data_control"));
  EXPECT_FALSE(filters.compress.applies("POST", "/data_control"));
  // Only-lists act on what they match.
  EXPECT_TRUE(filters.api.applies("DELETE", "/api/v1/auth/playlists/x"));
  // No /auth/ in the path, so no match, and an only-list does not act.
  EXPECT_FALSE(filters.auth.applies("GET", "/api/v1/playlists/x"));
}

}  // namespace
