#pragma once
// HLS playlists of live videos relayed from the platform, and rewritten on request so that a
// player's every further request comes back to this server.
#include "server/base/core/task.hpp"

#include <string>
#include <string_view>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Media {

// A variant playlist with the platform's web origin replaced by `public_base` (links then
// point at this server's own relay routes) and every "index.m3u8" followed by
// "?local=true", so that the player asks for the media playlists rewritten too.
std::string rewrite_variant_playlist(std::string_view playlist, std::string_view public_base);

// A media playlist with every "https://" URL (up to a line end or a double quote) replaced
// by a URL of the playback proxy: `public_base` + "/videoplayback?" and the URL's path read
// as name/value pairs (a leading "/videoplayback/" and one trailing "/" dropped, a
// "mime/<type>/<subtype>" pair kept whole), with "fvip" set from the mirror number in
// "hls_chunk_host" and "host" set to the URL's host. Throws std::invalid_argument for a URL
// without a host, with an odd number of path pieces or without "hls_chunk_host".
std::string rewrite_media_playlist(std::string_view playlist, std::string_view public_base);

}  // namespace Pavona::Media

namespace Pavona::Routes::API::Manifest {

// GET /api/manifest/hls_variant/* and /api/manifest/hls_playlist/*: the playlist at the same
// path on the platform's web host (the query stays here). Another status than 200 is
// answered with that status and no body. Otherwise the type "application/x-mpegURL" and
// "Access-Control-Allow-Origin: *", and the playlist as it came, or rewritten as above when
// the query has "local=true". A platform that cannot be reached, and a media playlist that
// cannot be rewritten, are raised for the internal-error page.
Core::Task<std::string> get_hls_variant(Http::Context& ctx);
Core::Task<std::string> get_hls_playlist(Http::Context& ctx);

}  // namespace Pavona::Routes::API::Manifest
