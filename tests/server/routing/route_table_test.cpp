#include "server/routing/route_table.hpp"

#include "server/config/config.hpp"
#include "server/http/request.hpp"
#include "server/http/server.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace Pavona::Routing {

void PrintTo(const RouteRow& row, std::ostream* os) {
  *os << row.number << " " << row.method << " " << row.path;
}

}  // namespace Pavona::Routing

namespace {

using Pavona::Config;
using Pavona::Http::PathParams;
using Pavona::Routing::RouteRow;

// A server holding every row that `notifications` keeps, each bound to a stub action.
std::unique_ptr<Pavona::Http::Server> stub_server(bool notifications) {
  auto server = std::make_unique<Pavona::Http::Server>();
  Config config;
  config.enable_user_notifications = notifications;
  Pavona::Routing::register_rows(
      *server, config, 1, Pavona::Routing::kRouteCount,
      [](const RouteRow&) -> std::optional<Pavona::Http::RouteAction> {
        return [](Pavona::Http::Context&) -> Pavona::Core::Task<std::string> { co_return ""; };
      });
  return server;
}

Pavona::Http::Server& full_server() {
  static const std::unique_ptr<Pavona::Http::Server> server = stub_server(true);
  return *server;
}

// The row a request reaches: 0 for none.
int reached(Pavona::Http::Server& server, std::string_view method, std::string_view target,
            PathParams* params = nullptr) {
  Pavona::Http::Request request;
  request.set_method(method);
  request.set_target(target);
  PathParams found_params;
  const auto* route = server.router().find(method, request.path(), found_params);
  if (params) *params = found_params;
  if (!route) return 0;
  for (const RouteRow& row : Pavona::Routing::route_rows())
    if (row.method == route->method && row.path == route->pattern.text()) return row.number;
  ADD_FAILURE() << "a route that is no row: " << route->method << " " << route->pattern.text();
  return -1;
}

// A path that the row's pattern matches: each parameter becomes "v-<name>", the glob
// "g/h". Returns the parameters it put in.
std::string sample_path(std::string_view pattern, PathParams& params) {
  std::string path;
  std::size_t i = 0;
  while (i < pattern.size()) {
    if (pattern[i] == ':') {
      std::size_t end = pattern.find('/', i);
      if (end == std::string_view::npos) end = pattern.size();
      const std::string name{pattern.substr(i + 1, end - i - 1)};
      params.emplace_back(name, "v-" + name);
      path += "v-" + name;
      i = end;
    } else if (pattern[i] == '*') {
      path += "g/h";
      ++i;
    } else {
      path += pattern[i++];
    }
  }
  return path;
}

TEST(RouteRows, AreNumberedInOrderWithTheMethodsCounted) {
  std::map<std::string, int> methods;
  int want = 1;
  for (const RouteRow& row : Pavona::Routing::route_rows()) {
    EXPECT_EQ(row.number, want++);
    EXPECT_TRUE(row.path.starts_with("/")) << row.number;
    ++methods[std::string{row.method}];
  }
  EXPECT_EQ(methods, (std::map<std::string, int>{
                         {"GET", 134}, {"POST", 28}, {"OPTIONS", 6}, {"DELETE", 5}, {"PATCH", 1}}));
  EXPECT_EQ(full_server().router().size(), 174u);
  EXPECT_EQ(stub_server(false)->router().size(), 171u);
}

class EveryRow : public ::testing::TestWithParam<RouteRow> {};

TEST_P(EveryRow, ASampleOfItsPatternReachesIt) {
  const RouteRow& row = GetParam();
  PathParams want_params;
  const std::string path = sample_path(row.path, want_params);
  PathParams params;
  EXPECT_EQ(reached(full_server(), row.method, path, &params), row.number) << path;
  EXPECT_EQ(params, want_params) << path;
  // The query never takes part.
  EXPECT_EQ(reached(full_server(), row.method, path + "?v=1&list=2"), row.number) << path;
}

INSTANTIATE_TEST_SUITE_P(Table, EveryRow, ::testing::ValuesIn(Pavona::Routing::route_rows().begin(),
                                                              Pavona::Routing::route_rows().end()));

struct PrecedenceCase {
  std::string method;
  std::string target;
  int want;  // the row, 0 for no match
  bool notifications = true;
};

void PrintTo(const PrecedenceCase& c, std::ostream* os) {
  *os << c.method << " " << c.target << (c.notifications ? "" : " (notifications off)");
}

class Precedence : public ::testing::TestWithParam<PrecedenceCase> {};

TEST_P(Precedence, ReachesTheRowOfTheMostLiteralPattern) {
  const PrecedenceCase& c = GetParam();
  static const std::unique_ptr<Pavona::Http::Server> quiet = stub_server(false);
  Pavona::Http::Server& server = c.notifications ? full_server() : *quiet;
  EXPECT_EQ(reached(server, c.method, c.target), c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Precedence,
    ::testing::Values(
        // A literal segment beats a parameter, a parameter beats the glob.
        PrecedenceCase{"GET", "/channel/UC1/about", 17},
        PrecedenceCase{"GET", "/channel/UC1/videos", 7},
        PrecedenceCase{"GET", "/channel/UC1", 5},
        PrecedenceCase{"GET", "/channel/UC1/anything", 22},
        PrecedenceCase{"GET", "/channel/UC1/about/more", 22},
        PrecedenceCase{"GET", "/channel/UC1/", 22},
        PrecedenceCase{"GET", "/c/name/live", 20},
        PrecedenceCase{"GET", "/c/name/videos", 24},
        PrecedenceCase{"GET", "/c/name", 23},
        PrecedenceCase{"GET", "/user/name/live", 19},
        PrecedenceCase{"GET", "/user/name/live/x", 0},
        PrecedenceCase{"GET", "/api/manifest/dash/id/videoplayback", 104},
        PrecedenceCase{"GET", "/api/manifest/dash/id/abc", 103},
        PrecedenceCase{"GET", "/api/manifest/dash/id/videoplayback/a/b", 105},
        PrecedenceCase{"OPTIONS", "/api/manifest/dash/id/videoplayback", 106},
        PrecedenceCase{"OPTIONS", "/api/manifest/dash/id/abc", 0},
        PrecedenceCase{"GET", "/embed/", 43},
        PrecedenceCase{"GET", "/embed/abc", 44},
        PrecedenceCase{"GET", "/embed", 0},
        PrecedenceCase{"GET", "/embed/abc/def", 0},
        PrecedenceCase{"GET", "/@name", 27},
        PrecedenceCase{"GET", "/@name/videos", 28},
        PrecedenceCase{"GET", "/@", 0},
        PrecedenceCase{"GET", "/api/v1/channels/comments/UC1", 142},
        PrecedenceCase{"GET", "/api/v1/channels/UC1/comments", 143},
        PrecedenceCase{"GET", "/api/v1/channels/UC1", 127},
        PrecedenceCase{"GET", "/api/v1/auth/playlists/PL1", 172},
        PrecedenceCase{"GET", "/api/v1/playlists/PL1", 171},
        PrecedenceCase{"DELETE", "/api/v1/auth/history", 154},
        PrecedenceCase{"DELETE", "/api/v1/auth/history/abc", 153},
        PrecedenceCase{"GET", "/videoplayback", 110},
        PrecedenceCase{"GET", "/videoplayback/id/x/itag/22", 111},
        PrecedenceCase{"OPTIONS", "/videoplayback/id/x", 113},
        PrecedenceCase{"GET", "/ggpht/a/b/c", 95},
        PrecedenceCase{"GET", "/profile", 31},
        PrecedenceCase{"GET", "/profile/x", 32},
        // HEAD falls back on GET; other methods do not.
        PrecedenceCase{"HEAD", "/watch", 33},
        PrecedenceCase{"HEAD", "/api/v1/videos/abc", 118},
        PrecedenceCase{"OPTIONS", "/watch", 0},
        PrecedenceCase{"POST", "/watch", 0},
        PrecedenceCase{"OPTIONS", "/search", 0},
        PrecedenceCase{"PUT", "/search", 0},
        PrecedenceCase{"get", "/watch", 0},
        PrecedenceCase{"POST", "/search", 60},
        // The query never selects a route.
        PrecedenceCase{"GET", "/watch?v=abc&list=PL1", 33},
        PrecedenceCase{"GET", "/?q=/watch", 1},
        PrecedenceCase{"GET", "/Watch", 0},
        // The notification routes vanish with the setting off.
        PrecedenceCase{"GET", "/modify_notifications", 94},
        PrecedenceCase{"GET", "/api/v1/auth/notifications", 168},
        PrecedenceCase{"POST", "/api/v1/auth/notifications", 169},
        PrecedenceCase{"GET", "/modify_notifications", 0, false},
        PrecedenceCase{"GET", "/api/v1/auth/notifications", 0, false},
        PrecedenceCase{"POST", "/api/v1/auth/notifications", 0, false},
        PrecedenceCase{"HEAD", "/api/v1/auth/notifications", 0, false},
        PrecedenceCase{"GET", "/api/v1/auth/tokens", 165, false}));

TEST(RegisterAll, BindsOnlyTheRowsWhoseActionExists) {
  Pavona::Http::Server server;
  Config config;
  Pavona::Routing::register_all(server, config);
  EXPECT_EQ(server.router().size(), 105u);
  EXPECT_EQ(reached(server, "POST", "/download"), 42);
  EXPECT_EQ(reached(server, "GET", "/embed/"), 43);
  EXPECT_EQ(reached(server, "GET", "/embed/abcdefghijk"), 44);
  EXPECT_EQ(reached(server, "GET", "/view_all_playlists"), 82);
  EXPECT_EQ(reached(server, "GET", "/playlist"), 54);
  EXPECT_EQ(reached(server, "GET", "/mix"), 55);
  EXPECT_EQ(reached(server, "GET", "/api/v1/auth/tokens"), 165);
  EXPECT_EQ(reached(server, "POST", "/api/v1/auth/tokens/register"), 166);
  EXPECT_EQ(reached(server, "POST", "/api/v1/auth/tokens/unregister"), 167);
  EXPECT_EQ(reached(server, "GET", "/api/v1/auth/notifications"), 168);
  EXPECT_EQ(reached(server, "POST", "/api/v1/auth/notifications"), 169);
  EXPECT_EQ(reached(server, "GET", "/search"), 59);
  EXPECT_EQ(reached(server, "POST", "/search"), 60);
  EXPECT_EQ(reached(server, "GET", "/hashtag/news"), 61);
  EXPECT_EQ(reached(server, "OPTIONS", "/sb/i/abc/storyboard3_L1/M0.jpg"), 96);
  EXPECT_EQ(reached(server, "HEAD", "/vi/abcdefghijk/maxres.jpg"), 100);
  EXPECT_EQ(reached(server, "GET", "/api/manifest/dash/id/abcdefghijk"), 103);
  EXPECT_EQ(reached(server, "GET", "/api/manifest/hls_playlist/id/x/file/index.m3u8"), 108);
  EXPECT_EQ(reached(server, "GET", "/api/manifest/hls_variant/id/x/file/index.m3u8"), 109);
  EXPECT_EQ(reached(server, "GET", "/videoplayback"), 110);
  EXPECT_EQ(reached(server, "OPTIONS", "/api/manifest/dash/id/videoplayback/id/1"), 107);
  EXPECT_EQ(reached(server, "GET", "/latest_version"), 114);
  EXPECT_EQ(reached(server, "GET", "/companion/videoplayback"), 115);
  EXPECT_EQ(reached(server, "POST", "/companion/youtubei/v1/player"), 116);
  EXPECT_EQ(reached(server, "OPTIONS", "/companion/videoplayback"), 117);
  EXPECT_EQ(reached(server, "GET", "/api/v1/videos/abcdefghijk"), 118);
  EXPECT_EQ(reached(server, "GET", "/api/v1/captions/abcdefghijk"), 120);
  EXPECT_EQ(reached(server, "GET", "/api/v1/transcripts/abcdefghijk"), 124);
  EXPECT_EQ(reached(server, "GET", "/api/v1/storyboards/abcdefghijk"), 119);
  EXPECT_EQ(reached(server, "GET", "/api/v1/annotations/abcdefghijk"), 121);
  EXPECT_EQ(reached(server, "GET", "/api/v1/channels/UCabc"), 127);
  EXPECT_EQ(reached(server, "GET", "/api/v1/channels/UCabc/latest"), 128);
  EXPECT_EQ(reached(server, "GET", "/api/v1/channels/UCabc/posts"), 137);
  EXPECT_EQ(reached(server, "GET", "/api/v1/channels/comments/UCabc"), 142);
  EXPECT_EQ(reached(server, "GET", "/api/v1/channels/UCabc/comments"), 143);
  EXPECT_EQ(reached(server, "GET", "/api/v1/post/Ugabc"), 140);
  EXPECT_EQ(reached(server, "GET", "/api/v1/post/Ugabc/comments"), 141);
  EXPECT_EQ(reached(server, "GET", "/api/v1/comments/abcdefghijk"), 122);
  EXPECT_EQ(reached(server, "GET", "/api/v1/trending"), 125);
  EXPECT_EQ(reached(server, "GET", "/api/v1/popular"), 126);
  EXPECT_EQ(reached(server, "GET", "/api/v1/search"), 144);
  EXPECT_EQ(reached(server, "GET", "/api/v1/search/suggestions"), 145);
  EXPECT_EQ(reached(server, "GET", "/api/v1/hashtag/music"), 146);
  EXPECT_EQ(reached(server, "GET", "/api/v1/stats"), 170);
  EXPECT_EQ(reached(server, "GET", "/api/v1/resolveurl"), 174);
  EXPECT_EQ(reached(server, "GET", "/api/v1/playlists/PLabc"), 171);
  EXPECT_EQ(reached(server, "GET", "/api/v1/mixes/RDabc"), 173);
  EXPECT_EQ(reached(server, "GET", "/api/v1/auth/playlists/PLabc"), 172);
  EXPECT_EQ(reached(server, "GET", "/api/v1/auth/playlists"), 159);
  EXPECT_EQ(reached(server, "POST", "/api/v1/auth/playlists"), 160);
  EXPECT_EQ(reached(server, "PATCH", "/api/v1/auth/playlists/PVPLabc"), 161);
  EXPECT_EQ(reached(server, "DELETE", "/api/v1/auth/playlists/PVPLabc"), 162);
  EXPECT_EQ(reached(server, "POST", "/api/v1/auth/playlists/PVPLabc/videos"), 163);
  EXPECT_EQ(reached(server, "DELETE", "/api/v1/auth/playlists/PVPLabc/videos/7F"), 164);
  EXPECT_EQ(reached(server, "GET", "/api/v1/auth/preferences"), 147);
  EXPECT_EQ(reached(server, "POST", "/api/v1/auth/preferences"), 148);
  EXPECT_EQ(reached(server, "GET", "/api/v1/auth/history"), 151);
  EXPECT_EQ(reached(server, "POST", "/api/v1/auth/history/abcdefghijk"), 152);
  EXPECT_EQ(reached(server, "DELETE", "/api/v1/auth/history/abcdefghijk"), 153);
  EXPECT_EQ(reached(server, "DELETE", "/api/v1/auth/history"), 154);
  EXPECT_EQ(reached(server, "GET", "/api/v1/auth/feed"), 155);
  EXPECT_EQ(reached(server, "GET", "/api/v1/auth/subscriptions"), 156);
  EXPECT_EQ(reached(server, "POST", "/api/v1/auth/subscriptions/UCabc"), 157);
  EXPECT_EQ(reached(server, "DELETE", "/api/v1/auth/subscriptions/UCabc"), 158);
  EXPECT_EQ(reached(server, "GET", "/api/v1/clips/UgkxAbc"), 123);
  EXPECT_EQ(reached(server, "GET", "/"), 1);
  EXPECT_EQ(reached(server, "GET", "/results"), 58);
  EXPECT_EQ(reached(server, "GET", "/watch"), 33);
  EXPECT_EQ(reached(server, "POST", "/watch_ajax"), 34);
  EXPECT_EQ(reached(server, "GET", "/watch/abcdefghijk"), 35);
  EXPECT_EQ(reached(server, "GET", "/live/abcdefghijk"), 36);
  EXPECT_EQ(reached(server, "GET", "/shorts/abcdefghijk"), 37);
  EXPECT_EQ(reached(server, "GET", "/clip/UgkxAbc"), 38);
  EXPECT_EQ(reached(server, "GET", "/w/abcdefghijk"), 39);
  EXPECT_EQ(reached(server, "GET", "/v/abcdefghijk"), 40);
  EXPECT_EQ(reached(server, "GET", "/e/abcdefghijk"), 41);
  EXPECT_EQ(reached(server, "GET", "/watch_videos"), 56);
}

TEST(RegisterAll, TheCompanionRelayTakesLargerBodiesThanOtherRoutes) {
  Pavona::Http::Server server;
  Pavona::Routing::register_all(server, Config{});
  PathParams params;
  const auto* post = server.router().find("POST", "/companion/youtubei/v1/player", params);
  const auto* get = server.router().find("GET", "/companion/videoplayback", params);
  ASSERT_TRUE(post && get);
  EXPECT_TRUE(post->body.read);
  EXPECT_EQ(post->body.limit, 1024u * 1024u);
  EXPECT_EQ(get->body.limit, Pavona::Http::RequestBody::kDefaultLimit);
}

}  // namespace
