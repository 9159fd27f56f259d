#pragma once
// The headers that the media proxies (playback and images) pass between the client and the
// upstream media host, and the two copies that use them.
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

// Upstream answer headers that never reach the client (lower case).
inline constexpr std::array<std::string_view, 8> WITHHELD_RESPONSE_HEADERS{
    "access-control-allow-origin",
    "alt-svc",
    "server",
    "cross-origin-opener-policy-report-only",
    "report-to",
    "cross-origin",
    "timing-allow-origin",
    "cross-origin-resource-policy"};

// Whether `name` (any letter case) is in WITHHELD_RESPONSE_HEADERS.
bool is_withheld(std::string_view name);

// Whether `name` (any letter case) belongs to one connection only: Connection, Keep-Alive,
// Proxy-Connection, Transfer-Encoding, TE, Trailer, Upgrade, Proxy-Authenticate and
// Proxy-Authorization, or a name that the message's own Connection header lists.
bool is_hop_by_hop(std::string_view name, const Web::Headers& message);

// Adds to `upstream` each FORWARDED_REQUEST_HEADERS header that the client sent, in the list's
// order, every line of one name joined with ",". Content-Length goes up only when
// `request_has_body`: a bodiless upstream request never announces one.
void copy_forwarded_headers(const Web::Headers& client, Web::Headers& upstream,
                            bool request_has_body = false);

// Sets on `response` every upstream header that is neither withheld, hop-by-hop nor named in
// `skip` (lower case), each name as the upstream spelled it, with all of its values (they
// replace what the response held under that name).
void copy_response_headers(const Web::Headers& upstream, Http::Response& response,
                           std::initializer_list<std::string_view> skip = {});

}  // namespace Pavona::Helpers
