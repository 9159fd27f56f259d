#pragma once
// The playlist and mix endpoints of the JSON API, both "application/json".
//
// GET /api/v1/playlists/:plid (and /api/v1/auth/playlists/:plid)
//   One page of a playlist, the server's own ("PV" ids) or the platform's. The page starts at
//   "index", else at ("page" - 1) x 100, else at 0; a page after the first starts up to 50
//   entries earlier (the look-back), so that the entries before the asked one show too. With
//   no offset, "continuation" names the video the page starts at. "RD" ids answer 302 to the
//   mixes endpoint. A lookup that fails answers 404 with the error's message (an InfoException
//   kind) or "Playlist does not exist."; so does a private playlist asked by anyone but its
//   owner. "format=html" answers {"playlistHtml","index","nextVideo"}: the watch page's
//   playlist panel, every text and attribute value escaped, and the entry after the asked one.
// GET /api/v1/mixes/:rdid
//   The mix from the video "continuation" (else from the platform's first video of the mix) on,
//   as {"title","mixId","videos"}, or with "format=html" as {"playlistHtml","nextVideo"}. A
//   platform failure answers its own status; any other failure of reading the mix answers 500
//   with its JSON error.
// "listen" ("true" or "1") adds "&listen=1" to the panels' watch links.
#include "server/base/core/task.hpp"

#include <string>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Routes::API::V1::Playlists {

Core::Task<std::string> get_playlist(Http::Context& ctx);
Core::Task<std::string> mixes(Http::Context& ctx);

}  // namespace Pavona::Routes::API::V1::Playlists
