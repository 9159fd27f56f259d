#pragma once
// The image routes: thumbnails, storyboard sprite sheets, avatars and channel art, and the
// other image paths of the platform, each fetched from its upstream image host through that
// host's client pool and relayed to the client, so that no client contacts those hosts.
//
// Every handler answers by itself and returns an empty body. Common to all of them:
//  - The client's headers of the forwarded list go upstream, no other; a client that names
//    no Accept-Encoding gets the body as the host sends it unasked, never a coding it did not
//    ask for. A HEAD request goes upstream as HEAD and gets the upstream headers only.
//  - The upstream status and headers are relayed, except the withheld and hop-by-hop ones,
//    "Link" and "Content-Disposition"; "Access-Control-Allow-Origin" is "*"; an age of
//    "Cache-Control" is cut to a day. A body is relayed unchanged (a coded body stays coded)
//    for statuses below 300; other statuses go without a body.
//  - A successful answer (but 204) must be an image ("image/..." Content-Type, but SVG, a
//    document that runs scripts) of at most 8 MiB, or it is answered 502 without any of it; a
//    body found longer while it is relayed, or one that takes more than a minute, drops the
//    connection.
//  - An upstream exchange that fails is repeated once on a fresh connection. When it fails
//    again before anything was sent the answer is 502, or 504 when the upstream ran out of
//    time; once the headers are out the connection is dropped, so a cut body never looks whole.
//  - A request that cannot be sent upstream safely (a storyboard authority that the server's
//    own URLs never use, a path that no request line can carry) is answered 400 without any
//    upstream request.
#include "server/base/core/task.hpp"

#include <string>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Routes::Images {

// GET /ggpht/*: the avatar host, at the request's raw path less "/ggpht", without the query.
Core::Task<std::string> ggpht(Http::Context& ctx);

// OPTIONS /sb/:authority/:id/:storyboard/:index: the cross-origin preflight, answered here.
Core::Task<std::string> storyboard_preflight(Http::Context& ctx);

// GET /sb/:authority/:id/:storyboard/:index: the authority's image subdomain, at
// "/sb/<id>/<storyboard>/<index>?" and the query written back in form encoding. The answer
// closes the client connection.
Core::Task<std::string> get_storyboard(Http::Context& ctx);

// GET /s_p/:id/:name: the "i9" image subdomain, at the request's target as received.
Core::Task<std::string> s_p_image(Http::Context& ctx);

// GET /pl_c/:id/:name and /tvfilm_banner/:id/:name (covers and banners): the "i" image
// subdomain, at the request's target as received.
Core::Task<std::string> cover_image(Http::Context& ctx);

// GET /yts/img/:name: the platform's web host, at the request's target as received; an
// upstream 404 is relayed with its body.
Core::Task<std::string> yts_image(Http::Context& ctx);

// GET /vi/:id/:name: the "i" subdomain at "/vi/<id>/<name>", without the query. A name of
// exactly "maxres.jpg" is first replaced by the first of the fallback names whose HEAD
// answers 200 (kept when none does).
Core::Task<std::string> thumbnails(Http::Context& ctx);

}  // namespace Pavona::Routes::Images
