#pragma once
// Rewrites a platform stream URL into one of the server's playback proxy: the same path and
// query, with the stream's media host in the query item "host" (replacing an existing "host"
// at its place, else appended) and, when given, the region in "region" (the same way). The
// query is written back form-encoded. The result is the request target ("/videoplayback?...")
// with `public_base`, the server's public address, in front ("" leaves the bare target).
// Throws std::invalid_argument for a URL without a host.
#include <optional>
#include <string>
#include <string_view>

namespace Pavona::HttpServer::Utils {

std::string proxy_video_url(std::string_view url, std::optional<std::string_view> region = std::nullopt,
                            std::string_view public_base = {});

}  // namespace Pavona::HttpServer::Utils
