#pragma once
// The JSON API's routes of one channel. Every answer is "application/json".
//
// GET /api/v1/channels/:ucid[?sort_by=newest|popular|oldest]: the channel object (about data,
//   banners, latest videos, related channels).
// GET /api/v1/channels/:ucid/latest: the first page of the videos tab, newest first, whatever
//   the query says.
// GET /api/v1/channels/:ucid/{videos,shorts,streams}[?sort_by=..][&continuation=..]:
//   {"videos":[...],"continuation":..}.
//   The video lists (these and the channel object's latest videos) hold videos only: the
//   videos of a tab's shelves stand in the shelves' places, and entries that are no video
//   (a shelf's playlists or channels) are left out; an entry that fails to read stays as its
//   error entry.
// GET /api/v1/channels/:ucid/{podcasts,releases,courses,playlists}[?continuation=..]
//   (playlists also `sort`, else `sort_by`, default "last"): {"playlists":[...],"continuation":..}.
// GET /api/v1/channels/:ucid/channels[?continuation=..]: {"relatedChannels":[...],..}.
// GET /api/v1/channels/:ucid/{community,posts}[?continuation=..][&format=..][&thin_mode=..]: the
//   community document, or with format=html {"contentHtml"} (thin_mode "true": no avatars).
// GET /api/v1/channels/:ucid/search?q=..: an array of entries; an empty text asks nothing. A failure
//   answers as /api/v1/search's do (search_failure.hpp): a channel that does not exist 404, the
//   platform's refusal 502, an answer that cannot be read 500.
// GET /api/v1/post/:id[?ucid=..][&format=..][&thin_mode=..]: one post (in either form, as the
//   community); without `ucid` the post's channel is resolved.
// GET /api/v1/post/:id/comments?ucid=..[&sort_by=..][&continuation=..][&format=..][&thin_mode=..]: one
//   page of the post's comments (the comments document with "postId", or its HTML form);
//   with a non-empty `continuation` that token is sent on as it is, otherwise the first page
//   of the post of channel `ucid` is asked for. A request without either, or with a token
//   longer than Comments::kMaxCommentToken, answers 400 with the JSON error object; other
//   failures are not answered here: they go to the server's error handling.
// GET /api/v1/channels/comments/:ucid, /api/v1/channels/:ucid/comments: 301 to /community
//   with the same query.
//
// The channel's lookup answers a channel the platform does not know with 404, a moved
// channel with 302 (Location: this request with the new id; {"error":"Channel is
// unavailable","authorId":new id}) and any other failure with 500, each with the JSON error
// object. `continuation` is an upstream token: it is sent inside a JSON body, never in a
// request target. The channel id and `ucid` travel in JSON bodies and tokens too.
//
// Every action needs the request state value "preferences" (the before-all filter's).
#include "server/base/core/task.hpp"

#include <string>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Routes::API::V1::Channels {

Core::Task<std::string> home(Http::Context& ctx);
Core::Task<std::string> latest(Http::Context& ctx);
Core::Task<std::string> videos(Http::Context& ctx);
Core::Task<std::string> shorts(Http::Context& ctx);
Core::Task<std::string> streams(Http::Context& ctx);
Core::Task<std::string> podcasts(Http::Context& ctx);
Core::Task<std::string> releases(Http::Context& ctx);
Core::Task<std::string> courses(Http::Context& ctx);
Core::Task<std::string> playlists(Http::Context& ctx);
Core::Task<std::string> community(Http::Context& ctx);
Core::Task<std::string> channels(Http::Context& ctx);
Core::Task<std::string> search(Http::Context& ctx);
Core::Task<std::string> post(Http::Context& ctx);
Core::Task<std::string> post_comments(Http::Context& ctx);
Core::Task<std::string> channel_comments_redirect(Http::Context& ctx);

}  // namespace Pavona::Routes::API::V1::Channels
