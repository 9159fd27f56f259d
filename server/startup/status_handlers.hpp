#pragma once
// The answers the framework gives for status 404 (no route matched) and 500 (an exception
// escaped a filter or route). Both return the body; the framework has already set the
// status and, unless the response had one, the content type "text/html".
#include <exception>
#include <string>

#include "server/base/core/task.hpp"

namespace Pavona {

namespace Http {
class Context;
}

namespace Startup {

// Longest platform page the short-link lookup reads; a longer one fails the lookup.
inline constexpr std::size_t kMaxShortLinkPageSize = 8 * 1024 * 1024;

// Turns unknown paths into redirects (302, empty body; the handler returns ""):
//  - without a public base URL, "/v1/storyboards/sb..." goes to "/sb..." with the query
//    form-encoded after "?" (written even when empty);
//  - "/<item>", an eleven-character id (letters, digits, "-", "_") or one word (letters,
//    digits, "_"), is looked up as "/<item>" at the platform's web host (a 301 followed once):
//    a page whose canonical link names an address goes to "/channel/" and that address's
//    last segment; a canonical link without an address (or whose address ends in "/") goes
//    to "/"; otherwise an id whose
//    watch page the platform does not answer 404 goes to "/watch?v=<id>" with the request's
//    query appended after "&";
//  - everything else goes to "/".
// Redirect targets carry the values they take from the request or the platform
// form-encoded. A failing platform request (after the pool's one retry) throws.
// `error` is nullptr when no route matched.
Core::Task<std::string> not_found_handler(Http::Context& ctx, const std::exception* error);

// The error page for an exception that escaped: the message page for an error meant for the
// user, the crash page for any other. Needs the request state value "preferences".
Core::Task<std::string> server_error_handler(Http::Context& ctx, const std::exception* error);

// The message page of status 503: the server cannot answer just now (its database is out of
// reach); the framework has set "Retry-After".
Core::Task<std::string> unavailable_handler(Http::Context& ctx, const std::exception* error);

}  // namespace Startup
}  // namespace Pavona
