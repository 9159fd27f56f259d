/*
 * Maps routes to the request values that must fit a shape before the route's action runs, and does
 * the checking. The data has three layers: single parameters, ordered groups that routes can
 * share, and the route table, whose entries hold spans into the groups. asked_params() finds the
 * group of a route, and check_asked() reads each value of such a group through value_of() and
 * throws at the first misfit. The tables are constexpr, so they need no set-up and no locking.
 */
#include "server/routing/asked_params.hpp"

#include "server/web/http/refusal.hpp"
#include "server/web/http/request.hpp"

#include <optional>

namespace Pavona::Routing {

namespace {

using Http::AskedShape;
using Place = AskedParam::Place;

constexpr AskedParam kRegion{Place::Query, "region", AskedShape::Region, "Invalid region"};
constexpr AskedParam kContinuation{Place::Query, "continuation", AskedShape::Continuation, "Invalid continuation"};
// Reads the same query parameter as kContinuation and refuses it with the same message, but checks
// it against the Cursor shape. A group lists one or the other, never both.
constexpr AskedParam kCursor{Place::Query, "continuation", AskedShape::Cursor, "Invalid continuation"};
constexpr AskedParam kChannel{Place::Path, "ucid", AskedShape::Id, "Invalid channel ID"};
// An entry names one place to look, so an ID that some routes take from the path and others from
// the query needs an entry for each.
constexpr AskedParam kUcidQuery{Place::Query, "ucid", AskedShape::Id, "Invalid channel ID"};
constexpr AskedParam kChannelQuery{Place::Query, "channel", AskedShape::Id, "Invalid channel ID"};
constexpr AskedParam kPost{Place::Path, "id", AskedShape::Id, "Invalid post ID"};
constexpr AskedParam kListQuery{Place::Query, "list", AskedShape::Id, "Invalid playlist ID"};
constexpr AskedParam kName{Place::Path, "user", AskedShape::Name, "Invalid parameters."};
// A hashtag is the text of the link followed, spaces and all: only what is not UTF-8 is refused.
constexpr AskedParam kHashtag{Place::Path, "hashtag", AskedShape::Text, "Invalid hashtag"};
constexpr AskedParam kSearchText{Place::Query, "q", AskedShape::Text, "Invalid query: not UTF-8"};

// The groups are named arrays with static storage because AskedRoute keeps a span and no copy: the
// array must live as long as the table. Order within a group counts, since check_asked() stops at
// the first misfit and that entry's message is the one reported.
constexpr AskedParam kRegionOnly[] = {kRegion};
constexpr AskedParam kClip[] = {{Place::Path, "clip", AskedShape::Id, "Invalid clip ID"}};
// The JSON route calls the path part ":id" where the page calls it ":clip", so the two cannot
// share an entry.
constexpr AskedParam kClipJson[] = {{Place::Path, "id", AskedShape::Id, "Invalid clip ID"}, kRegion};
constexpr AskedParam kPlaylistPage[] = {kListQuery};
constexpr AskedParam kMixPage[] = {kListQuery, kContinuation};
constexpr AskedParam kListAndRegion[] = {kListQuery, kRegion};
constexpr AskedParam kHashtagOnly[] = {kHashtag};
constexpr AskedParam kChannelTab[] = {kChannel, kContinuation};
constexpr AskedParam kCommunityTab[] = {kChannel, kCursor};
constexpr AskedParam kChannelSearch[] = {kChannel, kSearchText, kRegion};
constexpr AskedParam kChannelOnly[] = {kChannel};
constexpr AskedParam kNameOnly[] = {kName};
constexpr AskedParam kPostPage[] = {kPost, kUcidQuery};
constexpr AskedParam kPostComments[] = {kPost, kUcidQuery, kContinuation};
constexpr AskedParam kComments[] = {kRegion, kContinuation};
// Holds no entry for "q", unlike kSearch: the search page's text is not checked through this
// table.
constexpr AskedParam kSearchPage[] = {kRegion, kChannelQuery};
constexpr AskedParam kSearch[] = {kSearchText, kRegion, kChannelQuery};
constexpr AskedParam kSuggestions[] = {kSearchText, kRegion};
constexpr AskedParam kPlaylist[] = {{Place::Path, "plid", AskedShape::Id, "Invalid playlist ID"}, kContinuation};
// Applies the same checks as kPlaylist; what differs is the name of the path part, "rdid" instead
// of "plid".
constexpr AskedParam kMix[] = {{Place::Path, "rdid", AskedShape::Id, "Invalid playlist ID"}, kContinuation};

// Rows are matched as plain text, so a pattern must be spelled exactly as the lookup passes it,
// placeholders and a final "*" included. A Path entry must carry the name that follows the colon
// in the pattern, as "ucid" does for "/channel/:ucid". No row stands in for another: each tab that
// needs checks has its own.
constexpr AskedRoute kRoutes[] = {
    // The pages.
    {"GET", "/watch", kRegionOnly},
    {"GET", "/clip/:clip", kClip},
    {"GET", "/embed/:id", kRegionOnly},
    {"GET", "/playlist", kPlaylistPage},
    {"GET", "/mix", kMixPage},
    {"GET", "/subscribe_playlist", kPlaylistPage},
    {"POST", "/subscribe_playlist", kPlaylistPage},
    {"GET", "/add_playlist_items", kListAndRegion},
    {"GET", "/search", kSearchPage},
    {"GET", "/hashtag/:hashtag", kHashtagOnly},
    {"GET", "/feed/trending", kRegionOnly},
    {"GET", "/channel/:ucid", kChannelTab},
    {"GET", "/channel/:ucid/home", kChannelTab},
    {"GET", "/channel/:ucid/videos", kChannelTab},
    {"GET", "/channel/:ucid/shorts", kChannelTab},
    {"GET", "/channel/:ucid/streams", kChannelTab},
    {"GET", "/channel/:ucid/podcasts", kChannelTab},
    {"GET", "/channel/:ucid/releases", kChannelTab},
    {"GET", "/channel/:ucid/courses", kChannelTab},
    {"GET", "/channel/:ucid/playlists", kChannelTab},
    {"GET", "/channel/:ucid/community", kCommunityTab},
    {"GET", "/channel/:ucid/posts", kChannelOnly},  // only sends the visitor to the community tab
    {"GET", "/channel/:ucid/channels", kChannelTab},
    {"GET", "/channel/:ucid/about", kChannelOnly},
    {"GET", "/channel/:ucid/live", kChannelOnly},
    {"GET", "/channel/:ucid/*", kChannelOnly},
    {"GET", "/user/:user/live", kNameOnly},
    {"GET", "/c/:user/live", kNameOnly},
    {"GET", "/c/:user", kNameOnly},
    {"GET", "/c/:user/:tab", kNameOnly},
    {"GET", "/user/:user", kNameOnly},
    {"GET", "/user/:user/:tab", kNameOnly},
    {"GET", "/@:user", kNameOnly},
    {"GET", "/@:user/:tab", kNameOnly},
    {"GET", "/post/:id", kPostPage},
    // The media routes that ask the companion.
    {"GET", "/latest_version", kRegionOnly},
    {"GET", "/api/manifest/dash/id/:id", kRegionOnly},
    // The JSON API.
    {"GET", "/api/v1/videos/:id", kRegionOnly},
    {"GET", "/api/v1/storyboards/:id", kRegionOnly},
    {"GET", "/api/v1/captions/:id", kRegionOnly},
    {"GET", "/api/v1/comments/:id", kComments},
    {"GET", "/api/v1/clips/:id", kClipJson},
    {"GET", "/api/v1/trending", kRegionOnly},
    {"GET", "/api/v1/channels/:ucid", kChannelOnly},
    {"GET", "/api/v1/channels/:ucid/latest", kChannelOnly},
    {"GET", "/api/v1/channels/:ucid/videos", kChannelTab},
    {"GET", "/api/v1/channels/:ucid/shorts", kChannelTab},
    {"GET", "/api/v1/channels/:ucid/streams", kChannelTab},
    {"GET", "/api/v1/channels/:ucid/podcasts", kChannelTab},
    {"GET", "/api/v1/channels/:ucid/releases", kChannelTab},
    {"GET", "/api/v1/channels/:ucid/courses", kChannelTab},
    {"GET", "/api/v1/channels/:ucid/playlists", kChannelTab},
    {"GET", "/api/v1/channels/:ucid/community", kCommunityTab},
    {"GET", "/api/v1/channels/:ucid/posts", kCommunityTab},
    {"GET", "/api/v1/channels/:ucid/channels", kChannelTab},
    {"GET", "/api/v1/channels/:ucid/search", kChannelSearch},
    {"GET", "/api/v1/channels/comments/:ucid", kChannelOnly},
    {"GET", "/api/v1/channels/:ucid/comments", kChannelOnly},
    {"GET", "/api/v1/post/:id", kPostPage},
    {"GET", "/api/v1/post/:id/comments", kPostComments},
    {"GET", "/api/v1/search", kSearch},
    {"GET", "/api/v1/search/suggestions", kSuggestions},
    {"GET", "/api/v1/hashtag/:hashtag", kHashtagOnly},
    {"POST", "/api/v1/auth/subscriptions/:ucid", kChannelOnly},
    {"GET", "/api/v1/playlists/:plid", kPlaylist},
    {"GET", "/api/v1/auth/playlists/:plid", kPlaylist},
    {"GET", "/api/v1/mixes/:rdid", kMix},
};

// The result is a view, not a copy, so it is used while the request is still there.
std::optional<std::string_view> value_of(const AskedParam& param, Http::Request& request) {
  if (param.place == Place::Path) return request.path_param(param.name);
  return request.query().get(param.name);
}

}  // namespace

std::span<const AskedRoute> asked_routes() { return kRoutes; }

// Takes the route's pattern, not the path of a request: "/channel/:ucid" finds kChannelTab, while
// the same path with a real ID in it finds nothing. The scan is linear, and the first row with
// equal method and path wins.
std::span<const AskedParam> asked_params(std::string_view method, std::string_view path) {
  for (const AskedRoute& route : kRoutes)
    if (route.method == method && route.path == path) return route.params;
  // An empty span makes check_asked() a no-op, so an unlisted route passes without checks.
  return {};
}

void check_asked(std::span<const AskedParam> params, Http::Request& request, RouteFamily family) {
  for (const AskedParam& param : params) {
    const std::optional<std::string_view> value = value_of(param, request);
    // An absent value is no mistake here; a route that requires one has to check that itself.
    if (!value || Http::fits(param.shape, *value)) continue;
    // Both JSON families get the specific message. If "q" fits on "/api/v1/search" but "region"
    // does not, the answer is "Invalid region"; a page with the same fault gets the general text.
    const bool json = family == RouteFamily::Json || family == RouteFamily::SignedIn;
    throw Http::Refusal(400, json ? param.message : std::string_view("Invalid parameters."));
  }
}

}  // namespace Pavona::Routing
