#pragma once
// Requests under "/companion/" passed on to a companion service (through the companion
// client pool) and its answers passed back, so that browsers reach a companion that has no
// public address of its own through this server.
#include "server/base/core/task.hpp"

#include <cstdint>

#include <string>

namespace Pavona::Http {
class Context;
}

namespace Pavona::HttpClient {
class Response;
}

namespace Pavona::Routes::Companion {

// The largest request body a POST may carry to a companion. The body is held whole so that
// a retry sends it again in full; anyone may post through the relay, so it holds no more of a
// body than an ordinary route does (the companion's API takes requests of a few KiB).
inline constexpr std::uint64_t kMaxRelayedBody = 64 * 1024;

// Each sends its method (HEAD for a HEAD request that reached the GET route), the path and
// the query as received, and the request's headers less the hop-by-hop ones (Connection
// and the names it lists, Keep-Alive, Proxy-Connection, Proxy-Authorization, TE, Trailer,
// Transfer-Encoding, Upgrade, and Expect, which this server answered) and less this server's own cookies (SID, PREFS);
// Host, Authorization and other cookies go along. POST sends the request body.
//  - A request without Accept-Encoding lets the client ask for gzip and deflate; a body so
//    coded is decoded on the way, without its Content-Encoding and Content-Length. So is a
//    body in a coding the client's own Accept-Encoding does not take (a client asking for
//    identity gets identity). Decoding has the bounds of the HTTP client's
//    (Response::read_decoded_body), with at most 100 bytes out for each byte in: a body that
//    decodes past the platform's answer size, expands more than that, names too many codings
//    or does not decode is refused with 502, and not asked for again.
//  - Of the companion's answer headers only those the player reads reach the client
//    (Content-Type, Content-Length, Content-Range, Accept-Ranges, Content-Encoding,
//    Cache-Control, Expires, ETag, Last-Modified, Age, Vary, and the Allow of an OPTIONS
//    answer), each in the companion's spelling, and a Location that is a path on this server. An answer whose
//    Content-Type is none the player reads (media, images but SVG, JSON, DASH and HLS manifests, WebVTT, plain text and
//    bytes) is refused with 502, and not asked for again.
//  - A failure before anything reached the client is tried once more on a new client for a
//    companion chosen at random. When that fails too: 502 (504 when it timed out), no body.
//    A failure after the answer's head went out ends the connection, so the client sees a
//    broken answer rather than a short one.
//  - No companion configured, or no client to be had from the pool: 502 (504 for the pool's
//    time-out).
Core::Task<std::string> get_companion(Http::Context& ctx);
Core::Task<std::string> post_companion(Http::Context& ctx);
Core::Task<std::string> options_companion(Http::Context& ctx);

// Copies `answer` to the response: its status, its headers as above (each replacing the
// response's values of that name), and its body as it arrives; throws std::runtime_error,
// before anything is written, for an answer of a type the player does not read. With `decode` (the client asked
// for no coding), or for a coding the client's Accept-Encoding does not take, a gzip or
// deflate body is read and decoded whole first and Content-Encoding and Content-Length are
// dropped; throws HttpClient::DecodeError or BodyTooLarge for one that decoding refuses.
Core::Task<void> proxy_companion(Http::Context& ctx, HttpClient::Response& answer, bool decode);

}  // namespace Pavona::Routes::Companion
