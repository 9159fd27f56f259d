#pragma once
// The headers that the proxies (playback, images and the companion relay) pass between the
// client and the upstream, and the two copies that use them.
#include <array>
#include <initializer_list>
#include <string_view>

namespace Pavona::Web {
class Headers;
}

namespace Pavona::Http {
class Response;
}

namespace Pavona::Helpers {

// The client's request headers that go upstream, in this order; no other client header does.
inline constexpr std::array<std::string_view, 6> FORWARDED_REQUEST_HEADERS{
    "accept", "accept-encoding", "cache-control", "content-length", "if-none-match", "range"};

// Upstream answer headers that never reach the client (lower case). A proxied answer comes
// from this server's origin, so the upstream must not decide what belongs to that origin:
// its cookies, its security policies (which this server sets on every answer itself), where
// the browser goes next, whom it reports to, and what other origins may read. Location is
// withheld too; a route that redirects sets its own, rewritten to this server.
inline constexpr std::array<std::string_view, 39> WITHHELD_RESPONSE_HEADERS{
    // cookies, stored state and login status of the origin
    "set-cookie", "set-cookie2", "clear-site-data", "set-login",
    // security policies
    "content-security-policy", "content-security-policy-report-only", "x-content-security-policy", "x-webkit-csp",
    "strict-transport-security", "public-key-pins", "public-key-pins-report-only", "expect-ct", "x-frame-options",
    "x-content-type-options", "x-xss-protection", "referrer-policy", "permissions-policy", "feature-policy",
    "document-policy", "cross-origin-opener-policy", "cross-origin-opener-policy-report-only",
    "cross-origin-embedder-policy", "cross-origin-embedder-policy-report-only", "cross-origin-resource-policy",
    "cross-origin", "origin-agent-cluster", "x-permitted-cross-domain-policies", "service-worker-allowed",
    // what the browser sends this origin: client hints and credentials
    "accept-ch", "www-authenticate",
    // navigation
    "location", "refresh",
    // reporting and timing
    "report-to", "reporting-endpoints", "nel", "server-timing", "timing-allow-origin",
    // the upstream's own software and connections
    "server", "alt-svc"};

// Name prefixes of further withheld headers: the CORS answers (Access-Control-Allow-Origin and
// the rest), which a route sets itself where it allows other origins.
inline constexpr std::array<std::string_view, 1> WITHHELD_RESPONSE_PREFIXES{"access-control-"};

// Whether `name` (any letter case) is in WITHHELD_RESPONSE_HEADERS or starts with one of
// WITHHELD_RESPONSE_PREFIXES.
bool is_withheld(std::string_view name);

// Whether `name` (any letter case) belongs to one connection only: Connection, Keep-Alive,
// Proxy-Connection, Transfer-Encoding, TE, Trailer, Upgrade, Proxy-Authenticate and
// Proxy-Authorization, or a name that the message's own Connection header lists.
bool is_hop_by_hop(std::string_view name, const Web::Headers& message);

// Adds to `upstream` each FORWARDED_REQUEST_HEADERS header that the client sent, in the list's
// order, every line of one name joined with ",". Content-Length goes up only when
// `request_has_body`: a bodiless upstream request never announces one.
void copy_forwarded_headers(const Web::Headers& client, Web::Headers& upstream, bool request_has_body = false);

// Sets on `response` every upstream header that is neither withheld, hop-by-hop nor named in
// `skip` (lower case), each name as the upstream spelled it, with all of its values (they
// replace what the response held under that name).
void copy_response_headers(const Web::Headers& upstream, Http::Response& response,
                           std::initializer_list<std::string_view> skip = {});

}  // namespace Pavona::Helpers
