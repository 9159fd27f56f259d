#pragma once
// Rewrites a platform stream URL into one of the server's playback proxy: the same path and
// query, with the stream's media host in the query item "host" (replacing an existing "host"
// at its place, else appended) and, when given, the region in "region" (the same way). The
// query is written back form-encoded. Relative form: the request target ("/videoplayback?...");
// with `absolute`, PUBLIC_BASE_URL in front (nothing in front when no public address is
// configured). Throws std::invalid_argument for a URL without a host.
#include <optional>
#include <string>
#include <string_view>

namespace Pavona::HttpServer::Utils {

std::string proxy_video_url(std::string_view url, std::optional<std::string_view> region = std::nullopt,
                            bool absolute = false);

}  // namespace Pavona::HttpServer::Utils
