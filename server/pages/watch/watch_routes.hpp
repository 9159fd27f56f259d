#pragma once
// The small routes around the watch page: the short watch paths, platform clips, the watched
// marks of the item cards, and the platform's video lists. Every redirect is status 302 with
// the target in "Location" and an empty body; a failure that is not answered below (the
// platform, the database) ends the request with the 500 error page.
#include "server/base/core/task.hpp"

#include <string>
#include <string_view>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Routes::Watch {

// GET "/watch": the page of the video "v". In this order, the first that answers ends it:
// a query whose form-encoded text holds "%20" or "+" is redirected to itself without them;
// no "v" redirects to "/", an empty one is 400 "Invalid parameters.", one longer than 11
// characters redirects to its first 11; the video is fetched (not found: 404 with its
// message; any other failure: the 500 error page, after an error log line); the signed-in
// user's watch history and notifications are brought up to date; a video without audio
// streams redirects with "quality=medium" (quality "dash") or "listen=0" (audio mode); raw
// mode redirects to a stream address. Otherwise the page. "listen" and "iv_load_policy" are
// removed from the request's query before any link is made from it.
Core::Task<std::string> handle(Http::Context& ctx);

// GET "/watch/:id", "/live/:id", "/shorts/:id", "/w/:id", "/v/:id", "/e/:id": to
// "/watch?v=" + the id (form-encoded), then "&" + the request's query when it has one.
Core::Task<std::string> redirect(Http::Context& ctx);

// GET "/clip/:clip": asks the platform's link resolver for the clip and redirects to
// "/watch?v=" + its video id + "&" + the request's query, whose "start" and "end" are set to
// the clip's bounds when the resolver names them. No clip id: 400 "A clip ID is required"; an
// answer with "error": 400 "Invalid clip ID"; no video id: 404 "The requested clip doesn't
// exist"; clip parameters that are not text, or do not decode, fail the request.
Core::Task<std::string> clip(Http::Context& ctx);

// POST "/watch_ajax?id=&action=mark_watched|mark_unwatched[&redirect=]" with the form field
// "csrf_token": moves the id to the end of the signed-in user's watched list, or removes it.
// "redirect" absent or "true" answers with redirects to the return path (fallback
// "/feed/subscriptions") and error pages, anything else with JSON: "{}", or 403 "No such user"
// when signed out, 400 for a refused token or an unsupported action. No "id": 400, no body.
Core::Task<std::string> watch_ajax(Http::Context& ctx);

// GET "/watch_videos": the same path and query (as written) asked of the platform's web host; its
// "Location" is followed to its path and query (leading slashes and backslashes collapsed to
// one "/", so the target stays on this server). Without one the platform has no such list: the
// message page of a PlatformFailureException, NotFound for its own page or its 404 and
// BadAnswer for any other status.
Core::Task<std::string> watch_videos(Http::Context& ctx);

}  // namespace Pavona::Routes::Watch
