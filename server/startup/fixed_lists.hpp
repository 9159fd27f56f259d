#pragma once
// Fixed lists of the process-wide values. They exist before main and
// never change.
#include <array>
#include <string_view>

namespace Pavona::Startup {

// The tabs of a channel page that the channel redirect routes know.
inline constexpr std::array<std::string_view, 12> CHANNEL_TAB_NAMES = {
    "home",    "videos",    "shorts",    "streams",  "podcasts", "releases",
    "courses", "playlists", "community", "channels", "about",    "posts"};

// Request headers the image and video-playback proxies pass on upstream.
inline constexpr std::array<std::string_view, 6> PROXY_REQUEST_HEADERS = {
    "accept", "accept-encoding", "cache-control", "content-length", "if-none-match", "range"};

// Upstream response headers the proxies do not copy back.
inline constexpr std::array<std::string_view, 8> PROXY_RESPONSE_HEADERS_DENIED = {
    "access-control-allow-origin",
    "alt-svc",
    "server",
    "cross-origin-opener-policy-report-only",
    "report-to",
    "cross-origin",
    "timing-allow-origin",
    "cross-origin-resource-policy"};

}  // namespace Pavona::Startup
