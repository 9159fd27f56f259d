/*
 * Checks the route table both as a list of patterns ranked by the router and as the set of routes
 * a configured server ends up with. Requests are resolved by router lookup alone, so no handler
 * runs and no request is sent. Pattern tests look a request up in a server that holds every row
 * and map the result back to its row. Handler tests look it up in a server filled by register_all
 * and compare the stored handler. The servers are built on first use and shared by the tests, so
 * nothing here may change them after that.
 */
#include "server/routing/route_table.hpp"

#include "server/base/config/config.hpp"
#include "server/pages/account/account_routes.hpp"
#include "server/pages/account/login_routes.hpp"
#include "server/pages/account/token_routes.hpp"
#include "server/pages/atom/atom_routes.hpp"
#include "server/pages/atom/feed_webhook.hpp"
#include "server/pages/channels/channel_routes.hpp"
#include "server/pages/feeds/feed_pages.hpp"
#include "server/pages/feeds/subscription_routes.hpp"
#include "server/pages/misc/misc_pages.hpp"
#include "server/pages/misc/misc_redirects.hpp"
#include "server/pages/playlists/playlist_forms.hpp"
#include "server/pages/playlists/playlist_pages.hpp"
#include "server/pages/preferences/preferences_routes.hpp"
#include "server/pages/search/search_pages.hpp"
#include "server/pages/watch/embed_page.hpp"
#include "server/pages/watch/watch_routes.hpp"
#include "server/routing/download_route.hpp"
#include "server/web/api/account.hpp"
#include "server/web/api/annotations.hpp"
#include "server/web/api/captions.hpp"
#include "server/web/api/channels.hpp"
#include "server/web/api/clips.hpp"
#include "server/web/api/comments.hpp"
#include "server/web/api/feeds.hpp"
#include "server/web/api/misc.hpp"
#include "server/web/api/notifications.hpp"
#include "server/web/api/playlists.hpp"
#include "server/web/api/search.hpp"
#include "server/web/api/signed_in_playlists.hpp"
#include "server/web/api/storyboards.hpp"
#include "server/web/api/tokens.hpp"
#include "server/web/api/transcripts.hpp"
#include "server/web/api/videos.hpp"
#include "server/web/http/request.hpp"
#include "server/web/http/server.hpp"
#include "server/web/media/companion_relay.hpp"
#include "server/web/media/dash_route.hpp"
#include "server/web/media/hls_playlists.hpp"
#include "server/web/media/images.hpp"
#include "server/web/media/latest_version.hpp"
#include "server/web/media/video_playback.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Pavona::Routing {

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// RouteRow. Without it a failing parameterised test would show the row in GoogleTest's fallback
// form instead of, say, "GET /watch".
void PrintTo(const RouteRow& row, std::ostream* os) { *os << row.method << " " << row.path; }

}  // namespace Pavona::Routing

namespace {

namespace Frontend = Pavona::Frontend;
namespace Routes = Pavona::Routes;
namespace V1 = Pavona::Routes::API::V1;
using Pavona::Config;
using Pavona::Http::PathParams;
using Pavona::Routing::Handler;
using Pavona::Routing::RouteRow;

// Stands in a Served case for "no route is expected". It is a null Handler, so the dispatch test
// can tell the two kinds of case apart by testing the pointer alone.
constexpr Handler kUnbuilt = nullptr;

// A server holding every row of the table, built or not, each bound to a stub action: the
// table's patterns as the router ranks them.
Pavona::Http::Server& every_row_server() {
  // A function-local static: the server is built on the first call and kept until the program
  // ends. Every lookup then uses the same router, and the routes it hands out as pointers stay
  // alive between tests.
  static const std::unique_ptr<Pavona::Http::Server> server = [] {
    auto made = std::make_unique<Pavona::Http::Server>();
    // The row's handler and site rule are not consulted, so a row without a handler takes part in
    // the ranking as well. The stub exists only because a route needs an action; the tests look
    // routes up and do not run it.
    for (const RouteRow& row : Pavona::Routing::route_rows())
      made->route(std::string{row.method}, std::string{row.path},
                  [](Pavona::Http::Context&) -> Pavona::Core::Task<std::string> { co_return ""; });
    // Ownership passes to the static above; callers get a reference and must not delete or refill
    // the server.
    return made;
  }();
  return *server;
}

// The server as the program registers it, with the notification routes on or off.
Pavona::Http::Server& registered_server(bool notifications) {
  // Builds one server per setting through register_all, so the tests see the rows that
  // registration really lets through and the actions it wraps around them, unlike the stubs of
  // every_row_server.
  static const auto make = [](bool on) {
    auto server = std::make_unique<Pavona::Http::Server>();
    Config config;
    // The only setting changed from the Config defaults, so a difference between the two servers
    // comes from this switch.
    config.enable_user_notifications = on;
    Pavona::Routing::register_all(*server, config);
    return server;
  };
  // Both servers are built on the first call, whichever one is asked for, and then live side by
  // side. A case for one setting therefore cannot disturb a case for the other, in whatever order
  // the tests run.
  static const std::unique_ptr<Pavona::Http::Server> on = make(true);
  static const std::unique_ptr<Pavona::Http::Server> off = make(false);
  return notifications ? *on : *off;
}

// Resolves a method and target as a request would be, and returns the router's own route, or
// nullptr when none matches. The pointer belongs to the server, which must outlive its use; the
// static servers above do.
const Pavona::Http::Route* route_of(Pavona::Http::Server& server, std::string_view method, std::string_view target,
                                    PathParams* params = nullptr) {
  Pavona::Http::Request request;
  request.set_method(method);
  // The full target goes into the request and only request.path() goes to the router. That is how
  // "/watch?v=abc&list=PL1" is looked up as "/watch", so tests may pass targets with a query.
  request.set_target(target);
  // The lookup needs somewhere to put parameters even when the caller wants none, hence the local
  // object.
  PathParams found_params;
  const auto* route = server.router().find(method, request.path(), found_params);
  // Overwrites what the caller's object held, whether or not a route was found, so no parameters
  // from an earlier lookup are left in it.
  if (params) *params = found_params;
  return route;
}

// The row a request reaches among all rows: nullptr for none.
const RouteRow* reached(std::string_view method, std::string_view target, PathParams* params = nullptr) {
  // Asks the server with every row, so the answer does not depend on the notification setting or
  // on whether the row has a handler.
  const auto* route = route_of(every_row_server(), method, target, params);
  if (!route) return nullptr;
  // Recovers the table row from the route by method and pattern text, which together are unique in
  // the table. The route's method is compared, not the requested one: "HEAD /watch" is answered by
  // the GET route and has to lead to the "GET /watch" row. The address returned is that of the
  // table's own element, so callers may compare rows by pointer, which relies on route_rows()
  // giving the same storage on each call.
  for (const RouteRow& row : Pavona::Routing::route_rows())
    if (row.method == route->method && row.path == route->pattern.text()) return &row;
  // The failure is recorded without stopping the test. The caller then gets nullptr as for an
  // unmatched request, and this message is what tells the two apart.
  ADD_FAILURE() << "a route that is no row: " << route->method << " " << route->pattern.text();
  return nullptr;
}

// Turns the result into text so that a case can write "no match" as an empty string. That cannot
// be confused with a row, because a row's path has to start with "/", which the first RouteRows
// test checks.
std::string pattern_reached(std::string_view method, std::string_view target) {
  const RouteRow* row = reached(method, target);
  return row ? std::string{row->path} : std::string{};
}

// A path that the row's pattern matches: each parameter becomes "v-<name>", the glob
// "g/h". Returns the parameters it put in.
std::string sample_path(std::string_view pattern, PathParams& params) {
  std::string path;
  std::size_t i = 0;
  while (i < pattern.size()) {
    // A colon starts a parameter wherever it stands, not only after a slash: "/@:user" gives
    // "/@v-user".
    if (pattern[i] == ':') {
      // The name runs to the next slash or to the end of the pattern. In "/c/:user/:tab" the first
      // colon is at 3 and the slash at 8, so the name is the four characters from 4; the second
      // finds no slash and takes the size, 13, as its end.
      std::size_t end = pattern.find('/', i);
      if (end == std::string_view::npos) end = pattern.size();
      const std::string name{pattern.substr(i + 1, end - i - 1)};
      // Appended in pattern order and without clearing first, so the caller passes an empty
      // object. The value carries the name, which makes two swapped parameters show up as a
      // mismatch. The "v-" prefix keeps the value from being the bare name, which could equal a
      // literal segment of a sibling row.
      params.emplace_back(name, "v-" + name);
      path += "v-" + name;
      // Continues at the slash itself, not after it, so the literal branch copies it into the
      // path.
      i = end;
    } else if (pattern[i] == '*') {
      // Two segments, so the sample also proves that the glob reaches across a slash. Nothing is
      // added to params: the test that compares them thereby expects the router to report no
      // parameter for a glob.
      path += "g/h";
      ++i;
    } else {
      path += pattern[i++];
    }
  }
  return path;
}

// Guards the table as a list, without any router. A row added or removed on purpose needs the
// count of its method changed here too.
TEST(RouteRows, NameEachMethodAndPathOnceWithTheMethodsCounted) {
  std::map<std::string, int> methods;
  std::set<std::pair<std::string_view, std::string_view>> seen;
  for (const RouteRow& row : Pavona::Routing::route_rows()) {
    EXPECT_TRUE(row.path.starts_with("/")) << row.method << " " << row.path;
    // emplace returns false in second when the pair is already there, so a repeated method and
    // path fails at the later row. The same path under two methods is allowed, as with GET and
    // POST "/search". The set holds views into the table's strings, which therefore have to
    // outlive the loop.
    EXPECT_TRUE(seen.emplace(row.method, row.path).second) << row.method << " " << row.path;
    ++methods[std::string{row.method}];
  }
  // Compares the whole map, so a method that is not listed fails as well as a wrong count. The
  // counts add up to 175 rows.
  EXPECT_EQ(methods,
            (std::map<std::string, int>{{"GET", 134}, {"POST", 29}, {"OPTIONS", 6}, {"DELETE", 5}, {"PATCH", 1}}));
}

// Has no state of its own; it only makes each table row a separate test, so one unreachable row
// does not hide the others.
class EveryRow : public ::testing::TestWithParam<RouteRow> {};

// Builds a path from the row's pattern and looks it up among all rows. If another pattern
// outranked this one for its own sample, the lookup would end at that other row and the path
// comparison would fail.
TEST_P(EveryRow, ASampleOfItsPatternReachesIt) {
  const RouteRow& row = GetParam();
  PathParams want_params;
  const std::string path = sample_path(row.path, want_params);
  PathParams params;
  const RouteRow* found = reached(row.method, path, &params);
  // Has to be fatal, because the next lines read through found.
  ASSERT_NE(found, nullptr) << path;
  // Method and path are compared rather than addresses, because GetParam() is a copy of the row
  // made by ValuesIn while found points into the table. Both results of reached() point into the
  // table, so the query check below can compare pointers.
  EXPECT_EQ(found->method, row.method) << path;
  EXPECT_EQ(found->path, row.path) << path;
  EXPECT_EQ(params, want_params) << path;
  // The query never takes part.
  EXPECT_EQ(reached(row.method, path + "?v=1&list=2"), found) << path;
}

// Takes the rows from the table itself, so a new row is covered without any edit here. The two
// calls to route_rows() must give iterators into the same storage.
INSTANTIATE_TEST_SUITE_P(Table, EveryRow,
                         ::testing::ValuesIn(Pavona::Routing::route_rows().begin(),
                                             Pavona::Routing::route_rows().end()));

struct PrecedenceCase {
  std::string request;  // method and target
  std::string want;     // the row's pattern, empty for no match
};

// Shows the request line in the test listing and in failures, which is enough to find the case in
// the table.
void PrintTo(const PrecedenceCase& c, std::ostream* os) { *os << c.request; }

class Precedence : public ::testing::TestWithParam<PrecedenceCase> {};

TEST_P(Precedence, ReachesTheRowOfTheMostLiteralPattern) {
  const std::string& request = GetParam().request;
  // Splits at the first blank: "GET /embed/abc" has it at 3, which gives the method "GET" and the
  // target "/embed/abc". Each case therefore needs exactly one blank between method and target.
  const std::size_t blank = request.find(' ');
  EXPECT_EQ(pattern_reached(request.substr(0, blank), request.substr(blank + 1)), GetParam().want);
}

// Besides the ranking, the cases fix the edges of matching. A slash at the end counts:
// "/channel/UC1/" reaches the glob with nothing left to match, and "/embed" does not reach
// "/embed/". "/channel/UC1/about/more" has to fall back from the literal "about" to the glob. A
// parameter needs at least one character, so "/@" matches nothing. Method and path are
// case-sensitive.
INSTANTIATE_TEST_SUITE_P(
    Table, Precedence,
    ::testing::Values(
        // A literal segment beats a parameter, a parameter beats the glob.
        PrecedenceCase{"GET /channel/UC1/about", "/channel/:ucid/about"},
        PrecedenceCase{"GET /channel/UC1/videos", "/channel/:ucid/videos"},
        PrecedenceCase{"GET /channel/UC1", "/channel/:ucid"},
        PrecedenceCase{"GET /channel/UC1/anything", "/channel/:ucid/*"},
        PrecedenceCase{"GET /channel/UC1/about/more", "/channel/:ucid/*"},
        PrecedenceCase{"GET /channel/UC1/", "/channel/:ucid/*"}, PrecedenceCase{"GET /c/name/live", "/c/:user/live"},
        PrecedenceCase{"GET /c/name/videos", "/c/:user/:tab"}, PrecedenceCase{"GET /c/name", "/c/:user"},
        PrecedenceCase{"GET /user/name/live", "/user/:user/live"}, PrecedenceCase{"GET /user/name/live/x", ""},
        PrecedenceCase{"GET /api/manifest/dash/id/videoplayback", "/api/manifest/dash/id/videoplayback"},
        PrecedenceCase{"GET /api/manifest/dash/id/abc", "/api/manifest/dash/id/:id"},
        PrecedenceCase{"GET /api/manifest/dash/id/videoplayback/a/b", "/api/manifest/dash/id/videoplayback/*"},
        PrecedenceCase{"OPTIONS /api/manifest/dash/id/videoplayback", "/api/manifest/dash/id/videoplayback"},
        PrecedenceCase{"OPTIONS /api/manifest/dash/id/abc", ""}, PrecedenceCase{"GET /embed/", "/embed/"},
        PrecedenceCase{"GET /embed/abc", "/embed/:id"}, PrecedenceCase{"GET /embed", ""},
        PrecedenceCase{"GET /embed/abc/def", ""}, PrecedenceCase{"GET /@name", "/@:user"},
        PrecedenceCase{"GET /@name/videos", "/@:user/:tab"}, PrecedenceCase{"GET /@", ""},
        PrecedenceCase{"GET /api/v1/channels/comments/UC1", "/api/v1/channels/comments/:ucid"},
        PrecedenceCase{"GET /api/v1/channels/UC1/comments", "/api/v1/channels/:ucid/comments"},
        PrecedenceCase{"GET /api/v1/channels/UC1", "/api/v1/channels/:ucid"},
        PrecedenceCase{"GET /api/v1/auth/playlists/PL1", "/api/v1/auth/playlists/:plid"},
        PrecedenceCase{"GET /api/v1/playlists/PL1", "/api/v1/playlists/:plid"},
        PrecedenceCase{"DELETE /api/v1/auth/history", "/api/v1/auth/history"},
        PrecedenceCase{"DELETE /api/v1/auth/history/abc", "/api/v1/auth/history/:id"},
        PrecedenceCase{"GET /videoplayback", "/videoplayback"},
        PrecedenceCase{"GET /videoplayback/id/x/itag/22", "/videoplayback/*"},
        PrecedenceCase{"OPTIONS /videoplayback/id/x", "/videoplayback/*"},
        PrecedenceCase{"GET /ggpht/a/b/c", "/ggpht/*"}, PrecedenceCase{"GET /profile", "/profile"},
        PrecedenceCase{"GET /profile/x", "/profile/*"},
        // HEAD falls back on GET; other methods do not.
        PrecedenceCase{"HEAD /watch", "/watch"}, PrecedenceCase{"HEAD /api/v1/videos/abc", "/api/v1/videos/:id"},
        PrecedenceCase{"OPTIONS /watch", ""}, PrecedenceCase{"POST /watch", ""}, PrecedenceCase{"OPTIONS /search", ""},
        PrecedenceCase{"PUT /search", ""}, PrecedenceCase{"get /watch", ""}, PrecedenceCase{"POST /search", "/search"},
        // The query never selects a route.
        PrecedenceCase{"GET /watch?v=abc&list=PL1", "/watch"}, PrecedenceCase{"GET /?q=/watch", "/"},
        PrecedenceCase{"GET /Watch", ""}));

// A request and the handler the program's table answers it with; kUnbuilt where the route is
// not built yet and the path is answered as no route.
struct Served {
  std::string method;
  std::string target;
  // Compared as a pointer with the handler found in the route, and never called.
  Handler want;
  // Chooses which of the two registered servers answers. The default lets most cases leave it out,
  // and a trailing false asks the server with notifications off.
  bool notifications = true;
};

// Names the setting only when it is off, so that two cases with the same method and target can be
// told apart in the output.
void PrintTo(const Served& c, std::ostream* os) {
  *os << c.method << " " << c.target << (c.notifications ? "" : " (notifications off)");
}

// Used twice: as the parameters of the dispatch test and as the list that the coverage test holds
// against the table. A new row needs an entry here, with a target that reaches that row and not a
// higher-ranked one. "/api/manifest/dash/id/videoplayback", for example, covers its literal row
// and not "/api/manifest/dash/id/:id".
std::vector<Served> served_cases() {
  return {
      // The pages, the media routes and the JSON API, each with the handler that answers it.
      Served{"GET", "/", Routes::Misc::home},
      Served{"GET", "/privacy", Routes::Misc::privacy},
      Served{"GET", "/licenses", Routes::Misc::licenses},
      Served{"GET", "/redirect", Frontend::Misc::redirect_to_instance},
      Served{"GET", "/watch", Routes::Watch::handle},
      Served{"POST", "/watch_ajax", Routes::Watch::watch_ajax},
      Served{"GET", "/watch/abcdefghijk", Routes::Watch::redirect},
      Served{"GET", "/live/abcdefghijk", Routes::Watch::redirect},
      Served{"GET", "/shorts/abcdefghijk", Routes::Watch::redirect},
      Served{"GET", "/clip/UgkxAbc", Routes::Watch::clip},
      Served{"GET", "/w/abcdefghijk", Routes::Watch::redirect},
      Served{"GET", "/v/abcdefghijk", Routes::Watch::redirect},
      Served{"GET", "/e/abcdefghijk", Routes::Watch::redirect},
      Served{"POST", "/download", Routes::Download::download},
      Served{"GET", "/embed/", Routes::Embed::redirect},
      Served{"GET", "/embed/abcdefghijk", Routes::Embed::show},
      Served{"GET", "/playlist", Routes::Playlists::show},
      Served{"GET", "/mix", Routes::Playlists::mix},
      Served{"GET", "/watch_videos", Routes::Watch::watch_videos},
      Served{"GET", "/opensearch.xml", Frontend::Misc::opensearch},
      Served{"GET", "/results", Frontend::Misc::results},
      Served{"GET", "/search", Routes::Search::search},
      Served{"POST", "/search", Routes::Search::search},
      Served{"GET", "/hashtag/news", Routes::Search::hashtag},
      Served{"GET", "/view_all_playlists", Pavona::Routing::view_all_playlists},
      Served{"GET", "/ggpht/a/b", Routes::Images::ggpht},
      Served{"OPTIONS", "/sb/i/abcdefghijk/storyboard3_L1/M0.jpg", Routes::Images::storyboard_preflight},
      Served{"GET", "/sb/i/abcdefghijk/storyboard3_L1/M0.jpg", Routes::Images::get_storyboard},
      Served{"GET", "/s_p/abcdefghijk/hqdefault.jpg", Routes::Images::s_p_image},
      Served{"GET", "/yts/img/hqdefault.jpg", Routes::Images::yts_image},
      Served{"GET", "/vi/abcdefghijk/hqdefault.jpg", Routes::Images::thumbnails},
      Served{"GET", "/pl_c/abcdefghijk/hqdefault.jpg", Routes::Images::cover_image},
      Served{"GET", "/tvfilm_banner/abcdefghijk/hqdefault.jpg", Routes::Images::cover_image},
      Served{"GET", "/api/manifest/dash/id/abcdefghijk", Routes::API::Manifest::get_dash_video_id},
      Served{"GET", "/api/manifest/dash/id/videoplayback", Routes::VideoPlayback::get_dash_video_playback},
      Served{"GET", "/api/manifest/dash/id/videoplayback/a/b", Routes::VideoPlayback::get_dash_video_playback_path},
      Served{"OPTIONS", "/api/manifest/dash/id/videoplayback", Routes::VideoPlayback::options_video_playback},
      Served{"OPTIONS", "/api/manifest/dash/id/videoplayback/a/b", Routes::VideoPlayback::options_video_playback},
      Served{"GET", "/api/manifest/hls_playlist/a/b", Routes::API::Manifest::get_hls_playlist},
      Served{"GET", "/api/manifest/hls_variant/a/b", Routes::API::Manifest::get_hls_variant},
      Served{"GET", "/videoplayback", Routes::VideoPlayback::get_video_playback},
      Served{"GET", "/videoplayback/a/b", Routes::VideoPlayback::get_video_playback_path},
      Served{"OPTIONS", "/videoplayback", Routes::VideoPlayback::options_video_playback},
      Served{"OPTIONS", "/videoplayback/a/b", Routes::VideoPlayback::options_video_playback},
      Served{"GET", "/latest_version", Routes::VideoPlayback::latest_version},
      Served{"GET", "/companion/a/b", Routes::Companion::get_companion},
      Served{"POST", "/companion/a/b", Routes::Companion::post_companion},
      Served{"OPTIONS", "/companion/a/b", Routes::Companion::options_companion},
      Served{"GET", "/api/v1/videos/abcdefghijk", V1::Videos::videos},
      Served{"GET", "/api/v1/storyboards/abcdefghijk", V1::Videos::storyboards},
      Served{"GET", "/api/v1/captions/abcdefghijk", V1::Videos::captions},
      Served{"GET", "/api/v1/annotations/abcdefghijk", V1::Videos::annotations},
      Served{"GET", "/api/v1/comments/abcdefghijk", V1::Comments::comments},
      Served{"GET", "/api/v1/clips/abcdefghijk", V1::Videos::clips},
      Served{"GET", "/api/v1/transcripts/abcdefghijk", V1::Videos::transcripts},
      Served{"GET", "/api/v1/trending", V1::Feeds::trending},
      Served{"GET", "/api/v1/popular", V1::Feeds::popular},
      Served{"GET", "/api/v1/channels/UCabc", V1::Channels::home},
      Served{"GET", "/api/v1/channels/UCabc/latest", V1::Channels::latest},
      Served{"GET", "/api/v1/channels/UCabc/videos", V1::Channels::videos},
      Served{"GET", "/api/v1/channels/UCabc/shorts", V1::Channels::shorts},
      Served{"GET", "/api/v1/channels/UCabc/streams", V1::Channels::streams},
      Served{"GET", "/api/v1/channels/UCabc/podcasts", V1::Channels::podcasts},
      Served{"GET", "/api/v1/channels/UCabc/releases", V1::Channels::releases},
      Served{"GET", "/api/v1/channels/UCabc/courses", V1::Channels::courses},
      Served{"GET", "/api/v1/channels/UCabc/playlists", V1::Channels::playlists},
      Served{"GET", "/api/v1/channels/UCabc/community", V1::Channels::community},
      Served{"GET", "/api/v1/channels/UCabc/posts", V1::Channels::community},
      Served{"GET", "/api/v1/channels/UCabc/channels", V1::Channels::channels},
      Served{"GET", "/api/v1/channels/UCabc/search", V1::Channels::search},
      Served{"GET", "/api/v1/post/abcdefghijk", V1::Channels::post},
      Served{"GET", "/api/v1/post/abcdefghijk/comments", V1::Channels::post_comments},
      Served{"GET", "/api/v1/channels/comments/UCabc", V1::Channels::channel_comments_redirect},
      Served{"GET", "/api/v1/channels/UCabc/comments", V1::Channels::channel_comments_redirect},
      Served{"GET", "/api/v1/search", V1::Search::search},
      Served{"GET", "/api/v1/search/suggestions", V1::Search::suggestions},
      Served{"GET", "/api/v1/hashtag/news", V1::Search::hashtag},
      Served{"GET", "/api/v1/auth/preferences", V1::Authenticated::get_preferences},
      Served{"POST", "/api/v1/auth/preferences", V1::Authenticated::set_preferences},
      Served{"GET", "/api/v1/auth/export/pavona", V1::Authenticated::export_account},
      Served{"POST", "/api/v1/auth/import/pavona", V1::Authenticated::import_account},
      Served{"GET", "/api/v1/auth/history", V1::Authenticated::get_history},
      Served{"POST", "/api/v1/auth/history/abcdefghijk", V1::Authenticated::mark_watched},
      Served{"DELETE", "/api/v1/auth/history/abcdefghijk", V1::Authenticated::mark_unwatched},
      Served{"DELETE", "/api/v1/auth/history", V1::Authenticated::clear_history},
      Served{"GET", "/api/v1/auth/feed", V1::Authenticated::feed},
      Served{"GET", "/api/v1/auth/subscriptions", V1::Authenticated::get_subscriptions},
      Served{"POST", "/api/v1/auth/subscriptions/UCabc", V1::Authenticated::subscribe_channel},
      Served{"DELETE", "/api/v1/auth/subscriptions/UCabc", V1::Authenticated::unsubscribe_channel},
      Served{"GET", "/api/v1/auth/playlists", V1::Authenticated::list_playlists},
      Served{"POST", "/api/v1/auth/playlists", V1::Authenticated::create_playlist},
      Served{"PATCH", "/api/v1/auth/playlists/PLabc", V1::Authenticated::update_playlist_attribute},
      Served{"DELETE", "/api/v1/auth/playlists/PLabc", V1::Authenticated::delete_playlist},
      Served{"POST", "/api/v1/auth/playlists/PLabc/videos", V1::Authenticated::insert_video_into_playlist},
      Served{"DELETE", "/api/v1/auth/playlists/PVPLabc/videos/7F", V1::Authenticated::delete_video_in_playlist},
      Served{"GET", "/api/v1/auth/tokens", V1::Authenticated::get_tokens},
      Served{"POST", "/api/v1/auth/tokens/register", Pavona::Routing::register_token},
      Served{"POST", "/api/v1/auth/tokens/unregister", V1::Authenticated::unregister_token},
      Served{"GET", "/api/v1/auth/notifications", V1::Authenticated::notifications},
      Served{"POST", "/api/v1/auth/notifications", V1::Authenticated::notifications},
      Served{"GET", "/api/v1/stats", V1::Misc::stats},
      Served{"GET", "/api/v1/playlists/PLabc", V1::Playlists::get_playlist},
      Served{"GET", "/api/v1/auth/playlists/PLabc", V1::Playlists::get_playlist},
      Served{"GET", "/api/v1/mixes/RDabc", V1::Playlists::mixes},
      Served{"GET", "/api/v1/resolveurl", V1::Misc::resolve_url},
      // The forms of one's own playlists.
      Served{"GET", "/create_playlist", Routes::Playlists::new_},
      Served{"POST", "/create_playlist", Routes::Playlists::create_playlist},
      Served{"GET", "/subscribe_playlist", Routes::Playlists::subscribe_page},
      Served{"POST", "/subscribe_playlist", Routes::Playlists::subscribe_playlist},
      Served{"GET", "/delete_playlist", Routes::Playlists::delete_page},
      Served{"POST", "/delete_playlist", Routes::Playlists::delete_playlist},
      Served{"GET", "/edit_playlist", Routes::Playlists::edit},
      Served{"POST", "/edit_playlist", Routes::Playlists::update_playlist},
      Served{"GET", "/add_playlist_items", Routes::Playlists::add_playlist_items_page},
      Served{"POST", "/playlist_ajax", Routes::Playlists::playlist_ajax},
      // The channel pages and the addresses that lead to a channel.
      Served{"GET", "/channel/UCabc", Routes::Channels::videos},
      Served{"GET", "/channel/UCabc/home", Routes::Channels::videos},
      Served{"GET", "/channel/UCabc/videos", Routes::Channels::videos},
      Served{"GET", "/channel/UCabc/shorts", Routes::Channels::shorts},
      Served{"GET", "/channel/UCabc/streams", Routes::Channels::streams},
      Served{"GET", "/channel/UCabc/podcasts", Routes::Channels::podcasts},
      Served{"GET", "/channel/UCabc/releases", Routes::Channels::releases},
      Served{"GET", "/channel/UCabc/courses", Routes::Channels::courses},
      Served{"GET", "/channel/UCabc/playlists", Routes::Channels::playlists},
      Served{"GET", "/channel/UCabc/community", Routes::Channels::community},
      Served{"GET", "/channel/UCabc/posts", Routes::Channels::community},
      Served{"GET", "/channel/UCabc/channels", Routes::Channels::channels},
      Served{"GET", "/channel/UCabc/about", Routes::Channels::about},
      Served{"GET", "/channel/UCabc/live", Routes::Channels::live},
      Served{"GET", "/user/name/live", Routes::Channels::live},
      Served{"GET", "/c/name/live", Routes::Channels::live},
      Served{"GET", "/post/abcdefghijk", Routes::Channels::post},
      Served{"GET", "/channel/UCabc/a/b", Routes::Channels::other_channel_path},
      Served{"GET", "/c/name", Routes::Channels::brand_redirect},
      Served{"GET", "/c/name/videos", Routes::Channels::brand_redirect},
      Served{"GET", "/user/name", Routes::Channels::brand_redirect},
      Served{"GET", "/user/name/videos", Routes::Channels::brand_redirect},
      Served{"GET", "/@name", Routes::Channels::brand_redirect},
      Served{"GET", "/@name/videos", Routes::Channels::brand_redirect},
      Served{"GET", "/attribution_link", Routes::Channels::brand_redirect},
      Served{"GET", "/attribution_link/videos", Routes::Channels::brand_redirect},
      Served{"GET", "/profile", Routes::Channels::profile},
      Served{"GET", "/profile/a/b", Routes::Channels::profile},
      Served{"GET", "/login", Routes::Login::login_page},
      Served{"POST", "/login", Routes::Login::login},
      Served{"POST", "/signout", Routes::Login::signout},
      Served{"GET", "/preferences", Routes::PreferencesRoute::show},
      Served{"POST", "/preferences", Routes::PreferencesRoute::update},
      Served{"GET", "/toggle_theme", Routes::PreferencesRoute::toggle_theme},
      Served{"GET", "/data_control", Routes::PreferencesRoute::data_control},
      Served{"POST", "/data_control", Routes::PreferencesRoute::update_data_control},
      Served{"GET", "/change_password", Routes::Account::get_change_password},
      Served{"POST", "/change_password", Routes::Account::post_change_password},
      Served{"GET", "/delete_account", Routes::Account::get_delete},
      Served{"POST", "/delete_account", Routes::Account::post_delete},
      Served{"GET", "/clear_watch_history", Routes::Account::get_clear_history},
      Served{"POST", "/clear_watch_history", Routes::Account::post_clear_history},
      Served{"GET", "/authorize_token", Routes::Account::get_authorize_token},
      Served{"POST", "/authorize_token", Routes::Account::post_authorize_token},
      Served{"GET", "/token_manager", Routes::Account::token_manager},
      Served{"POST", "/token_ajax", Routes::Account::token_ajax},
      Served{"POST", "/subscription_ajax", Routes::Subscriptions::subscription_ajax},
      Served{"GET", "/subscription_manager", Routes::Subscriptions::subscription_manager},
      Served{"GET", "/feed/playlists", Routes::Feeds::playlists},
      Served{"GET", "/feed/popular", Routes::Feeds::popular},
      Served{"GET", "/feed/trending", Routes::Feeds::trending},
      Served{"GET", "/feed/subscriptions", Routes::Feeds::subscriptions},
      Served{"GET", "/feed/history", Routes::Feeds::history},
      Served{"GET", "/feed/channel/UCabc", Routes::Atom::channel},
      Served{"GET", "/feed/private", Routes::Atom::private_feed},
      Served{"GET", "/feed/playlist/PLabc", Routes::Atom::playlist},
      Served{"GET", "/feeds/videos.xml", Routes::Atom::feed_address},
      Served{"GET", "/feed/webhook/tok", Routes::Atom::verify_subscription},
      Served{"POST", "/feed/webhook/tok", Routes::Atom::receive_delivery},
      Served{"GET", "/modify_notifications", Routes::Subscriptions::modify_notifications},
      // The notification routes vanish with the setting off.
      Served{"GET", "/api/v1/auth/notifications", kUnbuilt, false},
      Served{"POST", "/api/v1/auth/notifications", kUnbuilt, false},
      Served{"HEAD", "/api/v1/auth/notifications", kUnbuilt, false},
      Served{"GET", "/modify_notifications", kUnbuilt, false},
      Served{"GET", "/api/v1/auth/tokens", V1::Authenticated::get_tokens, false},
      Served{"GET", "/watch", Routes::Watch::handle, false},
      // HEAD is answered by the GET route.
      Served{"HEAD", "/vi/abcdefghijk/maxres.jpg", Routes::Images::thumbnails},
      Served{"HEAD", "/api/v1/videos/abcdefghijk", V1::Videos::videos},
  };
}

// Each case runs as a test of its own, so a wrong handler is reported with its request.
class Registered : public ::testing::TestWithParam<Served> {};

TEST_P(Registered, DispatchesToItsHandlerOrToNoRoute) {
  const Served& c = GetParam();
  const Pavona::Http::Route* route = route_of(registered_server(c.notifications), c.method, c.target);
  // For a case without a handler the route must be absent altogether. A route that exists but
  // answers with an error would fail here.
  if (!c.want) {
    EXPECT_EQ(route, nullptr) << "reached " << (route ? route->pattern.text() : "");
    return;
  }
  ASSERT_NE(route, nullptr);
  // target gives a pointer only if the stored callable is exactly a CheckedAction. Registration
  // has to store that type directly; wrapped in a lambda it would give null and fail at the next
  // check, even with the right handler inside.
  const auto* action = route->action.target<Pavona::Routing::CheckedAction>();
  ASSERT_NE(action, nullptr);
  // Several rows share one handler, such as brand_redirect, so equality proves the handler and not
  // the row. The message adds the pattern that was reached; which row wins is checked by the
  // pattern tests above.
  EXPECT_EQ(action->handler, c.want) << route->method << " " << route->pattern.text();
}

INSTANTIATE_TEST_SUITE_P(Table, Registered, ::testing::ValuesIn(served_cases()));

// Closes the gap that a hand-written list leaves: a row that nobody wrote a case for fails here by
// name.
TEST(Registered, EveryRowOfTheTableHasItsCase) {
  std::set<const RouteRow*> covered;
  // Each target is resolved among all rows, and the row it really reaches counts as covered, not
  // the one the case may have meant. Cases with notifications off are left out, since they expect
  // missing routes or repeat others. A target that matches nothing inserts nullptr, which equals
  // no row's address.
  for (const Served& c : served_cases())
    if (c.notifications) covered.insert(reached(c.method, c.target));
  for (const RouteRow& row : Pavona::Routing::route_rows())
    EXPECT_TRUE(covered.contains(&row)) << row.method << " " << row.path << " has no case";
}

// Every row but these refuses an unsafe request from another site's page; the one GET that
// writes takes only the server's own links.
TEST(RouteRows, OnlyRowsThatKeepNothingTakeEverySender) {
  using Pavona::Routing::SiteRule;
  std::set<std::string> any_site;
  std::set<std::string> navigation;
  for (const RouteRow& row : Pavona::Routing::route_rows()) {
    // Method and path together, because the rule belongs to the row: GET and POST on "/search" are
    // two rows and may differ.
    const std::string name = std::string{row.method} + " " + std::string{row.path};
    if (row.site == SiteRule::AnySite) any_site.insert(name);
    if (row.site == SiteRule::Navigation) navigation.insert(name);
  }
  // Equality works both ways: a row that newly takes any sender fails, and so does a listed row
  // that no longer does. Widening the rule for a row therefore always means editing this list.
  EXPECT_EQ(any_site, (std::set<std::string>{"POST /download", "POST /search", "POST /companion/*",
                                             "POST /feed/webhook/:token"}));
  EXPECT_EQ(navigation, (std::set<std::string>{"GET /toggle_theme"}));
}

// The relay is open to anonymous clients: it reads no more than an ordinary route. The import
// is read only for a signed-in user.
TEST(Registered, OnlyTheAccountImportTakesALargerBodyThanOtherRoutes) {
  Pavona::Http::Server& server = registered_server(true);
  const auto* relay = route_of(server, "POST", "/companion/youtubei/v1/player");
  const auto* import = route_of(server, "POST", "/api/v1/auth/import/pavona");
  const auto* get = route_of(server, "GET", "/companion/videoplayback");
  // Checks all three pointers at once and stops the test if one is null, since the lines below
  // read through them.
  ASSERT_TRUE(relay && import && get);
  EXPECT_TRUE(relay->body.read);
  EXPECT_EQ(relay->body.limit, Pavona::Http::RequestBody::kDefaultLimit);
  // 16 * 1024 * 1024 is 16,777,216. The factors are unsigned to match an unsigned limit in the
  // comparison.
  EXPECT_EQ(import->body.limit, 16u * 1024u * 1024u);
  EXPECT_EQ(get->body.limit, Pavona::Http::RequestBody::kDefaultLimit);
}

}  // namespace
